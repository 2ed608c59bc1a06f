// Wallet address texts: the Base58 form of prefix, account hash and checksum.
//
// ToScriptHash checks and converts a text to its account hash; EncodeAddress
// is the reverse (Uint160::ToAddress). Pure functions, safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "wallet/uint160.h"

namespace orvane::wallet {

// The fixed first three bytes of every address.
inline constexpr std::array<uint8_t, 3> kAddressPrefix = {0x3A, 0x5C, 0x17};
// Prefix, hash and four checksum bytes.
inline constexpr size_t kAddressBytes = 27;

// The account hash of an address text, after the full check. Errors:
// an invalid character, an empty text, or decoded bytes that are not an
// address.
Result<Uint160> ToScriptHash(std::string_view address);

// The address text of `hash`.
Result<std::string> EncodeAddress(const Uint160& hash);

// True for exactly 27 bytes that start with the prefix and end with the
// first four bytes of the double SHA-256 of the first 23.
bool IsValidHexAddr(std::span<const uint8_t> bytes);

}  // namespace orvane::wallet
