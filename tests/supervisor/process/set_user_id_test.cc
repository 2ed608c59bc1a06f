/*
 * Checks lookupUserIds, which turns a "user" or "user:group" setting into numeric ids. An empty
 * setting yields no ids at all. A bare user, or an empty group after the colon, takes the user's
 * primary group from the password database. Any name it cannot resolve makes the result fail.
 * Expected ids come from getpwnam and getgrnam on the host, so each test skips where the user
 * 'nobody' or the group 'root' is missing.
 */
#include "supervisor/process/set_user_id.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>

namespace orvane::process {
namespace {

TEST(LookupUserIds, EmptyMeansNoSwitch) {
  Result<std::optional<UserIds>> ids = lookupUserIds("");
  ASSERT_TRUE(ids.ok());
  EXPECT_FALSE(ids->has_value());
}

TEST(LookupUserIds, UserAloneTakesItsPrimaryGroup) {
  struct passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user 'nobody' on this host";
  Result<std::optional<UserIds>> ids = lookupUserIds("nobody");
  ASSERT_TRUE(ids.ok()) << ids.error().message();
  EXPECT_EQ((*ids)->uid, nobody->pw_uid);
  EXPECT_EQ((*ids)->gid, nobody->pw_gid);
}

TEST(LookupUserIds, UserAndGroup) {
  struct passwd* nobody = getpwnam("nobody");
  struct group* root = getgrnam("root");
  if (nobody == nullptr || root == nullptr) GTEST_SKIP() << "no user 'nobody' or group 'root'";
  Result<std::optional<UserIds>> ids = lookupUserIds("nobody:root");
  ASSERT_TRUE(ids.ok()) << ids.error().message();
  EXPECT_EQ((*ids)->uid, nobody->pw_uid);
  EXPECT_EQ((*ids)->gid, root->gr_gid);
  // An empty group after the colon means the primary group.
  EXPECT_EQ((*lookupUserIds("nobody:"))->gid, nobody->pw_gid);
}

TEST(LookupUserIds, UnknownNamesFail) {
  // "0" fails like an unknown name, so a number is not taken as a uid, and an empty user before
  // the colon fails even when the group exists.
  for (const char* setting : {"no_such_user_orvane", "nobody:no_such_group_orvane", "0", ":root"}) {
    EXPECT_FALSE(lookupUserIds(setting).ok()) << setting;
  }
}

}  // namespace
}  // namespace orvane::process
