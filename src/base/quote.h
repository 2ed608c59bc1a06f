// Go-style double-quoted strings: backslash escapes for quotes, backslashes
// and control characters, \x escapes for bytes that are not UTF-8, valid
// UTF-8 kept as it is. Used by the application log and by error texts that
// quote a name. Pure function: thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

std::string QuoteGo(std::string_view s);

}  // namespace orvane
