// Home-directory expansion of configured paths ("~/x", "~user/x").
//
// Reads the user database; thread-safe (reentrant look-ups only).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane::process {

// Replaces a leading "~" (the supervisor's user) or "~name" (that user) by the
// home directory and cleans the joined path; other paths come back unchanged.
// Fails when the user cannot be looked up.
Result<std::string> PathExpand(std::string_view path);

// The home directory of `user`, or of the supervisor's own user when empty.
Result<std::string> homeDirOf(const std::string& user);

}  // namespace orvane::process
