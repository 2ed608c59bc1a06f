/*
 * Registers watches on a FileChangeMonitor. AddProgramChangeMonitor watches one absolute file path
 * without recursion. AddConfigChangeMonitor watches a directory tree and filters by file name with
 * a shell-style fnmatch pattern.
 */
#include "supervisor/process/process_change_monitor.h"

#include <fnmatch.h>

#include <cstdio>
#include <filesystem>

namespace orvane::process {
namespace fs = std::filesystem;

// Falls back to the given path when it cannot be made absolute.
std::string absolutePath(const std::string& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) return path;
  return abs.lexically_normal().string();
}

void AddProgramChangeMonitor(const std::string& path, ChangeCallback callback,
                             FileChangeMonitor& monitor) {
  const std::string abs = absolutePath(path);
  auto matcher = [abs](const std::string& file) {
    // Equality covers the usual case; normalising catches other spellings such as "./" or ".."
    // parts.
    return file == abs || absolutePath(file) == abs;
  };
  monitor.AddItem(abs, false, std::move(matcher), std::move(callback));
}

void AddConfigChangeMonitor(const std::string& dir, const std::string& pattern,
                            ChangeCallback callback, FileChangeMonitor& monitor) {
  std::fputs(("filePattern=" + pattern + "\n").c_str(), stdout);
  std::fflush(stdout);
  auto matcher = [pattern](const std::string& file) {
    // Only the last name component is matched, so "*.conf" matches in every subdirectory.
    const std::string name = fs::path(file).filename().string();
    return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
  };
  monitor.AddItem(dir, true, std::move(matcher), std::move(callback));
}

}  // namespace orvane::process
