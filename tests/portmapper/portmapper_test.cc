// The port mapper against the real lab router: direct UPnP and through the
// NAT layer (UPnP and NAT-PMP), the record of mapped ports, DeleteAll, a
// half-made mapping, a router without a public address and no router.
#include "portmapper/portmapper.h"

#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "lab_testutil.h"
#include "nat/natpmp.h"
#include "nat/upnp.h"

namespace orvane::portmapper {
namespace {

using testlab::LabCase;
using testlab::Shell;

// Command prefix for the router's control tool, aimed at the lab router's device description;
// Listing and the tests append their options to it.
constexpr const char* kUpnpc = "upnpc -u http://10.77.0.1:5000/rootDesc.xml";

// Lab timings: the same steps as production, with short waits.
DiscoverOptions Fast() {
  // The same discovery steps with short waits, for the lab.
  DiscoverOptions o;
  o.upnp_wait_below = std::chrono::milliseconds(50);
  o.upnp_search_time = std::chrono::milliseconds(300);
  o.gateway_window = std::chrono::milliseconds(800);
  return o;
}

// Listing returns the router's mapping list; Lists looks for a line with the protocol, spaces, the
// port and "->", as in "TCP   44001->".
std::string Listing() { return Shell(std::string(kUpnpc) + " -l").output; }
bool Lists(const std::string& listing, const std::string& proto, int port) {
  return std::regex_search(listing, std::regex(proto + " +" + std::to_string(port) + "->"));
}
// Whether the router lists any mapping at all.
bool ListsAny(const std::string& listing) { return std::regex_search(listing, std::regex("(TCP|UDP) +[0-9]+->")); }

// Runs one discovery, keeping only the first NAT offered; the mutex guards offers that arrive from
// several threads. The result is null if nothing was offered.
std::unique_ptr<nat::NAT> FirstOffer(const std::function<void(const nat::OfferNAT&)>& discover) {
  std::mutex mu;
  std::unique_ptr<nat::NAT> first;
  discover([&](std::unique_ptr<nat::NAT> n) {
    std::lock_guard<std::mutex> l(mu);
    if (!first) first = std::move(n);
  });
  return first;
}

// Skips the test unless LabCase() is one of the listed names; the do-while lets the macro stand as
// one statement.
#define REQUIRE_LAB(...)                                                        \
  do {                                                                          \
    std::set<std::string> cases{__VA_ARGS__};                                   \
    if (!cases.contains(LabCase())) GTEST_SKIP() << "not for this lab setting"; \
  } while (0)

// Three ports mapped, one of them twice, then all deleted.
void MapThreeAndDeleteAll(PortMapper* m) {
  // Each Add must map both TCP and UDP; adding 44001 again replaces its description rather than
  // adding a record, so three records remain.
  const uint16_t ports[] = {44001, 44002, 44003};
  for (uint16_t p : ports) ASSERT_TRUE(m->Add(p, "svc " + std::to_string(p)).ok());
  ASSERT_TRUE(m->Add(44001, "again").ok());
  std::string listing = Listing();
  for (uint16_t p : ports) {
    EXPECT_TRUE(m->IsPortMapped(p));
    EXPECT_TRUE(Lists(listing, "TCP", p) && Lists(listing, "UDP", p)) << listing;
  }
  EXPECT_EQ(m->PortsMapped().size(), 3u);
  EXPECT_EQ(m->PortsMapped().at(44001), "again");
  EXPECT_FALSE(m->IsPortMapped(44004));

  // After DeleteAll both the record and the router's list are empty.
  ASSERT_TRUE(m->DeleteAll().ok());
  EXPECT_TRUE(m->PortsMapped().empty());
  EXPECT_FALSE(ListsAny(Listing())) << Listing();
}

// DISABLED_ tests run only when PortMapperLab starts this binary inside the lab with a filter on
// DISABLED_InLab.
TEST(DISABLED_InLab, DiscoverFindsTheDirectUpnpClient) {
  REQUIRE_LAB("igd1", "igd2");
  auto m = PortMapper::Discover(Fast());
  ASSERT_TRUE(m.ok()) << m.error().message();
  if (LabCase() == "igd1") {
    EXPECT_EQ((*m)->Type(), "UPnP");  // even though the router answers NAT-PMP too
  } else {
    // The direct client looks for version 1 services only; an IGD v2 router
    // is found by the race of DiscoverGateway instead.
    EXPECT_TRUE((*m)->Type() == "UPNP (IG2-IP2)" || (*m)->Type() == "NAT-PMP") << (*m)->Type();
  }
  EXPECT_EQ(*(*m)->ExternalIP(), "11.78.0.1");
  MapThreeAndDeleteAll(m->get());
}

TEST(DISABLED_InLab, MapsThroughTheNatLayer) {
  REQUIRE_LAB("igd1", "igd2");
  const int version = LabCase() == "igd1" ? 1 : 2;
  struct Case {
    std::function<void(const nat::OfferNAT&)> discover;
    std::string type;
  } cases[] = {
      {[&](const nat::OfferNAT& o) { nat::discoverUPnP_IGD(version, nat::Clock::now() + std::chrono::seconds(5), nullptr, o); },
       version == 1 ? "UPNP (IG1-IP1)" : "UPNP (IG2-IP2)"},
      {[](const nat::OfferNAT& o) { nat::discoverNATPMP(nat::Clock::now() + std::chrono::seconds(5), nullptr, o); },
       "NAT-PMP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto nat = FirstOffer(c.discover);
    ASSERT_TRUE(nat);
    PortMapper m(std::move(nat));
    EXPECT_EQ(m.Type(), c.type);
    EXPECT_EQ(*m.ExternalIP(), "11.78.0.1");
    MapThreeAndDeleteAll(&m);
  }
}

// A UDP mapping for 44010 to another host is made first, so Add fails after mapping only the TCP
// half, which is not recorded; DeleteAll therefore leaves it, and only Delete(44010) clears it.
TEST(DISABLED_InLab, HalfMadeMappingIsNotRecorded) {
  REQUIRE_LAB("igd1");
  // UDP 44010 already forwards to another host: the router refuses ours.
  ASSERT_EQ(Shell(std::string(kUpnpc) + " -a 10.77.0.3 44010 44010 UDP").status, 0);
  auto m = PortMapper::Discover(Fast());
  ASSERT_TRUE(m.ok());
  EXPECT_TRUE((*m)->Add(44010, "half").failed());
  EXPECT_FALSE((*m)->IsPortMapped(44010));
  EXPECT_TRUE((*m)->DeleteAll().ok());
  EXPECT_TRUE(Lists(Listing(), "TCP", 44010));  // DeleteAll does not know the TCP half
  ASSERT_TRUE((*m)->Delete(44010).ok());
  EXPECT_FALSE(ListsAny(Listing()));
}

TEST(DISABLED_InLab, ConcurrentAddsAndLookupsKeepOneRecordEach) {
  REQUIRE_LAB("igd1");
  auto m = PortMapper::Discover(Fast());
  ASSERT_TRUE(m.ok());
  // A jthread joins when destroyed, so threads.clear() waits for all four threads before the count
  // is checked.
  std::vector<std::jthread> threads;
  for (uint16_t p = 44020; p < 44024; ++p)
    threads.emplace_back([&m, p] {
      EXPECT_TRUE((*m)->Add(p, "").ok());
      EXPECT_TRUE((*m)->IsPortMapped(p));
    });
  threads.clear();
  EXPECT_EQ((*m)->PortsMapped().size(), 4u);
  EXPECT_TRUE((*m)->DeleteAll().ok());
  EXPECT_FALSE(ListsAny(Listing()));
}

// Without a public WAN address, Discover still finds the IGD v2 gateway, but Add fails and nothing
// is mapped.
TEST(DISABLED_InLab, RouterWithoutPublicAddressRefusesMappings) {
  REQUIRE_LAB("private");
  auto m = PortMapper::Discover(Fast());
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ((*m)->Type(), "UPNP (IG2-IP2)");  // NAT-PMP answers "network failure"
  EXPECT_TRUE((*m)->Add(44030, "x").failed());
  EXPECT_FALSE((*m)->IsPortMapped(44030));
  EXPECT_FALSE(ListsAny(Listing()));
}

// Runs in the WAN namespace, where no router answers; the error must equal NoGatewayFound and
// carry its message.
TEST(DISABLED_InLab, NoRouterIsNoGatewayFound) {
  REQUIRE_LAB("norouter");
  auto m = PortMapper::Discover(Fast());
  EXPECT_EQ(m.error(), NoGatewayFound);
  EXPECT_EQ(m.error().message(), "no UPnP or NAT-PMP gateway found");
}

TEST(PortMapDuration, ByGatewayType) {
  // NAT-PMP mappings ask for 31536000 s, which is 365 days of 86400 s; each UPnP type asks for 0.
  EXPECT_EQ(portMapDuration("NAT-PMP"), std::chrono::seconds(31536000));
  for (const char* t : {"UPnP", "UPNP (IG1-IP1)", "UPNP (IG2-IP2)"})
    EXPECT_EQ(portMapDuration(t), std::chrono::seconds(0)) << t;
}

// One Lab is shared by the whole suite, created before its first test and deleted after its last.
class PortMapperLab : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lab_ = new testlab::Lab("orvpm"); }
  static void TearDownTestSuite() {
    delete lab_;
    lab_ = nullptr;
  }
  // Brings the lab up with the IGD version and WAN kind, then reruns this binary in the host or
  // WAN namespace, filtered to DISABLED_InLab, with lab_case as the LabCase() it sees;
  // RanAndPassed judges the run.
  void RunInside(int igd, bool public_wan, const std::string& lab_case, bool in_wan = false) {
    // Unavailable() is empty when the lab can be used; otherwise it gives the reason to skip.
    if (std::string why = lab_->Unavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(lab_->Up(igd, public_wan), "");
    auto run = lab_->RunSelfIn(in_wan ? lab_->WanNs() : lab_->HostNs(), "DISABLED_InLab.*", lab_case);
    EXPECT_TRUE(testlab::RanAndPassed(run)) << run.output;
  }
  static testlab::Lab* lab_;
};
testlab::Lab* PortMapperLab::lab_ = nullptr;

TEST_F(PortMapperLab, IgdVersion1) { RunInside(1, true, "igd1"); }
TEST_F(PortMapperLab, IgdVersion2) { RunInside(2, true, "igd2"); }
TEST_F(PortMapperLab, RouterWithoutPublicAddress) { RunInside(2, false, "private"); }
// This case runs from the WAN namespace, where no router answers.
TEST_F(PortMapperLab, NoRouter) { RunInside(2, true, "norouter", /*in_wan=*/true); }

}  // namespace
}  // namespace orvane::portmapper
