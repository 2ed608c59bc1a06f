/*
 * Converts between address texts and 20-byte account hashes. Encoding lays out the prefix, the
 * hash and the first four bytes of DoubleSha256 over those 23 bytes, then writes them in Base58.
 * Decoding reverses this through Base58Decode and accepts the bytes only when IsValidHexAddr
 * confirms the length, the prefix and the checksum.
 */
#include "wallet/address.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "wallet/base58.h"
#include "wallet/sha256.h"

namespace orvane::wallet {
namespace {

constexpr size_t kChecksumBytes = 4;
// 3 prefix bytes plus 20 hash bytes, 23 in all; the checksum covers exactly these.
constexpr size_t kPayloadBytes = kAddressPrefix.size() + Uint160::kSize;

std::string LowerHex(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) fmt::format_to(std::back_inserter(out), "{:02x}", b);
  return out;
}

}  // namespace

bool IsValidHexAddr(std::span<const uint8_t> bytes) {
  // The length check comes first, so the prefix and checksum comparisons stay within the span.
  if (bytes.size() != kAddressBytes) return false;
  if (!std::equal(kAddressPrefix.begin(), kAddressPrefix.end(), bytes.begin())) return false;
  Sha256Digest sum = DoubleSha256(bytes.first(kPayloadBytes));
  return std::equal(sum.begin(), sum.begin() + kChecksumBytes, bytes.begin() + kPayloadBytes);
}

Result<Uint160> ToScriptHash(std::string_view address) {
  Result<std::vector<uint8_t>> decoded = Base58Decode(address);
  if (!decoded.ok()) return decoded.error();
  const std::vector<uint8_t>& bytes = *decoded;
  if (!IsValidHexAddr(bytes)) {
    return Error::Msg(
        fmt::format("address[{}] decode {} not a valid address", address, LowerHex(bytes)));
  }
  Uint160 hash;
  // Skips the three prefix bytes and takes the 20 hash bytes, leaving the checksum behind.
  hash.SetBytes(std::span(bytes).subspan(kAddressPrefix.size(), Uint160::kSize));
  return hash;
}

Result<std::string> EncodeAddress(const Uint160& hash) {
  std::vector<uint8_t> bytes(kAddressPrefix.begin(), kAddressPrefix.end());
  bytes.insert(bytes.end(), hash.bytes().begin(), hash.bytes().end());
  Sha256Digest sum = DoubleSha256(bytes);
  bytes.insert(bytes.end(), sum.begin(), sum.begin() + kChecksumBytes);
  std::string text = Base58Encode(bytes);
  if (text.empty()) return Error::Msg("base58 encoding produced no digits");
  return text;
}

}  // namespace orvane::wallet
