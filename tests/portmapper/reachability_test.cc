// A port proven reachable from outside through the real router: our
// port-check server runs in the lab's WAN-side namespace (10.78.0.2), the
// check runs on the lab host behind the router, and the port answers only
// while the port mapper has mapped it. The server reaches the router at its
// lab WAN address 10.78.0.1 (the host's requests are masqueraded to it);
// the WAN namespace has no route to anywhere else.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "lab_testutil.h"
#include "portchecker/portchecker.h"
#include "portmapper/portmapper.h"

namespace orvane::portmapper {
namespace {

using std::chrono::milliseconds;

constexpr const char* kServer = "http://10.78.0.2:8080/check";

portchecker::CheckPortResult Check(const char* proto, uint16_t port) {
  return portchecker::CheckPort(proto, port, {{kServer, milliseconds(3000)}});
}

TEST(DISABLED_InLabReach, PortIsReachableWhileMapped) {
  if (testlab::LabCase() != "reach") GTEST_SKIP() << "not for this lab setting";
  DiscoverOptions fast;
  fast.upnp_wait_below = milliseconds(50);
  fast.upnp_search_time = milliseconds(300);
  fast.gateway_window = milliseconds(800);
  auto m = PortMapper::Discover(fast);
  ASSERT_TRUE(m.ok()) << m.error().message();
  const uint16_t port = 45100;
  for (const char* proto : {"tcp", "udp"}) {
    SCOPED_TRACE(proto);
    auto before = Check(proto, port);
    EXPECT_FALSE(before.ok);
    EXPECT_TRUE(before.reason.failed());  // the server could not reach us
    EXPECT_TRUE(before.error.ok()) << before.error.message();
  }
  ASSERT_TRUE((*m)->Add(port, "reachability").ok());
  for (const char* proto : {"tcp", "udp"}) {
    SCOPED_TRACE(proto);
    auto mapped = Check(proto, port);
    EXPECT_TRUE(mapped.ok) << mapped.reason.String() << " / " << mapped.error.String();
  }
  ASSERT_TRUE((*m)->DeleteAll().ok());
  EXPECT_FALSE(Check("tcp", port).ok);
}

// The port-check server, run in the WAN-side namespace as a child.
class WanServer {
 public:
  bool Start(const std::string& ns) {
    const char* dir = std::getenv("ORVANE_BINARY_DIR");
    if (!dir) return false;
    const std::string exe = std::string(dir) + "/orvane-portcheck";
    int out[2];
    if (::pipe(out) != 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execlp("ip", "ip", "netns", "exec", ns.c_str(), exe.c_str(), "--listen", "10.78.0.2:8080",
               "--timeout", "2", nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    char buf[512];
    for (;;) {  // the server says when it listens
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      log_.append(buf, static_cast<size_t>(n));
      if (log_.find("listening on") != std::string::npos) break;
    }
    out_ = out[0];
    return log_.find("listening on") != std::string::npos;
  }
  ~WanServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  const std::string& log() const { return log_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string log_;
};

TEST(PortMapperReach, PortCheckThroughTheRouter) {
  testlab::Lab lab("orvreach");
  if (std::string why = lab.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  if (!std::getenv("ORVANE_BINARY_DIR")) GTEST_SKIP() << "ORVANE_BINARY_DIR not set (run through ctest)";
  ASSERT_EQ(lab.Up(1, true), "");
  WanServer server;
  ASSERT_TRUE(server.Start(lab.WanNs())) << server.log();
  auto run = lab.RunSelfIn(lab.HostNs(), "DISABLED_InLabReach.*", "reach");
  EXPECT_TRUE(testlab::RanAndPassed(run)) << run.output;
}

}  // namespace
}  // namespace orvane::portmapper
