// Small file-system helpers with errors as values: whole-file reads and
// writes, recursive directory creation, the working directory, absolute
// paths, and unbuffered writes to standard output. Each call opens and
// closes what it uses; all are thread-safe.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane {

// The whole content of the file at `path` ("open <path>: <reason>",
// "read <path>: <reason>" on failure; a directory fails to read).
Result<std::string> ReadWholeFile(const std::string& path);

// Creates or truncates `path` (new files get `mode` before the umask) and
// writes `data` to it.
Error WriteWholeFile(const std::string& path, std::string_view data, mode_t mode = 0666);

// Creates `path` and every missing parent with `mode` before the umask; an
// existing directory is fine, an existing non-directory is an error
// ("mkdir <path>: not a directory").
Error MakeDirAll(const std::string& path, mode_t mode = 0755);

// The current working directory.
Result<std::string> Getwd();

// `path` made absolute against the working directory and cleaned; "" gives
// the working directory itself.
Result<std::string> AbsPath(const std::string& path);

// Writes all of `text` to standard output, unbuffered (so it keeps its place
// among application log lines).
void WriteStdout(std::string_view text);

}  // namespace orvane
