/*
 * Tests the launcher's gating: port-range parsing, local port probing, rollout decisions,
 * dependency and port requirements, and NAT port mapping. GatingTest builds a Gating from injected
 * discover and check_port functions plus the fixture's requirements_ and rollouts_ maps. Each test
 * can therefore steer whether a gateway exists, which ports are unreachable and what rollout draws
 * are stored. It then reads back discoveries_, checked_, the FakeMapper call log and the captured
 * log text.
 */
#include "launcher/gating.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include "base/log.h"
#include "base/random.h"

namespace orvane::launcher {
namespace {

// A port mapper that records what it was asked to do.
class FakeMapper : public NatPorts {
 public:
  Error Add(uint16_t port, const std::string& d) override {
    calls.push_back("add " + std::to_string(port) + " " + d);
    if (fail_add) return Error::Msg("refused");
    mapped.insert(port);
    return Error();
  }
  Error Delete(uint16_t port) override {
    calls.push_back("delete " + std::to_string(port));
    mapped.erase(port);
    return Error();
  }
  Error DeleteAll() override { return Error(); }
  bool IsPortMapped(uint16_t port) override { return mapped.count(port) > 0; }
  std::string Type() override { return "UPnP"; }

  std::vector<std::string> calls;
  std::set<uint16_t> mapped;
  bool fail_add = false;
};

class GatingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Log lines are appended to log_, and the debug level is enabled so tests can match debug
    // messages such as "Check port failed".
    applog::SetOutput([this](std::string_view l) { log_ += l; }, false);
    applog::SetLevel(applog::Level::kDebug);
    mapper_ = std::make_shared<FakeMapper>();
    GatingDeps deps;
    // Every call is counted, so tests can prove that gateway discovery runs only once. With
    // gateway_ false it returns the no-gateway error; otherwise it returns the shared mapper_.
    deps.discover = [this]() -> Result<std::shared_ptr<NatPorts>> {
      ++discoveries_;
      if (!gateway_) return Error::Msg("no UPnP or NAT-PMP gateway found");
      return std::shared_ptr<NatPorts>(mapper_);
    };
    // Each probed port is appended to checked_ in order. Ports in unreachable_ get ok false with a
    // reason. A protocol other than tcp or udp also gets an error, which is separate from the
    // reason.
    deps.check_port = [this](const std::string& proto, uint16_t port) {
      checked_.push_back(port);
      PortCheckResult r;
      r.ok = !unreachable_.count(port);
      if (!r.ok) r.reason = Error::Msg("connection refused");
      if (proto != "tcp" && proto != "udp") r.error = Error::Msg("unknown protocol: " + proto);
      return r;
    };
    // Gating holds pointers to requirements_ and rollouts_. gating_ is declared after both, so it
    // is destroyed before the maps it points into.
    gating_ = std::make_unique<Gating>(std::move(deps), &requirements_, &rollouts_);
  }
  void TearDown() override {
    applog::ResetOutput();
    applog::SetLevel(applog::Level::kInfo);
  }
  // Builds a service with only its name, dependencies and port requirements set; every other field
  // keeps its default.
  Service Svc(const std::string& name, std::vector<std::string> deps = {},
              std::vector<PortRequirement> ports = {}) {
    Service s;
    s.Name = name;
    s.Requirement.Dependencies = std::move(deps);
    s.Requirement.Ports = std::move(ports);
    return s;
  }

  std::shared_ptr<FakeMapper> mapper_;
  bool gateway_ = true;
  int discoveries_ = 0;
  std::set<uint16_t> unreachable_;
  std::vector<uint16_t> checked_;
  std::map<std::string, bool> requirements_;
  std::map<std::string, double> rollouts_;
  std::unique_ptr<Gating> gating_;
  std::string log_;
};

