/*
 * Expands a leading tilde in a path using the reentrant user-database lookups getpwuid_r and
 * getpwnam_r. PathExpand takes the text between '~' and the first slash as the user name, with
 * empty meaning the current user, and joins the rest onto that user's home directory.
 */
#include "supervisor/process/path.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/path.h"

namespace orvane::process {

Result<std::string> homeDirOf(const std::string& user) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  // 16 KiB of scratch space for the entry's strings; a larger entry makes the lookup fail with
  // ERANGE.
  std::vector<char> buf(16384);
  int rc = 0;
  do {
    rc = user.empty() ? getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found)
                      : getpwnam_r(user.c_str(), &pw, buf.data(), buf.size(), &found);
  } while (rc == EINTR);
  if (rc != 0) return Error::Errno("look up user '" + user + "'", rc);
  if (found == nullptr) {
    if (user.empty()) return Error::Msg("user: unknown userid " + std::to_string(getuid()));
    return Error::Msg("user: unknown user " + user);
  }
  return std::string(pw.pw_dir);
}

Result<std::string> PathExpand(std::string_view path) {
  if (path.empty() || path[0] != '~') return std::string(path);
  const size_t slash = path.find('/');
  const std::string_view first = path.substr(0, slash);
  Result<std::string> home = homeDirOf(std::string(first.substr(1)));
  if (!home.ok()) return home.error();
  // "~name" alone becomes that home, cleaned; "~name/x" becomes the home joined with "x".
  if (slash == std::string_view::npos) return CleanPath(*home);
  return JoinPath(*home, path.substr(slash + 1));
}

}  // namespace orvane::process
