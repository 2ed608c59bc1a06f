/*
 * Implements the test helpers for the systemd commands. FakeSystemctl writes a shell script named
 * systemctl into a fresh temporary directory and puts that directory first on PATH; the script
 * appends its arguments to a calls file and exits with 5 when a fail-<verb> marker exists, which
 * FailOn creates and Calls reads back. StdoutCapture points descriptor 1 at a temporary file until
 * Finish restores it and returns the text.
 */
#include "systemd_testutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orvane::launcher {

PathOverride::PathOverride(const std::string& path) {
  const char* old = std::getenv("PATH");
  old_ = old ? old : "";
  setenv("PATH", path.c_str(), 1);
}

// A PATH that was unset is restored as an empty value, not unset.
PathOverride::~PathOverride() { setenv("PATH", old_.c_str(), 1); }

FakeSystemctl::FakeSystemctl() {
  char tmpl[] = "/tmp/orvane-systemctl-XXXXXX";
  // If mkdtemp fails, /tmp itself is used as the directory.
  dir_ = mkdtemp(tmpl) ? tmpl : "/tmp";
  std::string script = dir_ + "/systemctl";
  // "$*" writes each call as one line of blank-joined arguments; the fail check looks only at $1,
  // so FailOn("stop") matches "stop orvane".
  std::ofstream(script) << "#!/bin/sh\n"
                        << "echo \"$*\" >> '" << dir_ << "/calls'\n"
                        << "[ -e '" << dir_ << "/fail-'\"$1\" ] && exit 5\n"
                        << "exit 0\n";
  chmod(script.c_str(), 0755);
  const char* old = std::getenv("PATH");
  // Prepending makes the script win over any real systemctl; with no PATH, /usr/bin:/bin follows
  // so other tools can still be found.
  path_ = new PathOverride(dir_ + ":" + (old ? old : "/usr/bin:/bin"));
}

FakeSystemctl::~FakeSystemctl() {
  delete path_;
  std::system(("rm -rf '" + dir_ + "'").c_str());
}

void FakeSystemctl::FailOn(const std::string& verb) { std::ofstream(dir_ + "/fail-" + verb) << ""; }

std::vector<std::string> FakeSystemctl::Calls() const {
  std::vector<std::string> calls;
  std::ifstream in(dir_ + "/calls");
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  return calls;
}

StdoutCapture::StdoutCapture() {
  char tmpl[] = "/tmp/orvane-stdout-XXXXXX";
  int fd = mkstemp(tmpl);
  path_ = tmpl;
  // Flushing before the swap keeps text buffered earlier out of the capture.
  std::fflush(stdout);
  saved_ = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  close(fd);
}

StdoutCapture::~StdoutCapture() { Finish(); }

std::string StdoutCapture::Finish() {
  // saved_ of -1 marks a finished capture, so the destructor after Finish does nothing and a
  // second Finish returns "".
  if (saved_ < 0) return "";
  // Flushing before restoring makes buffered stdio text reach the file.
  std::fflush(stdout);
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
  saved_ = -1;
  std::string text = ReadAll(path_);
  unlink(path_.c_str());
  return text;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string ExecutableForTest() {
  char buf[4096];
  // readlink adds no terminating null, so the length comes from n; a result that fills the buffer
  // is not told apart from a cut one.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

}  // namespace orvane::launcher
