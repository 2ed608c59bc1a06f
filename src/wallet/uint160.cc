/*
 * Implements Uint160's conversions to hex, to a byte list and to an OpenSSL integer, its stream
 * reading and writing, and its address text, which comes from EncodeAddress.
 */
#include "wallet/uint160.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "wallet/address.h"

namespace orvane::wallet {

std::vector<uint8_t> Uint160::ToArray() const { return {bytes_.begin(), bytes_.end()}; }

std::string Uint160::ToHexString() const {
  std::string out;
  out.reserve(kSize * 2);
  for (uint8_t b : bytes_) fmt::format_to(std::back_inserter(out), "{:02x}", b);
  return out;
}

int Uint160::CompareTo(const Uint160& other) const {
  for (size_t i = 0; i < kSize; ++i) {
    // The bytes are big-endian, so the first differing byte also decides the numeric order.
    if (bytes_[i] != other.bytes_[i]) return bytes_[i] > other.bytes_[i] ? 1 : -1;
  }
  return 0;
}

Uint160& Uint160::SetBytes(std::span<const uint8_t> bytes) {
  if (bytes.size() > kSize) bytes = bytes.last(kSize);
  bytes_.fill(0);
  // Right-aligned: {1,2,3} lands in bytes 17..19 with zeros before it, and an empty span gives
  // zero.
  std::copy(bytes.begin(), bytes.end(), bytes_.end() - static_cast<ptrdiff_t>(bytes.size()));
  return *this;
}

BigNum Uint160::Big() const {
  // BN_bin2bn reads the 20 bytes as a big-endian number into a new BIGNUM, which the BigNum
  // deleter frees.
  return BigNum(BN_bin2bn(bytes_.data(), static_cast<int>(kSize), nullptr));
}

Result<size_t> Uint160::Serialize(const ByteWriter& writer) const {
  Result<size_t> n = writer(bytes_);
  if (!n.ok()) return n.error();
  return *n;
}

Error Uint160::Deserialize(const ByteReader& reader) {
  std::array<uint8_t, kSize> buf{};
  Result<size_t> n = reader(buf);
  if (!n.ok()) return n.error();
  if (*n == 0) return Error();
  // buf starts zeroed, so a short read of n bytes leaves the last 20 - n bytes zero.
  bytes_ = buf;
  return Error();
}

Result<std::string> Uint160::ToAddress() const { return EncodeAddress(*this); }

Result<std::string> Uint160::MarshalJSON() const {
  Result<std::string> address = ToAddress();
  if (!address.ok()) return address.error();
  return "\"" + *address + "\"";
}

}  // namespace orvane::wallet
