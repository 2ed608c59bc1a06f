/*
 * Runs shell commands and captures their combined output and exit status, and drives a lab of
 * network namespaces through an external script, with every name derived from a prefix. A Lab
 * takes an exclusive file lock for its prefix when constructed and releases it by closing the
 * descriptor in its destructor, running Down first if Up was called. Up and Down call the script
 * with UPNP_LAB_PREFIX set. RunSelfIn runs the current binary again inside a namespace, with gtest
 * flags and the lab case in its environment.
 */
#include "lab_testutil.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

namespace orvane::testlab {
namespace {

// UPNP_LAB_SCRIPT in the environment overrides the ORVANE_UPNP_LAB path.
std::string Script() {
  if (const char* s = std::getenv("UPNP_LAB_SCRIPT")) return s;
  return ORVANE_UPNP_LAB;
}

std::string SelfExe() {
  std::error_code ec;
  // On failure read_symlink sets ec and returns an empty path, so the result is then an empty
  // string.
  return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

}  // namespace

RunResult Shell(const std::string& command) {
  RunResult r;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int st = ::pclose(p);
  // A command ended by a signal reports -1; a failed popen also returns -1, through RunResult's
  // default.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string LabCase() {
  const char* c = std::getenv("ORVANE_LAB_CASE");
  return c ? c : "";
}

bool RanAndPassed(const RunResult& run) {
  std::smatch m;
  // The pass count must be above zero, so a run that printed "[  PASSED  ] 0 tests" does not count
  // as passed.
  static const std::regex passed(R"(\[  PASSED  \] ([0-9]+) test)");
  return run.status == 0 && std::regex_search(run.output, m, passed) && std::stoi(m[1]) > 0 &&
         run.output.find("[  FAILED  ]") == std::string::npos;
}

Lab::Lab(std::string prefix) : prefix_(std::move(prefix)) {
  ::mkdir("/run/upnp-lab", 0755);
  std::string lock = "/run/upnp-lab/" + prefix_ + ".test.lock";
  lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // flock blocks until another process holding the same prefix's lock file lets go, so a second
  // run waits instead of sharing the lab; if open fails, the lab runs without the lock.
  if (lock_fd_ >= 0) ::flock(lock_fd_, LOCK_EX);
}

Lab::~Lab() {
  if (up_) Down();
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::string Lab::Unavailable() {
  if (::geteuid() != 0) return "lab tests need root (network namespaces, nftables)";
  if (::access(Script().c_str(), X_OK) != 0) return "upnp-lab script not found at " + Script();
  RunResult probe = Shell("ip netns add " + prefix_ + "-probe && ip netns del " + prefix_ + "-probe");
  if (probe.status != 0) return "cannot create network namespaces: " + probe.output;
  return "";
}

std::string Lab::Up(int igd, bool public_wan) {
  RunResult r = Shell("UPNP_LAB_PREFIX=" + prefix_ + " " + Script() + " up --igd " +
                      std::to_string(igd) + " --wan " + (public_wan ? "public" : "private"));
  // up_ is set even when the script fails, so the destructor still runs Down to clear a partial
  // setup.
  up_ = true;
  return r.status == 0 ? "" : r.output;
}

void Lab::Down() {
  Shell("UPNP_LAB_PREFIX=" + prefix_ + " " + Script() + " down");
  up_ = false;
}

RunResult Lab::RunSelfIn(const std::string& ns, const std::string& filter,
                         const std::string& lab_case) {
  // The filter is single-quoted so the shell passes patterns such as DISABLED_InLab.* through
  // without expanding them.
  return Shell("ORVANE_LAB_CASE=" + lab_case + " UPNP_LAB_PREFIX=" + prefix_ + " ip netns exec " +
               ns + " " + SelfExe() + " --gtest_also_run_disabled_tests --gtest_filter='" + filter + "'");
}

RunResult Lab::Exec(const std::string& command) {
  return Shell("ip netns exec " + HostNs() + " " + command);
}

}  // namespace orvane::testlab
