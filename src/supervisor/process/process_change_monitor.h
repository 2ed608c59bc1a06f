// Restart triggers on file changes: a program's executable, or the files of a
// directory tree whose names match a shell pattern.
//
// Both add an item to a file-change monitor (the process-wide one unless
// another is given); callbacks run on that monitor's thread. Thread-safe.
#pragma once

#include <functional>
#include <string>

#include "supervisor/process/file_change_monitor.h"

namespace orvane::process {

using ChangeCallback = FileChangeMonitor::Callback;

// Watches one file; the callback sees changes of exactly that file.
void AddProgramChangeMonitor(const std::string& path, ChangeCallback callback,
                             FileChangeMonitor& monitor = FileChangeMonitor::Global());

// Watches a directory tree; the callback sees files whose last path element
// matches `pattern` ("*", "?", "[...]"). Writes "filePattern=<pattern>" to
// standard output.
void AddConfigChangeMonitor(const std::string& dir, const std::string& pattern,
                            ChangeCallback callback,
                            FileChangeMonitor& monitor = FileChangeMonitor::Global());

// The absolute form of `path` against the working directory; the path
// unchanged when that cannot be made.
std::string absolutePath(const std::string& path);

}  // namespace orvane::process
