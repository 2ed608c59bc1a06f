// The rules of the port table shared by both routers, and randomPort.
#include "nat/nat.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane::nat {
namespace {

// The router requests a table made, answered by `answer`.
struct Router {
  std::vector<std::pair<int, int>> requests;
  // By default the router grants exactly the ports asked for.
  std::function<Result<MappedPorts>(int, int)> answer = [](int e, int i) { return MappedPorts{e, i}; };
  // Each request is recorded before it is answered, so tests can count the round trips to the
  // router.
  PortTable::Request Request() {
    return [this](int e, int i) {
      requests.emplace_back(e, i);
      return answer(e, i);
    };
  }
};

TEST(RandomPort, StaysInRange) {
  for (int i = 0; i < 100000; ++i) {
    int p = randomPort();
    ASSERT_GE(p, 10000);
    ASSERT_LE(p, 65534);
  }
}

TEST(PortTable, SamePortForTwoProtocolsIsARenewal) {
  PortTable t;
  Router r;
  ASSERT_TRUE(t.Add(5000, 5000, r.Request()).ok());
  auto again = t.Add(5000, 0, r.Request());  // 0: the recorded internal port
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, MappedPorts(5000, 5000));
  // Both calls reach the router, the second with the recorded 5000 in place of 0, and the table
  // keeps one entry.
  EXPECT_EQ(r.requests, (std::vector<std::pair<int, int>>{{5000, 5000}, {5000, 5000}}));
  EXPECT_EQ(t.ports(), (std::map<int, int>{{5000, 5000}}));
}

TEST(PortTable, OtherInternalPortIsRefusedWithoutAskingTheRouter) {
  PortTable t;
  Router r;
  ASSERT_TRUE(t.Add(5000, 5000, r.Request()).ok());
  // The table alone refuses the second Add, so the router sees only the first request.
  EXPECT_EQ(t.Add(5000, 5001, r.Request()).error(), errExternalPortInUse);
  EXPECT_EQ(r.requests.size(), 1u);
}

TEST(PortTable, AttemptsDependOnTheInternalPort) {
  const struct {
    int internal;
    size_t attempts;
  } cases[] = {{0, 3}, {6000, 1}};
  for (const auto& c : cases) {
    PortTable t;
    Router r;
    int n = 0;
    r.answer = [&n](int, int) -> Result<MappedPorts> { return Error::Msg("refused " + std::to_string(++n)); };
    auto got = t.Add(5000, c.internal, r.Request());
    EXPECT_EQ(got.error().message(), "refused " + std::to_string(c.attempts));  // the last error
    ASSERT_EQ(r.requests.size(), c.attempts);
    for (auto [e, i] : r.requests) {
      EXPECT_EQ(e, 5000);
      if (c.internal == 0) {
        EXPECT_TRUE(i >= 10000 && i <= 65534) << i;
      } else {
        EXPECT_EQ(i, c.internal);
      }
    }
    // A failed Add leaves no entry behind.
    EXPECT_TRUE(t.ports().empty());
  }
}

TEST(PortTable, RecordsTheInternalPortTheRouterMapped) {
  PortTable t;
  Router r;
  // The router may grant another internal port than the one asked for; the table records the
  // granted 7777.
  r.answer = [](int e, int) { return MappedPorts{e, 7777}; };
  ASSERT_TRUE(t.Add(5000, 0, r.Request()).ok());
  EXPECT_EQ(t.ports(), (std::map<int, int>{{5000, 7777}}));
  t.Forget(5000);
  EXPECT_TRUE(t.ports().empty());
}

TEST(PortTable, ExternalZeroDrawsAFreePortAndGivesUpWhenAllAreTaken) {
  PortTable t;
  Router r;
  auto got = t.Add(0, 5000, r.Request());
  ASSERT_TRUE(got.ok());
  EXPECT_GE(got->first, 10000);
  // Fills all 55535 ports from 10000 to 65534; re-adding the port drawn above with the same
  // internal 5000 is a renewal, so it still succeeds.
  for (int p = 10000; p <= 65534; ++p) ASSERT_TRUE(t.Add(p, 5000, r.Request()).ok());
  r.requests.clear();
  EXPECT_EQ(t.Add(0, 5000, r.Request()).error(), errNoAvailableExternalPort);
  // Running out of ports is detected in the table, without asking the router.
  EXPECT_TRUE(r.requests.empty());
}

}  // namespace
}  // namespace orvane::nat
