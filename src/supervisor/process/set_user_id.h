// The user and group a child runs as, from a "user" setting "name[:group]".
//
// Reads the user and group databases; thread-safe (reentrant look-ups only).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

#include "base/error.h"

namespace orvane::process {

// Numeric ids a child switches to before it runs its program.
struct UserIds {
  uid_t uid = 0;
  gid_t gid = 0;
};

// Empty setting: no switch (nullopt). Otherwise the user looked up by name and
// the named group, or the user's primary group when no group is given. A user
// or group that cannot be looked up is an error.
Result<std::optional<UserIds>> lookupUserIds(std::string_view setting);

}  // namespace orvane::process
