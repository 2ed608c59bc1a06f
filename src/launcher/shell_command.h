// Runs one program of a "shell" install command: no shell, the launcher's
// environment, standard input from the null device, standard output
// discarded, and each line of standard error handed to a callback.
// Thread-compatible; the child is always waited for before returning.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvane {

// Starts argv[0] with the other elements as arguments, in `dir`, and waits
// for it to end. A name without a slash is looked up in PATH; a relative
// name with a slash is taken against `dir`. A start failure, a non-zero exit
// status ("exit status N") or a signal ("signal: <name>") is an error.
// REQUIRES: argv is not empty.
Error RunProgram(const std::vector<std::string>& argv, const std::string& dir,
                 const std::function<void(std::string_view line)>& on_stderr_line);

}  // namespace orvane
