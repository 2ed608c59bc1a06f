// Discovery and mapping against the real lab router (miniupnpd), for IGD v1,
// IGD v2, NAT-PMP, a router without a public address, and no router at all.
#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <set>

#include "lab_testutil.h"
#include "nat/nat.h"
#include "nat/natpmp.h"
#include "nat/upnp.h"

namespace orvane::nat {
namespace {

using testlab::LabCase;

constexpr const char* kRouter = "10.77.0.1";
constexpr const char* kHost = "10.77.0.2";
constexpr const char* kExternal = "11.78.0.1";  // only ever read from the router, never contacted

// Every router a discovery offers.
struct Offers {
  std::mutex mu;
  std::vector<std::unique_ptr<NAT>> nats;
  // Discovery may call the sink from several threads, so each append is made under mu.
  OfferNAT Sink() {
    return [this](std::unique_ptr<NAT> n) {
      std::lock_guard<std::mutex> l(mu);
      nats.push_back(std::move(n));
    };
  }
  std::vector<std::string> Kinds() {
    std::vector<std::string> k;
    for (auto& n : nats) k.push_back(n->Type());
    return k;
  }
};

// Every discovery in these tests gets a five-second deadline.
Clock::time_point Soon() { return Clock::now() + std::chrono::seconds(5); }

// Whether `upnpc -l` in this namespace lists `proto` external `port`.
bool RouterLists(const std::string& proto, int port) {
  // Reads the lab router's description at its fixed address directly, with no discovery, and lists
  // the router's current mappings.
  auto r = testlab::Shell("upnpc -u http://10.77.0.1:5000/rootDesc.xml -l");
  // Matches the protocol, spaces, then the external port followed by "->", so for 41000 a line
  // containing "TCP 41000->" counts.
  return std::regex_search(r.output, std::regex(proto + " +" + std::to_string(port) + "->"));
}

// Every lab case other than igd1, including private and norouter, selects version 2.
int IgdVersion() { return LabCase() == "igd1" ? 1 : 2; }
std::string IgdKind() { return IgdVersion() == 1 ? "UPNP (IG1-IP1)" : "UPNP (IG2-IP2)"; }

// Skips unless LabCase() is one of the listed settings; outside the lab LabCase() is "", so an
// inner test run directly with the disabled tests included skips.
#define REQUIRE_LAB(...)                                                        \
  do {                                                                          \
    std::set<std::string> cases{__VA_ARGS__};                                   \
    if (!cases.contains(LabCase())) GTEST_SKIP() << "not for this lab setting"; \
  } while (0)

TEST(DISABLED_InLab, IgdDiscoveryOffersTheConnectionServiceByKind) {
  REQUIRE_LAB("igd1", "igd2");
  Offers offers;
  discoverUPnP_IGD(IgdVersion(), Soon(), nullptr, offers.Sink());
  EXPECT_EQ(offers.Kinds(), std::vector<std::string>{IgdKind()});
  // The version 2 search also finds a version 1 device and takes its
  // WANIPConnection:1; the version 1 search accepts no WANIPConnection:2.
  Offers other;
  // 3 - version swaps 1 and 2, so each run also checks the other search against the same router.
  discoverUPnP_IGD(3 - IgdVersion(), Soon(), nullptr, other.Sink());
  EXPECT_EQ(other.Kinds(), IgdVersion() == 1 ? std::vector<std::string>{"UPNP (IG2-IP1)"}
                                             : std::vector<std::string>{});
}

TEST(DISABLED_InLab, NatpmpDiscoveryOffersTheDefaultGateway) {
  REQUIRE_LAB("igd1", "igd2");
  Offers offers;
  discoverNATPMP(Soon(), nullptr, offers.Sink());
  ASSERT_EQ(offers.Kinds(), std::vector<std::string>{"NAT-PMP"});
  EXPECT_EQ(*offers.nats[0]->GetDeviceAddress(), kRouter);
}

TEST(DISABLED_InLab, DiscoverGatewayTakesTheFirstRouterAndKnowsItsAddresses) {
  REQUIRE_LAB("igd1", "igd2");
  // DiscoverGateway returns whichever router it takes first, so either the IGD kind or NAT-PMP is
  // accepted.
  auto nat = DiscoverGateway();
  ASSERT_TRUE(nat.ok()) << nat.error().message();
  EXPECT_TRUE((*nat)->Type() == IgdKind() || (*nat)->Type() == "NAT-PMP") << (*nat)->Type();
  EXPECT_EQ(*(*nat)->GetDeviceAddress(), kRouter);
  EXPECT_EQ(*(*nat)->GetInternalAddress(), kHost);
  auto ext = (*nat)->GetExternalAddress();
  ASSERT_TRUE(ext.ok()) << ext.error().message();
  EXPECT_EQ(*ext, kExternal);
}

// The mapping rules, the same for both kinds of router.
void CheckMappingRules(NAT* nat, int port, bool deletes_on_router) {
  auto tcp = nat->AddPortMapping("tcp", port, port, "orvane test", std::chrono::seconds(600));
  ASSERT_TRUE(tcp.ok()) << tcp.error().message();
  EXPECT_EQ(*tcp, MappedPorts(port, port));
  // The same external port on another protocol is a renewal; internal 0 asks for the recorded
  // internal port, so the result is again (port, port).
  auto udp = nat->AddPortMapping("udp", port, 0, "orvane test", std::chrono::seconds(600));
  ASSERT_TRUE(udp.ok()) << udp.error().message();  // a renewal with the recorded internal port
  EXPECT_EQ(*udp, MappedPorts(port, port));
  EXPECT_TRUE(RouterLists("TCP", port));
  EXPECT_TRUE(RouterLists("UDP", port));

  // A different internal port on an external port that is already mapped is refused, and no
  // mapping with external port + 1 may appear on the router.
  auto other = nat->AddPortMapping("tcp", port, port + 1, "x", std::chrono::seconds(600));
  EXPECT_EQ(other.error(), errExternalPortInUse);
  EXPECT_FALSE(RouterLists("TCP", port + 1));

  // External 0 draws a free port, which must fall in randomPort's range of 10000 to 65534.
  auto any = nat->AddPortMapping("tcp", 0, port + 2, "orvane test", std::chrono::seconds(600));
  ASSERT_TRUE(any.ok()) << any.error().message();
  EXPECT_GE(any->first, 10000);
  EXPECT_LE(any->first, 65534);
  EXPECT_TRUE(RouterLists("TCP", any->first));

  // Deletes both protocols on both external ports; deleting the UDP mapping on any->first, which
  // was never added, is still expected to succeed.
  for (int p : {port, any->first})
    for (const char* proto : {"tcp", "udp"}) EXPECT_TRUE(nat->DeletePortMapping(proto, p).ok());
  // Both callers pass true, so none of the three mappings may still be listed afterwards.
  EXPECT_EQ(RouterLists("TCP", port), !deletes_on_router);
  EXPECT_EQ(RouterLists("UDP", port), !deletes_on_router);
  EXPECT_EQ(RouterLists("TCP", any->first), !deletes_on_router);
}

TEST(DISABLED_InLab, UpnpMappingRenewsRefusesAndDeletesOnTheRouter) {
  REQUIRE_LAB("igd1", "igd2");
  Offers offers;
  discoverUPnP_IGD(IgdVersion(), Soon(), nullptr, offers.Sink());
  ASSERT_EQ(offers.nats.size(), 1u);
  // The UPnP and NAT-PMP tests use different ports (41000 and 42000) because both run against the
  // same router in one lab.
  CheckMappingRules(offers.nats[0].get(), 41000, true);
}

TEST(DISABLED_InLab, NatpmpMappingRenewsRefusesAndDeletesOnTheRouter) {
  REQUIRE_LAB("igd1", "igd2");
  Offers offers;
  discoverNATPMP(Soon(), nullptr, offers.Sink());
  ASSERT_EQ(offers.nats.size(), 1u);
  CheckMappingRules(offers.nats[0].get(), 42000, true);
}

TEST(DISABLED_InLab, RouterWithoutPublicAddressCannotMap) {
  REQUIRE_LAB("private");
  Offers natpmp;
  discoverNATPMP(Soon(), nullptr, natpmp.Sink());
  EXPECT_TRUE(natpmp.nats.empty());  // the router answers "network failure"
  Offers igd;
  // The version 2 search still finds the device; only the external address lookup fails, with
  // errNoExternalAddress.
  discoverUPnP_IGD(2, Soon(), nullptr, igd.Sink());
  ASSERT_EQ(igd.nats.size(), 1u);
  EXPECT_EQ(igd.nats[0]->GetExternalAddress().error(), errNoExternalAddress);
  // The mapping must fail and leave nothing on the router.
  auto r = igd.nats[0]->AddPortMapping("tcp", 43000, 43000, "x", std::chrono::seconds(0));
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(RouterLists("TCP", 43000));
}

TEST(DISABLED_InLab, NoRouterGivesNoNATFoundAfterTheWindow) {
  REQUIRE_LAB("norouter");
  auto start = Clock::now();
  // With no router reachable, discovery must wait out the full 800 ms window before it reports
  // errNoNATFound, as the elapsed-time check confirms.
  auto nat = DiscoverGateway(std::chrono::milliseconds(800));
  EXPECT_EQ(nat.error(), errNoNATFound);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(800));
}

// The outer tests: set the lab up and run the inner ones inside it.
class NatLab : public ::testing::Test {
 protected:
  // One Lab serves the whole suite, so its lock is held from the first outer test to the last.
  static void SetUpTestSuite() { lab_ = new testlab::Lab("orvnat"); }
  static void TearDownTestSuite() {
    delete lab_;
    lab_ = nullptr;
  }
  void RunInside(int igd, bool public_wan, const std::string& lab_case, bool in_wan = false) {
    // Skips instead of failing when not root, when the script is missing, or when namespaces
    // cannot be created.
    if (std::string why = lab_->Unavailable(); !why.empty()) GTEST_SKIP() << why;
    std::string err = lab_->Up(igd, public_wan);
    ASSERT_EQ(err, "");
    // Runs every inner test in the chosen namespace; REQUIRE_LAB skips those not meant for
    // lab_case, and RanAndPassed then needs at least one pass and no failure.
    auto run = lab_->RunSelfIn(in_wan ? lab_->WanNs() : lab_->HostNs(), "DISABLED_InLab.*", lab_case);
    EXPECT_TRUE(testlab::RanAndPassed(run)) << run.output;
  }
  static testlab::Lab* lab_;
};
testlab::Lab* NatLab::lab_ = nullptr;

TEST_F(NatLab, IgdVersion1) { RunInside(1, true, "igd1"); }
TEST_F(NatLab, IgdVersion2) { RunInside(2, true, "igd2"); }
TEST_F(NatLab, RouterWithoutPublicAddress) { RunInside(2, false, "private"); }
// This case runs from the WAN namespace, where the inner test expects discovery to find no router.
TEST_F(NatLab, NoRouter) { RunInside(2, true, "norouter", /*in_wan=*/true); }

}  // namespace
}  // namespace orvane::nat