TEST(PortRangeTest, ParsesAndRejects) {
  // Surrounding spaces and a leading "+" are accepted, and ranges are inclusive: "+10 - 12" yields
  // 10, 11 and 12, and "0-65535" yields all 65536 ports.
  EXPECT_EQ(*parsePortRange(" 8080 "), std::vector<uint16_t>{8080});
  EXPECT_EQ(*parsePortRange("+10 - 12"), (std::vector<uint16_t>{10, 11, 12}));
  EXPECT_EQ(parsePortRange("0-65535")->size(), 65536u);
  struct Case { std::string text, error; };
  // The error quotes the piece that failed to parse. For "-5" and "5-" that piece is the empty
  // side, and " x -5" reports " x " with its spaces kept.
  for (const Case& c : std::vector<Case>{
           {"70000", "invalid port: 70000"},
           {"5-1", "invalid port range: 5-1"},
           {"1-2-3", "invalid port range: 1-2-3"},
           {"a", "invalid port string: a"},
           {"", "invalid port string: "},
           {"-5", "invalid port string: "},
           {"5-", "invalid port string: "},
           {" x -5", "invalid port string:  x "},
       }) {
    auto r = parsePortRange(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message(), c.error);
  }
}

TEST(CheckPortLocalTest, BindsOrGivesTheReason) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  uint16_t busy = ntohs(a.sin_port);
  // While fd holds the port, the check fails with a reason but no error. A reason means the port
  // is taken; an error means the check itself could not run.
  auto held = CheckPortLocal("tcp", "127.0.0.1", busy);
  EXPECT_FALSE(held.ok);
  EXPECT_TRUE(held.reason.failed());
  EXPECT_TRUE(held.error.ok());
  ::close(fd);
  // After the socket is closed the same port binds again.
  EXPECT_TRUE(CheckPortLocal("tcp", "127.0.0.1", busy).ok);
  // A UDP check with an unparsable address and port 0 is still reported ok.
  EXPECT_TRUE(CheckPortLocal("udp", "not-an-address", 0).ok);
  // Protocol names are matched case-sensitively, so "TCP" is an error rather than a failed bind.
  auto upper = CheckPortLocal("TCP", "", 0);
  EXPECT_EQ(upper.error.message(), "unknown protocol: TCP");
}

TEST_F(GatingTest, RolloutIsStablePerProcessAndUsesTheFirstElement) {
  Service s = Svc("a");
  // A service without Rollout entries passes both checks.
  EXPECT_EQ(gating_->CheckRollout(s), std::make_pair(true, true));
  s.Rollout = {{0.3, 1}, {1, 1}};
  // The draw stored in rollouts_ under the service name is compared only with the first Rollout
  // element; the {1, 1} entry after it has no effect.
  rollouts_["a"] = 0.5;
  EXPECT_EQ(gating_->CheckRollout(s), std::make_pair(false, false));
  rollouts_["a"] = 0.2;
  s.Rollout = {{1, 0.5}};
  EXPECT_EQ(gating_->CheckRollout(s), std::make_pair(true, true));
  rollouts_["a"] = 0.6;
  EXPECT_EQ(gating_->CheckRollout(s), std::make_pair(true, false));
  // "fresh" has no stored draw. Its first check fixes the outcome, and later checks in the same
  // process repeat it.
  Service fresh = Svc("fresh");
  fresh.Rollout = {{0.5, 1}};
  auto first = gating_->CheckRollout(fresh);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(gating_->CheckRollout(fresh), first);
}

TEST_F(GatingTest, DependenciesCountOnceGated) {
  // The missing dependency is logged at error level with the dependency's name. Once "parent" has
  // passed its own check it counts as present, and the child then passes.
  Service child = Svc("child", {"parent"});
  EXPECT_FALSE(gating_->CheckRequirement(child));
  EXPECT_NE(log_.find("level=error msg=\"Dependency not found:parent\" program=child"), std::string::npos);
  EXPECT_TRUE(gating_->CheckRequirement(Svc("parent")));
  EXPECT_TRUE(gating_->CheckRequirement(child));
  // A dependency recorded as false fails the dependent. The failing service is not itself added to
  // requirements_.
  requirements_["broken"] = false;
  EXPECT_FALSE(gating_->CheckRequirement(Svc("other", {"broken"})));
  EXPECT_NE(log_.find("msg=\"Dependency requirement not met.\" program=other"), std::string::npos);
  EXPECT_EQ(requirements_.count("other"), 0u);
}

