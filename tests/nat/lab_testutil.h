// The UPnP/NAT-PMP lab router for tests: brings the lab (miniupnpd in
// network namespaces, see upnp-lab) up and down under a prefix of our own,
// and runs parts of the test binary inside the lab's namespaces.
//
// Lab tests come in pairs: an inner test, named DISABLED_* so that a plain
// run leaves it out, does the network work and runs only inside a
// namespace (LabCase() names the lab setting it runs for); an outer test
// sets the lab up and runs the inner one there with RunSelfIn. One Lab per
// process; it holds a lock so that two test runs never share a lab.
#pragma once

#include <string>

namespace orvane::testlab {

struct RunResult {
  int status = -1;
  std::string output;
};

class Lab {
 public:
  explicit Lab(std::string prefix);
  ~Lab();
  Lab(const Lab&) = delete;
  Lab& operator=(const Lab&) = delete;

  // Why lab tests cannot run here (not root, no namespaces, no script), or
  // "" when they can.
  std::string Unavailable();
  // "upnp-lab up --igd N --wan public|private"; "" or the failure's output.
  std::string Up(int igd, bool public_wan);
  void Down();

  std::string HostNs() const { return prefix_ + "-host"; }
  std::string WanNs() const { return prefix_ + "-wan"; }
  // Runs this binary in `ns` with --gtest_filter=`filter`, the disabled
  // tests included, and ORVANE_LAB_CASE=`lab_case` in the environment.
  RunResult RunSelfIn(const std::string& ns, const std::string& filter, const std::string& lab_case);
  // Runs `command` in the lab's host namespace.
  RunResult Exec(const std::string& command);

 private:
  std::string prefix_;
  int lock_fd_ = -1;
  bool up_ = false;
};

// Runs a shell command; output is stdout and stderr together.
RunResult Shell(const std::string& command);
// The lab setting this process runs inside, or "" outside the lab.
std::string LabCase();
// Whether the test binary's run reported at least one passed test and no failure.
bool RanAndPassed(const RunResult& run);

}  // namespace orvane::testlab
