// Test helpers for the systemd commands: a recording "systemctl" stand-in
// put first on PATH, a capture of standard output, and small file readers.
#pragma once

#include <string>
#include <vector>

namespace orvane::launcher {

// Replaces PATH for its lifetime.
class PathOverride {
 public:
  explicit PathOverride(const std::string& path);
  ~PathOverride();
  PathOverride(const PathOverride&) = delete;
  PathOverride& operator=(const PathOverride&) = delete;

 private:
  std::string old_;
};

// A "systemctl" script in a fresh directory, first on PATH while it lives.
// It records each call's arguments and exits with 5 for the verbs FailOn names.
class FakeSystemctl {
 public:
  FakeSystemctl();
  ~FakeSystemctl();
  FakeSystemctl(const FakeSystemctl&) = delete;
  FakeSystemctl& operator=(const FakeSystemctl&) = delete;

  const std::string& dir() const { return dir_; }
  void FailOn(const std::string& verb);
  // One entry per call: the arguments joined by blanks.
  std::vector<std::string> Calls() const;

 private:
  std::string dir_;
  PathOverride* path_;
};

// Sends file descriptor 1 to a file until Finish, which returns what was written.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  std::string Finish();

 private:
  int saved_ = -1;
  std::string path_;
};

std::string ReadAll(const std::string& path);
// The test executable's path as the kernel reports it.
std::string ExecutableForTest();

}  // namespace orvane::launcher
