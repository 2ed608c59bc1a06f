/*
 * Checks ProcessGroup, which records one group per program, and two helpers on string lists.
 * Groups builds a ProcessGroup by adding each program under its group in order. The tests compare
 * two such maps with Sub, then exercise adding, moving, removing, cloning and iterating.
 */
#include "supervisor/config/process_group.h"

#include <gtest/gtest.h>

#include "supervisor/config/string_list.h"

namespace orvane::config {
namespace {

using Names = std::vector<std::string>;

ProcessGroup Groups(std::initializer_list<std::pair<std::string, Names>> groups) {
  ProcessGroup g;
  for (const auto& [group, programs] : groups) {
    for (const std::string& p : programs) g.Add(group, p);
  }
  return g;
}

// Sub compares groups against an earlier map. A group found only here is added, one found only in
// previous is removed, and one whose program set differs is changed; program order within a group
// does not matter.
TEST(ProcessGroupTest, SubReportsAddedChangedRemoved) {
  ProcessGroup previous = Groups({{"a", {"x"}}, {"b", {"y"}}});
  ProcessGroup now = Groups({{"a", {"x", "z"}}, {"d", {"w"}}});
  ProcessGroup::Changes c = now.Sub(previous);
  EXPECT_EQ(c.added, Names{"d"});
  EXPECT_EQ(c.changed, Names{"a"});
  EXPECT_EQ(c.removed, Names{"b"});

  ProcessGroup same = Groups({{"a", {"z", "x"}}, {"d", {"w"}}});
  ProcessGroup::Changes none = same.Sub(now);
  EXPECT_TRUE(none.added.empty() && none.changed.empty() && none.removed.empty());
}

TEST(ProcessGroupTest, MembershipOperations) {
  ProcessGroup g;
  EXPECT_EQ(g.GetGroup("p", "p"), "p");  // records the default
  EXPECT_TRUE(g.InGroup("p", "p"));
  g.Add("grp", "p");                      // replaces the earlier group
  EXPECT_EQ(g.GetGroup("p", "other"), "grp");
  EXPECT_FALSE(g.InGroup("p", "p"));
  g.Add("grp", "q");
  ProcessGroup copy = g.Clone();
  g.Remove("p");
  EXPECT_EQ(g.GetAllProcess("grp"), Names{"q"});
  EXPECT_EQ(copy.GetAllProcess("grp"), (Names{"p", "q"}));  // the clone is independent
  Names seen;
  // ForEachProcess visits each group and program pair, here in the order checked below.
  copy.ForEachProcess([&seen](const std::string& group, const std::string& program) {
    seen.push_back(group + "/" + program);
  });
  EXPECT_EQ(seen, (Names{"grp/p", "grp/q"}));
  // String prints each group as its name, a colon, its programs joined by commas, and a semicolon.
  EXPECT_EQ(copy.String(), "grp:p,q;");
}

TEST(StringListTest, Sub) {
  // Sub drops every occurrence of the listed strings and keeps the rest in order, duplicates
  // included.
  EXPECT_EQ(Sub({"a", "b", "a", "c"}, {"b"}), (Names{"a", "a", "c"}));
  EXPECT_EQ(Sub({}, {"b"}), Names{});
  EXPECT_EQ(Sub({"a"}, {}), Names{"a"});
}

// These cases show that order is ignored and lengths must match, but equal counts of each string
// are not required.
TEST(StringListTest, IsSameStringArray) {
  struct Case { Names a, b; bool want; };
  for (const Case& c : std::initializer_list<Case>{
           {{}, {}, true},
           {{"x", "y"}, {"y", "x"}, true},
           {{"x", "x", "y"}, {"x", "y", "y"}, true},
           {{"x"}, {"x", "x"}, false},
           {{"x", "z"}, {"x", "y"}, false}}) {
    EXPECT_EQ(IsSameStringArray(c.a, c.b), c.want) << ::testing::PrintToString(c.a) << " "
                                                    << ::testing::PrintToString(c.b);
  }
}

}  // namespace
}  // namespace orvane::config