TEST_F(GatingTest, PortFailureIsCachedForGood) {
  // Fields in manifest order: protocol, range, NAT, random-check count, local, listen IP. Probing
  // stops at the first unreachable port, so 100, 101 and 102 are checked but 103 and 104 are not.
  PortRequirement p{"tcp", "100-104", false, 0, false, ""};
  unreachable_ = {102};
  Service s = Svc("s", {}, {p});
  EXPECT_FALSE(gating_->CheckRequirement(s));
  EXPECT_EQ(checked_, (std::vector<uint16_t>{100, 101, 102}));
  EXPECT_NE(log_.find("level=debug msg=\"Check port failed: connection refused\""), std::string::npos);
  EXPECT_NE(log_.find("msg=\"Port requirement not met.\" program=s"), std::string::npos);
  // The port is now reachable, yet the stored failure is reused: no new probes run and the count
  // stays at three.
  unreachable_.clear();
  EXPECT_FALSE(gating_->CheckRequirement(s));
  EXPECT_EQ(checked_.size(), 3u);
  // A reversed range is reported as a check error carrying the parse message, without probing
  // anything.
  Service bad = Svc("bad", {}, {{"tcp", "9-1", false, 0, false, ""}});
  EXPECT_FALSE(gating_->CheckRequirement(bad));
  EXPECT_NE(log_.find("msg=\"Check port error:invalid port range: 9-1\" program=bad"), std::string::npos);
}

TEST_F(GatingTest, RandomCheckPicksThatManyPorts) {
  // RandomCheck 2 probes two distinct ports out of the five. A count of 5, equal to the range
  // size, and a count of 0 both probe every port in ascending order.
  for (int64_t n : {2, 5, 0}) {
    checked_.clear();
    PortRequirement p{"tcp", "10-14", false, n, false, ""};
    EXPECT_TRUE(gating_->CheckPortRequirement(p).first);
    std::set<uint16_t> distinct(checked_.begin(), checked_.end());
    if (n == 2) {
      EXPECT_EQ(checked_.size(), 2u);
      EXPECT_EQ(distinct.size(), 2u);
    } else {
      EXPECT_EQ(checked_, (std::vector<uint16_t>{10, 11, 12, 13, 14}));
    }
  }
}

TEST_F(GatingTest, TemporaryMappingsAreDeletedInReverseAndNeverDoubled) {
  Service svc = Svc("svc");
  // Port 20 gets a lasting mapping with the description "mine". During the NAT check, 19 and 21
  // get temporary mappings with empty descriptions and 20 is not added again. Afterwards the
  // temporary mappings are deleted in reverse order, 21 then 19, and 20 stays mapped.
  svc.Nat = {{"20", "mine"}};
  ASSERT_TRUE(gating_->AddPortMapping(svc).ok());
  PortRequirement p{"udp", "19-21", true, 0, false, ""};
  EXPECT_TRUE(gating_->CheckPortRequirement(p).first);
  EXPECT_EQ(mapper_->calls, (std::vector<std::string>{"add 20 mine", "add 19 ", "add 21 ", "delete 21",
                                                      "delete 19"}));
  EXPECT_TRUE(mapper_->IsPortMapped(20));
  // Mapping an already-mapped port again adds nothing and returns an empty list. The gateway is
  // discovered only once across all these calls.
  auto again = gating_->AddPortMapping(svc);
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(discoveries_, 1);
}

TEST_F(GatingTest, NoGatewayIsDiscoveredOnce) {
  // Without a gateway, discovery fails once and is not retried. AddPortMapping still succeeds with
  // nothing mapped, and PortMapper stays null.
  gateway_ = false;
  Service svc = Svc("svc");
  svc.Nat = {{"20-21", ""}};
  EXPECT_TRUE(gating_->AddPortMapping(svc)->empty());
  EXPECT_TRUE(gating_->AddPortMapping(svc)->empty());
  EXPECT_EQ(discoveries_, 1);
  EXPECT_EQ(gating_->PortMapper(), nullptr);
  EXPECT_NE(log_.find("Discover NAT gateway failed: no UPnP or NAT-PMP gateway found"), std::string::npos);
  // Even without a gateway, an unparsable range still comes back as an error.
  svc.Nat = {{"x", ""}};
  EXPECT_EQ(gating_->AddPortMapping(svc).error().message(), "invalid port string: x");
}

}  // namespace
}  // namespace orvane::launcher
