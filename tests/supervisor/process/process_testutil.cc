/*
 * Implements the shared helpers of the process tests. MakeEntry builds config entries from key
 * maps. LogCapture swaps the application log's output for an in-memory list that waits can block
 * on, and ScratchDir gives each test its own directory. WaitForFileText waits on file contents,
 * woken by inotify, and Options ties a process to one fixture's monitors with a shortened second.
 * A LogCapture has to exist before any line a test counts is logged, and it restores the log's
 * output when destroyed.
 */
#include "process_testutil.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/log.h"

namespace orvane::process::testing {

config::EntryPtr MakeEntry(const std::string& section, const std::map<std::string, std::string>& keys,
                           const std::string& group) {
  auto entry = std::make_shared<config::Entry>("/tmp");
  entry->SetName(section);
  // With no colon, npos + 1 wraps to 0 and the group is the whole section; "program:web" gives
  // "web".
  const size_t colon = section.find(':');
  entry->SetGroup(group.empty() ? section.substr(colon + 1) : group);
  for (const auto& [k, v] : keys) entry->Set(k, v);
  return entry;
}

// Each line is appended under mu_, and notify_all wakes every waiter so it can count again.
LogCapture::LogCapture() {
  applog::SetOutput(
      [this](std::string_view line) {
        std::lock_guard<std::mutex> lock(mu_);
        lines_.emplace_back(line);
        cv_.notify_all();
      },
      false);
}

LogCapture::~LogCapture() { applog::ResetOutput(); }

// The caller holds mu_; a line counts when every part is a substring of it, so an empty parts list
// counts every line.
int LogCapture::countLocked(const std::vector<std::string>& parts) {
  int n = 0;
  for (const std::string& line : lines_) {
    bool all = true;
    for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
    n += all ? 1 : 0;
  }
  return n;
}

bool LogCapture::WaitFor(const std::vector<std::string>& parts, int count, int seconds) {
  std::unique_lock<std::mutex> lock(mu_);
  // The predicate is checked again on each new line and at the timeout, so a count reached at the
  // deadline still returns true.
  return cv_.wait_for(lock, std::chrono::seconds(seconds), [&] { return countLocked(parts) >= count; });
}

int LogCapture::Count(const std::vector<std::string>& parts) {
  std::lock_guard<std::mutex> lock(mu_);
  return countLocked(parts);
}

std::vector<std::string> LogCapture::Lines() {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

// Nothing may log before this runs, because the test-info pointer is read here.
ScratchDir::ScratchDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  // Parameterized test names contain '/', which would otherwise add a directory level.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  // The pid keeps concurrent test binaries apart, and remove_all clears whatever an earlier run
  // with the same pid and test name left behind.
  path_ = std::filesystem::temp_directory_path() / ("orvane_proc_" + std::to_string(getpid()) + "_" + name);
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing in a destructor.
  std::filesystem::remove_all(path_, ec);
}

// A file that can't be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool WaitForFileText(const std::string& path, const std::string& text, int seconds) {
  // The parent directory is watched rather than the file, so a file not yet created is noticed
  // when it appears.
  const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  const std::string dir = std::filesystem::path(path).parent_path().string();
  ::inotify_add_watch(fd, dir.c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool found = false;
  // The file is read again after every wake, so events only shorten the wait, and a missed event
  // delays the check to the deadline.
  while (!(found = ReadFile(path).find(text) != std::string::npos)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    struct pollfd pfd {fd, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(left.count())) > 0) {
      char buf[4096];
      // All pending events are drained; the nonblocking descriptor ends the loop once none are
      // left.
      while (::read(fd, buf, sizeof(buf)) > 0) {
      }
    }
  }
  ::close(fd);
  return found;
}

bool WaitForState(Process& p, State state, int seconds) {
  return p.TEST_WaitForState(state, std::chrono::seconds(seconds));
}

ProcessOptions TestServices::Options(int second_ms) {
  ProcessOptions o;
  o.cron = &cron;
  o.change_monitor = &files;
  o.child_monitor = &children;
  // The tests treat each configured second (startsecs, stopwaitsecs, restartpause) as this length,
  // 300 ms by default.
  o.second = std::chrono::milliseconds(second_ms);
  o.quick_restart_pause = std::chrono::milliseconds(100);
  return o;
}

}  // namespace orvane::process::testing
