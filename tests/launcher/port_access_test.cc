// The gates wired to the real parts: remote port requirements checked
// through our port-check server on 127.0.0.1, and the port mapper behind
// the gates' NatPorts.
#include "launcher/port_access.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "portchecker/check_server.h"

namespace orvane::launcher {
namespace {

using std::chrono::milliseconds;

// Binding to port 0 on the IPv6 wildcard makes the kernel pick a port, which is read back and
// released, so it is only likely to still be free when used.
int FreePort(int type) {
  int fd = ::socket(AF_INET6, type, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin6_port);
}

class PortAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    portchecker::ServerOptions o;
    o.host = "127.0.0.1";
    o.port = 0;
    o.exchange_timeout = milliseconds(2000);
    server_ = std::make_unique<portchecker::PortCheckServer>(o);
    ASSERT_TRUE(server_->Start().ok());
  }
  portchecker::Config Settings() const {
    return {"http://127.0.0.1:" + std::to_string(server_->port()) + "/check", milliseconds(1000)};
  }
  PortRequirement Remote(const std::string& proto, int port) {
    PortRequirement r;
    r.Protocol = proto;
    r.Range = std::to_string(port);
    return r;
  }

  std::unique_ptr<portchecker::PortCheckServer> server_;
  std::map<std::string, bool> requirements_;
  std::map<std::string, double> rollouts_;
};

TEST_F(PortAccessTest, RemoteRequirementsAreCheckedThroughTheServer) {
  Gating gating(DefaultGatingDeps(Settings()), &requirements_, &rollouts_);
  for (const char* proto : {"tcp", "udp"}) {
    SCOPED_TRACE(proto);
    // The free port is taken with the socket type matching the protocol, so it is free for the
    // protocol being checked.
    auto [met, err] = gating.CheckPortRequirement(
        Remote(proto, FreePort(std::string(proto) == "tcp" ? SOCK_STREAM : SOCK_DGRAM)));
    EXPECT_TRUE(met);
    EXPECT_TRUE(err.ok()) << err.message();
  }
}

TEST_F(PortAccessTest, PortHeldByAnotherProgramIsNotMet) {
  Gating gating(DefaultGatingDeps(Settings()), &requirements_, &rollouts_);
  int busy = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  // A listening TCP socket holds the port for the whole check and is closed only afterwards.
  ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(busy, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(busy, reinterpret_cast<sockaddr*>(&a), &len);
  auto [met, err] = gating.CheckPortRequirement(Remote("tcp", ntohs(a.sin6_port)));
  ::close(busy);
  EXPECT_FALSE(met);
  EXPECT_TRUE(err.ok());  // only a reason: the port is not usable
}

TEST_F(PortAccessTest, CheckThatCannotRunIsAnError) {
  // An empty Config has no server address, so the check cannot run and reports an error instead of
  // a plain "not met".
  Gating gating(DefaultGatingDeps(portchecker::Config{}), &requirements_, &rollouts_);
  auto [met, err] = gating.CheckPortRequirement(Remote("tcp", FreePort(SOCK_STREAM)));
  EXPECT_FALSE(met);
  EXPECT_EQ(err.message(), "ServerAddr should not be empty");
}

// The process-wide checker settings default to the built-in URL and a zero Timeout.
TEST(PortCheckerConfig, BuiltInServerAndTheCheckersOwnTimeout) {
  EXPECT_EQ(portCheckerConfig.ServerAddr, kDefaultPortCheckURL);
  EXPECT_EQ(portCheckerConfig.Timeout, std::chrono::nanoseconds(0));
}

// A router stand-in that records the requests (the lab router tests of the
// port mapper cover the real one).
class RecordingGateway : public portmapper::Gateway {
 public:
  // Records each request as text in the caller's vector, which must outlive the gateway; every
  // call succeeds, and the external address is one from a documentation range.
  explicit RecordingGateway(std::vector<std::string>* calls) : calls_(calls) {}
  Error Add(uint16_t port, const std::string& d) override {
    calls_->push_back("add " + std::to_string(port) + " " + d);
    return Error();
  }
  Error Delete(uint16_t port) override {
    calls_->push_back("delete " + std::to_string(port));
    return Error();
  }
  Result<std::string> ExternalIP() override { return std::string("203.0.113.9"); }

 private:
  std::vector<std::string>* calls_;
};

// The mapper is reached only through PortMapperPorts; DeleteAll issues a delete only for 5001, the
// one port still mapped, and the empty description is passed on as is, hence "add 5001 " with its
// trailing space.
TEST(PortMapperPorts, ForwardsToTheMapper) {
  std::vector<std::string> calls;
  PortMapperPorts ports(std::make_unique<portmapper::PortMapper>(
      std::make_unique<RecordingGateway>(&calls), "UPnP"));
  EXPECT_EQ(ports.Type(), "UPnP");
  EXPECT_TRUE(ports.Add(5000, "svc").ok());
  EXPECT_TRUE(ports.Add(5001, "").ok());
  EXPECT_TRUE(ports.IsPortMapped(5000));
  EXPECT_TRUE(ports.Delete(5000).ok());
  EXPECT_FALSE(ports.IsPortMapped(5000));
  EXPECT_TRUE(ports.DeleteAll().ok());
  EXPECT_FALSE(ports.IsPortMapped(5001));
  EXPECT_EQ(calls, (std::vector<std::string>{"add 5000 svc", "add 5001 ", "delete 5000", "delete 5001"}));
}

}  // namespace
}  // namespace orvane::launcher
