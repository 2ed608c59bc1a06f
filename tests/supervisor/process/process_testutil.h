// Test helpers for supervised processes: entries built from key/value lists,
// a capture of the application log that tests wait on, a scratch directory,
// and the short waits the process tests run with.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "supervisor/config/entry.h"
#include "supervisor/process/process.h"

namespace orvane::process::testing {

// A program (or "eventlistener:") entry named `section` with these keys.
config::EntryPtr MakeEntry(const std::string& section, const std::map<std::string, std::string>& keys,
                           const std::string& group = "");

// Captures application-log lines while alive; tests wait for lines to appear.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  // Waits (up to `seconds`) until `count` lines contain every one of `parts`.
  bool WaitFor(const std::vector<std::string>& parts, int count = 1, int seconds = 10);
  int Count(const std::vector<std::string>& parts);
  std::vector<std::string> Lines();

 private:
  int countLocked(const std::vector<std::string>& parts);
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

// A directory of its own for one test, removed at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::string& path);

// Waits (woken by inotify) until the file at `path` contains `text`.
bool WaitForFileText(const std::string& path, const std::string& text, int seconds = 10);

// Waits for the process to reach `state`.
bool WaitForState(Process& p, State state, int seconds = 10);

// The services tests hand to their processes (own monitors, short periods).
struct TestServices {
  ChildMonitor children{std::chrono::milliseconds(300)};
  FileChangeMonitor files{std::chrono::milliseconds(50)};
  CronScheduler cron;
  ProcessOptions Options(int second_ms = 300);
};

}  // namespace orvane::process::testing
