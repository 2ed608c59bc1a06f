#include "supervisor/config/process_sort.h"

#include <gtest/gtest.h>

namespace orvane::config {
namespace {

using Names = std::vector<std::string>;

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// Entries from (name, keys) pairs; a bare name becomes "program:" + name.
std::vector<EntryPtr> Entries(std::initializer_list<std::pair<std::string, KeyValues>> programs) {
  std::vector<EntryPtr> out;
  for (const auto& [name, kv] : programs) {
    auto e = std::make_shared<Entry>("/cfg");
    e->SetName(name.find(':') == std::string::npos ? "program:" + name : name);
    for (const auto& [k, v] : kv) e->Set(k, v);
    out.push_back(e);
  }
  return out;
}

Names Order(const std::vector<EntryPtr>& entries) {
  Names names;
  for (const EntryPtr& e : SortProgram(entries)) names.push_back(e->GetProgramName());
  return names;
}

TEST(SortProgramTest, PriorityAloneOrdersFreePrograms) {
  EXPECT_EQ(Order(Entries({{"a", {{"priority", "5"}}}, {"b", {{"priority", "1"}}}, {"d", {}}})),
            (Names{"b", "a", "d"}));
}

TEST(SortProgramTest, DependenciesComeBeforeFreePrograms) {
  EXPECT_EQ(Order(Entries({{"a", {{"depends_on", "b"}}}, {"b", {{"priority", "900"}}},
                           {"e", {{"priority", "1"}}}})),
            (Names{"b", "a", "e"}));
}

TEST(SortProgramTest, MissingDependencyIsSkipped) {
  EXPECT_EQ(Order(Entries({{"a", {{"depends_on", "x, y"}}}, {"x", {}}, {"z", {}}})),
            (Names{"x", "a", "z"}));
}

TEST(SortProgramTest, EmptyDependsOnIsAFreeProgram) {
  EXPECT_EQ(Order(Entries({{"a", {{"depends_on", " , "}, {"priority", "2"}}},
                           {"b", {{"priority", "1"}}}})),
            (Names{"b", "a"}));
}

TEST(SortProgramTest, NonProgramsAreLeftOut) {
  EXPECT_EQ(Order(Entries({{"eventlistener:ev", {}}, {"group:g", {}}, {"a", {}}})), Names{"a"});
}

TEST(SortProgramTest, ChainsAndDiamonds) {
  // d depends on b and c, both on a; each program after all it depends on.
  Names order = Order(Entries({{"d", {{"depends_on", "b,c"}}}, {"c", {{"depends_on", "a"}}},
                               {"b", {{"depends_on", "a"}}}, {"a", {}}, {"free", {}}}));
  EXPECT_EQ(order, (Names{"a", "b", "c", "d", "free"}));
}

TEST(SortProgramTest, CyclesEndDeterministically) {
  // a <-> b form a cycle that depends on x; s depends on itself; c depends on the cycle.
  std::vector<EntryPtr> entries =
      Entries({{"c", {{"depends_on", "b"}}}, {"a", {{"depends_on", "b, x"}}},
               {"b", {{"depends_on", "a"}}}, {"x", {}}, {"s", {{"depends_on", "s"}}}, {"f", {}}});
  Names order = Order(entries);
  // x goes first; then no program is free: a (one unplaced dependency, the
  // smallest name) is placed, which frees b, then c; s breaks its own loop.
  EXPECT_EQ(order, (Names{"x", "a", "b", "c", "s", "f"}));
  EXPECT_EQ(Order(entries), order);  // the same every time
}

TEST(SortProgramTest, LongChainIsOrdered) {
  std::vector<EntryPtr> entries;
  for (int i = 999; i >= 0; --i) {
    auto e = std::make_shared<Entry>("/cfg");
    e->SetName("program:p" + std::to_string(i));
    if (i > 0) e->Set("depends_on", "p" + std::to_string(i - 1));
    entries.push_back(e);
  }
  Names order = Order(entries);
  ASSERT_EQ(order.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(order[i], "p" + std::to_string(i));
}

}  // namespace
}  // namespace orvane::config
