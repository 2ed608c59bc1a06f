// Uint160: a 20-byte account hash (first byte most significant) and its
// wallet address text.
//
// A plain value type; every operation is a pure function of its arguments
// (apart from the reader or writer handed to Serialize/Deserialize), so values
// may be used on any thread.
#pragma once

#include <openssl/bn.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace orvane::wallet {

// Owned OpenSSL arbitrary-precision integer.
struct BigNumFree {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};
using BigNum = std::unique_ptr<BIGNUM, BigNumFree>;

// Writes all of its bytes in one call: the count written, or the error.
using ByteWriter = std::function<Result<size_t>(std::span<const uint8_t> data)>;
// Reads at most buf.size() bytes in one call: the count read (0 at the end),
// or the error.
using ByteReader = std::function<Result<size_t>(std::span<uint8_t> buf)>;

class Uint160 {
 public:
  static constexpr size_t kSize = 20;

  // The zero value (EmptyUint160).
  constexpr Uint160() = default;
  explicit constexpr Uint160(const std::array<uint8_t, kSize>& bytes) : bytes_(bytes) {}

  const std::array<uint8_t, kSize>& bytes() const { return bytes_; }

  // A new list holding the 20 bytes in order.
  std::vector<uint8_t> ToArray() const;
  // 40 lower-case hexadecimal digits, first byte first.
  std::string ToHexString() const;
  // 1, -1 or 0 by the first differing byte.
  int CompareTo(const Uint160& other) const;
  // Sets the value from a big-endian number: a longer list contributes its
  // last 20 bytes, a shorter one fills the last bytes after zeros.
  Uint160& SetBytes(std::span<const uint8_t> bytes);
  // The value as a non-negative integer (null only when out of memory).
  BigNum Big() const;
  // Writes the 20 bytes in one write: the count, or 0 and the writer's error.
  Result<size_t> Serialize(const ByteWriter& writer) const;
  // One read of at most 20 bytes. When it yields no byte or an error, that
  // error (possibly none) is returned and the value is left unchanged;
  // otherwise the bytes read, zero-padded on the right, become the value.
  Error Deserialize(const ByteReader& reader);
  // The address text of this hash.
  Result<std::string> ToAddress() const;
  // The address text as a JSON string.
  Result<std::string> MarshalJSON() const;

  friend bool operator==(const Uint160&, const Uint160&) = default;

 private:
  std::array<uint8_t, kSize> bytes_{};
};

inline constexpr Uint160 EmptyUint160{};

}  // namespace orvane::wallet
