/*
 * Checks that PathExpand replaces a leading ~ or ~name with that user's home from the password
 * database and normalizes the result. Other paths must come back unchanged.
 */
#include "supervisor/process/path.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

namespace orvane::process {
namespace {

std::string homeOfUid(uid_t uid) {
  struct passwd* pw = getpwuid(uid);
  return pw ? pw->pw_dir : "";
}

TEST(PathExpand, TildeIsTheSupervisorUsersHome) {
  const std::string home = homeOfUid(getuid());
  ASSERT_FALSE(home.empty());
  EXPECT_EQ(*PathExpand("~/logs/x.log"), home + "/logs/x.log");
  EXPECT_EQ(*PathExpand("~"), home);
  // The doubled slash and a/.. collapse, giving home/b.
  EXPECT_EQ(*PathExpand("~//a/../b"), home + "/b");
}

TEST(PathExpand, TildeNameIsThatUsersHome) {
  struct passwd* root = getpwnam("root");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(*PathExpand("~root/x"), std::string(root->pw_dir) + "/x");
}

TEST(PathExpand, OtherPathsUnchanged) {
  // A tilde only counts at the start. Other paths, including relative ones with .., are returned
  // as given, not normalized.
  for (const char* p : {"/var/log/a.log", "rel/../x", "", "a/~b", "/dev/stdout"}) {
    EXPECT_EQ(*PathExpand(p), p);
  }
}

TEST(PathExpand, UnknownUserFails) {
  // The error text must name the unknown user.
  Result<std::string> r = PathExpand("~no_such_user_orvane/x");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("no_such_user_orvane"), std::string::npos);
}

}  // namespace
}  // namespace orvane::process
