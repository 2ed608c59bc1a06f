/*
 * Tests Uint160, a 20-byte value. Its hex and array forms keep byte order, CompareTo ranks by the
 * first differing byte, and SetBytes reads a big-endian number into the low bytes. Big gives an
 * unsigned OpenSSL BIGNUM. Serialize and Deserialize move the bytes through writer and reader
 * callbacks, and MarshalJSON gives quoted address text.
 */
#include "wallet/uint160.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <numeric>

namespace orvane::wallet {
namespace {

Uint160 Seq() {
  std::array<uint8_t, 20> b{};
  std::iota(b.begin(), b.end(), 1);
  return Uint160(b);
}

Uint160 WithLast(uint8_t last) {
  std::array<uint8_t, 20> b{};
  b[19] = last;
  return Uint160(b);
}

TEST(Uint160Test, ArrayAndHex) {
  EXPECT_EQ(Seq().ToHexString(), "0102030405060708090a0b0c0d0e0f1011121314");
  EXPECT_EQ(EmptyUint160.ToHexString(), std::string(40, '0'));
  std::vector<uint8_t> arr = Seq().ToArray();
  ASSERT_EQ(arr.size(), 20u);
  EXPECT_EQ(arr.front(), 1);
  EXPECT_EQ(arr.back(), 20);
}

TEST(Uint160Test, CompareToByFirstDifferingByte) {
  std::array<uint8_t, 20> high{};
  high[0] = 1;
  struct Case {
    Uint160 a, b;
    int want;
  };
  for (const Case& c : std::vector<Case>{
           {WithLast(2), WithLast(1), 1},
           {WithLast(1), WithLast(2), -1},
           {WithLast(7), WithLast(7), 0},
           {Uint160(high), WithLast(0xFF), 1},  // the first byte outweighs the last
           {WithLast(0xFF), Uint160(high), -1},
       }) {
    EXPECT_EQ(c.a.CompareTo(c.b), c.want) << c.a.ToHexString() << " vs " << c.b.ToHexString();
  }
}

TEST(Uint160Test, SetBytesReadsABigEndianNumber) {
  std::vector<uint8_t> longer(25);
  std::iota(longer.begin(), longer.end(), 1);  // 1..25: keeps 6..25
  Uint160 v = Seq();
  // Longer input keeps its last 20 bytes; shorter input is right-aligned with zero bytes before
  // it.
  EXPECT_EQ(v.SetBytes(longer).ToHexString(), "060708090a0b0c0d0e0f10111213141516171819");
  std::vector<uint8_t> shorter = {0xa1, 0xa2, 0xa3, 0xa4, 0xa5};
  EXPECT_EQ(v.SetBytes(shorter).ToHexString(), std::string(30, '0') + "a1a2a3a4a5");
  EXPECT_EQ(v.SetBytes({}), EmptyUint160);
}

TEST(Uint160Test, BigIsTheUnsignedValue) {
  BigNum big = WithLast(0xFF).Big();
  ASSERT_TRUE(big);
  // BN_bn2dec allocates the decimal text, which is freed with OPENSSL_free.
  char* dec = BN_bn2dec(big.get());
  EXPECT_STREQ(dec, "255");
  OPENSSL_free(dec);
  std::array<uint8_t, 20> top{};
  top[0] = 0x80;
  BigNum high = Uint160(top).Big();
  // With the top bit set the number uses all 160 bits yet stays positive, so the bytes are not
  // read as two's complement.
  EXPECT_EQ(BN_num_bits(high.get()), 160);
  EXPECT_FALSE(BN_is_negative(high.get()));
}

TEST(Uint160Test, SerializeWritesTwentyBytesOnce) {
  std::string sink;
  int calls = 0;
  // The writer gets all 20 bytes in one call, and its returned count is passed back.
  Result<size_t> n = Seq().Serialize([&](std::span<const uint8_t> d) -> Result<size_t> {
    ++calls;
    sink.append(d.begin(), d.end());
    return d.size();
  });
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 20u);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sink.size(), 20u);
  EXPECT_EQ(sink[0], 1);
  Result<size_t> failed = Seq().Serialize(
      [](std::span<const uint8_t>) -> Result<size_t> { return Error::Msg("disk full"); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "disk full");
}

TEST(Uint160Test, DeserializeOneRead) {
  // The reader copies at most one buffer's worth from data on every call.
  auto reader_of = [](std::vector<uint8_t> data) {
    return [data](std::span<uint8_t> buf) -> Result<size_t> {
      size_t n = std::min(buf.size(), data.size());
      std::copy_n(data.begin(), n, buf.begin());
      return n;
    };
  };
  // Deserialize reads once. The cases cover an empty read, a failing read, a 2-byte read and a
  // 30-byte read, where only the first 20 bytes are used.
  Uint160 v = Seq();
  EXPECT_TRUE(v.Deserialize(reader_of({})).ok());
  EXPECT_EQ(v, Seq()) << "no byte read leaves the value";
  Error e = v.Deserialize([](std::span<uint8_t>) -> Result<size_t> { return Error::Msg("EOF"); });
  EXPECT_EQ(e.message(), "EOF");
  EXPECT_EQ(v, Seq());
  EXPECT_TRUE(v.Deserialize(reader_of({0xAB, 0xCD})).ok());
  EXPECT_EQ(v.ToHexString(), "abcd" + std::string(36, '0'))
      << "short read is zero-padded on the right";
  std::vector<uint8_t> many(30, 0x11);
  EXPECT_TRUE(v.Deserialize(reader_of(many)).ok());
  EXPECT_EQ(v.ToHexString(), std::string(40, '1'));
}

TEST(Uint160Test, MarshalJSONQuotesTheAddress) {
  Result<std::string> json = Seq().MarshalJSON();
  ASSERT_TRUE(json.ok());
  // The JSON form is the hash's address text in quotes, the same text as kSeqAddress in the
  // address tests.
  EXPECT_EQ(*json, "\"8tUsLL99HbRhgmpb5vmxeun1Zxe1VAhjtNvgE\"");
}

}  // namespace
}  // namespace orvane::wallet
