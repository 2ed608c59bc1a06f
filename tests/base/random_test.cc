/*
 * Tests the random helpers. SeedRandom makes the shared generator repeat the same sequence,
 * RandomFloat64 stays in [0, 1), Shuffle only reorders elements, and RandomIntn stays below its
 * bound.
 */
#include "base/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace orvane {
namespace {

TEST(RandomTest, DoublesStayInTheUnitInterval) {
  SeedRandom(1);
  double lo = 1, hi = 0;
  for (int i = 0; i < 10000; ++i) {
    double v = RandomFloat64();
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // Over 10000 draws the extremes should come close to both ends, so this catches output squeezed
  // into part of the interval.
  EXPECT_LT(lo, 0.01);  // spread over the interval, not stuck in a corner
  EXPECT_GT(hi, 0.99);
}

TEST(RandomTest, SameSeedSameSequence) {
  SeedRandom(42);
  std::vector<double> a = {RandomFloat64(), RandomFloat64(), RandomFloat64()};
  SeedRandom(42);
  std::vector<double> b = {RandomFloat64(), RandomFloat64(), RandomFloat64()};
  EXPECT_EQ(a, b);
}

// With three elements there are six orders; 600 shuffles should reach all of them, and every
// result is checked to hold the same elements.
TEST(RandomTest, ShuffleIsAPermutationReachingEveryOrder) {
  SeedRandom(7);
  std::set<std::vector<int>> seen;
  for (int i = 0; i < 600; ++i) {
    std::vector<int> v = {1, 2, 3};
    Shuffle(&v);
    std::vector<int> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, (std::vector<int>{1, 2, 3}));
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 6u);
  std::vector<int> empty;
  Shuffle(&empty);
  EXPECT_TRUE(empty.empty());
}

// Unseeded, so it depends only on the bound: all five values from 0 to 4 should appear within 1000
// draws.
TEST(RandomTest, IntnStaysBelowTheBound) {
  std::set<uint64_t> seen;
  for (int i = 0; i < 1000; ++i) {
    uint64_t v = RandomIntn(5);
    ASSERT_LT(v, 5u);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 5u);
}

}  // namespace
}  // namespace orvane
