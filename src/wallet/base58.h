// Base58 text with the Bitcoin alphabet, read as one big-endian number.
//
// Base58Encode writes a byte string (a big-endian unsigned number) as Base58
// digits, most significant first; Base58Decode reads such a text back into the
// number's minimal big-endian bytes. Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvane::wallet {

inline constexpr std::string_view kBase58Alphabet =
    "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// The number held by `bytes` in Base58. Leading zero bytes add nothing to the
// number, so they do not appear; zero is the empty text.
std::string Base58Encode(std::span<const uint8_t> bytes);

// The number written by `text` as minimal big-endian bytes (zero gives no
// bytes). Leading "1" digits add nothing. Fails on a character outside the
// alphabet and on an empty text.
Result<std::vector<uint8_t>> Base58Decode(std::string_view text);

}  // namespace orvane::wallet
