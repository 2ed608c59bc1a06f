/*
 * Turns a "user[:group]" setting into numeric user and group ids by looking the names up with the
 * reentrant getpwnam_r and getgrnam_r calls. lookupUserIds splits the setting at the first colon
 * and resolves the user through lookupUser. When a group name follows the colon, lookupGroup's id
 * replaces the user's primary group.
 */
#include "supervisor/process/set_user_id.h"

#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace orvane::process {
namespace {

Result<UserIds> lookupUser(const std::string& name) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  int rc = 0;
  do {
    // getpwnam_r returns the error number itself rather than setting errno, so rc is passed to
    // Error::Errno; an EINTR return is simply retried.
    rc = getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found);
  } while (rc == EINTR);
  if (rc != 0) return Error::Errno("look up user '" + name + "'", rc);
  // rc 0 with a null result means the call worked but no entry has this name.
  if (found == nullptr) return Error::Msg("user: unknown user " + name);
  return UserIds{pw.pw_uid, pw.pw_gid};
}

Result<gid_t> lookupGroup(const std::string& name) {
  struct group gr {};
  struct group* found = nullptr;
  std::vector<char> buf(65536);
  int rc = 0;
  do {
    rc = getgrnam_r(name.c_str(), &gr, buf.data(), buf.size(), &found);
  } while (rc == EINTR);
  if (rc != 0) return Error::Errno("look up group '" + name + "'", rc);
  if (found == nullptr) return Error::Msg("group: unknown group " + name);
  return gr.gr_gid;
}

}  // namespace

Result<std::optional<UserIds>> lookupUserIds(std::string_view setting) {
  if (setting.empty()) return std::optional<UserIds>();
  const size_t colon = setting.find(':');
  const std::string user(setting.substr(0, colon));
  // For example, "www:staff" gives user "www" and group "staff"; "www" and "www:" both give an
  // empty group, so the user's primary gid is kept.
  const std::string group = colon == std::string_view::npos ? "" : std::string(setting.substr(colon + 1));
  Result<UserIds> ids = lookupUser(user);
  if (!ids.ok()) return ids.error();
  if (!group.empty()) {
    Result<gid_t> gid = lookupGroup(group);
    if (!gid.ok()) return gid.error();
    ids->gid = *gid;
  }
  return std::optional<UserIds>(*ids);
}

}  // namespace orvane::process
