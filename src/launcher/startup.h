// The launcher's entry point: start-up from the command line to the chosen
// command (the two long-running roles, install, uninstall), with the
// top-level failure handler. Unusable input ends the process through a fatal
// log line (status 1). Runs on the main thread; it writes the process-wide
// state of launcher/state.h.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "launcher/systemd.h"

namespace orvane::launcher {

// What tests may change about the host the start-up believes it runs on.
struct StartupSeams {
  std::string goos;  // empty: the build's GOOS
  std::string unit_path = std::string(kSystemdUnitPath);
};

// Runs the whole start-up and the command; returns the exit status of the
// commands that end (help, version, install, uninstall). Fatal errors do not
// return.
int Main(int argc, const char* const* argv, const StartupSeams& seams = {});

// Runs `body` and returns its status; a failure that escapes it ends the
// process with the fatal log line "Panic: <what failed>".
int GuardPanics(const std::function<int()>& body);

// `dataDir` with a leading "~/" replaced by the user's home directory, then
// made absolute and cleaned against the working directory ("" becomes the
// working directory). Errors carry the start-up's fatal texts
// ("Cannot get user home directory: ...", "Expand data directory error: ...").
Result<std::string> ResolveDataDir(const std::string& dataDir);

// The current user's home directory: the account database first, then $HOME.
Result<std::string> UserHomeDir();

}  // namespace orvane::launcher
