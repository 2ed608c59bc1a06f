// Splitting a program's command line into the argument vector of its child.
//
// Tokens are separated by ASCII white space; quotes group blanks, backslashes
// make the next character ordinary and stay in the token. Nothing is
// unescaped. Pure functions, thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvane::process {

// The arguments of `command`; fails with "no command from empty string" when
// the text holds no token.
Result<std::vector<std::string>> parseCommand(std::string_view command);

}  // namespace orvane::process
