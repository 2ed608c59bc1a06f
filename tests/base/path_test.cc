/*
 * Tests the path helpers JoinPath and IsWithin, which work only on path text and never touch the
 * filesystem.
 */
#include "base/path.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(PathTest, CleanAndJoin) {
  struct Case { std::string a, b, want; };
  // The joined result is cleaned: repeated slashes, . and trailing slashes are removed, a leading
  // slash on the second part is treated as relative, .. above the root stays at the root, and a
  // relative path may climb above its start. Joining two empty strings gives an empty string, not
  // ".".
  for (const Case& c : std::vector<Case>{
           {"/data", "node", "/data/node"},
           {"/data/", "/abs/x", "/data/abs/x"},
           {"data", "../x", "x"},
           {"data", "../../x", "../x"},
           {"/", "../../etc", "/etc"},
           {"a//b/./c/", "", "a/b/c"},
           {"", "", ""},
           {"", ".", "."},
           {"/d", "a/../..", "/"},
       }) {
    EXPECT_EQ(JoinPath(c.a, c.b), c.want) << c.a << " + " << c.b;
  }
}

// Both paths are cleaned first and compared by whole components, so /dx is not inside /d and
// /d/../e escapes it.
TEST(PathTest, Within) {
  EXPECT_TRUE(IsWithin("/d", "/d"));
  EXPECT_TRUE(IsWithin("/d", "/d/x/y"));
  EXPECT_FALSE(IsWithin("/d", "/dx"));
  EXPECT_FALSE(IsWithin("/d", "/d/../e"));
  EXPECT_TRUE(IsWithin("/", "/anything"));
  EXPECT_FALSE(IsWithin("d", "../d"));
  EXPECT_TRUE(IsWithin(".", "a/b"));
}

}  // namespace
}  // namespace orvane
