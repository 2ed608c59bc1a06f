// Base64 (standard alphabet, padded) for the XML-RPC <base64> type and the
// Basic authentication header. Stateless, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane::supervisor {

std::string EncodeBase64(std::string_view bytes);
// Blanks (space, tab, CR, LF) are skipped; padding is required.
Result<std::string> DecodeBase64(std::string_view text);

}  // namespace orvane::supervisor
