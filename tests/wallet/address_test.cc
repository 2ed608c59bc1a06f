/*
 * Tests conversions between a 20-byte script hash and its base58 address text. ToAddress and
 * ToScriptHash must round-trip fixed and generated hashes, and ToScriptHash's failure messages are
 * checked word for word. An address decodes to 27 bytes: the prefix 3a5c17, the hash and four
 * check bytes, which IsValidHexAddr verifies together with the length.
 */
#include "wallet/address.h"

#include <gtest/gtest.h>

#include <numeric>

namespace orvane::wallet {
namespace {

// Hash 01 02 ... 14 and its address (checked against an independent encoder).
const char kSeqAddress[] = "8tUsLL99HbRhgmpb5vmxeun1Zxe1VAhjtNvgE";

// Bytes 1 through 20, the hash whose address is kSeqAddress.
Uint160 SeqHash() {
  std::array<uint8_t, 20> b{};
  std::iota(b.begin(), b.end(), 1);
  return Uint160(b);
}

Uint160 Filled(uint8_t v) {
  std::array<uint8_t, 20> b{};
  b.fill(v);
  return Uint160(b);
}

TEST(AddressTest, KnownAddressesRoundTrip) {
  struct Case {
    Uint160 hash;
    std::string address;
  };
  // Each address must be produced exactly from its hash and must decode back to the same hash.
  for (const Case& c : std::vector<Case>{
           {EmptyUint160, "8tUsLEp4KB4KDsCseFFhN5E4npGv7WuY9PEhV"},
           {SeqHash(), kSeqAddress},
           {Filled(0xFF), "8tUsjaR3RUM2QL5h5PLinQYYv64Ycmr9GBY8o"},
       }) {
    Result<std::string> text = c.hash.ToAddress();
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, c.address);
    Result<Uint160> back = ToScriptHash(*text);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, c.hash);
  }
}

TEST(AddressTest, RoundTripOfManyHashes) {
  std::array<uint8_t, 20> b{};
  for (int round = 0; round < 200; ++round) {
    for (size_t i = 0; i < b.size(); ++i)
      b[i] = static_cast<uint8_t>(round * 31 + i * 7 + (round >> i % 8));
    Uint160 hash(b);
    Result<Uint160> back = ToScriptHash(*hash.ToAddress());
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, hash);
  }
}

TEST(AddressTest, LeadingOnesAddNothing) {
  // '1' is base58's zero digit and the decoder drops leading zeros, so prefixed text decodes to
  // the same hash.
  for (const std::string prefix : {"1", "111"}) {
    Result<Uint160> hash = ToScriptHash(prefix + kSeqAddress);
    ASSERT_TRUE(hash.ok()) << hash.error().message();
    EXPECT_EQ(*hash, SeqHash());
  }
}

TEST(AddressTest, FailuresCarryTheirExactText) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string seq = kSeqAddress;
  // Errors come from two stages. The base58 decoder rejects empty text, or names the first
  // character outside its alphabet and quotes a multi-byte character whole. The address check
  // prints the decoded bytes in hex; "2" decodes to the single byte 01 and "1" to none.
  for (const Case& c : std::vector<Case>{
           {"", "Base58.Decode[]  NOT a decimal number"},
           {"0" + seq, "invalid character '0' in decoding a base58 string \"0" + seq + "\""},
           {seq + "O", "invalid character 'O' in decoding a base58 string \"" + seq + "O\""},
           {"8tUsI", "invalid character 'I' in decoding a base58 string \"8tUsI\""},
           {"8tUsl", "invalid character 'l' in decoding a base58 string \"8tUsl\""},
           {"8t Us", "invalid character ' ' in decoding a base58 string \"8t Us\""},
           {"8t\xC3\xA9Us",
            "invalid character '\xC3\xA9' in decoding a base58 string \"8t\xC3\xA9Us\""},
           // One digit changed: the checksum fails.
           {"8tUsLL99HbRhgmpb5vmxeun1Zxe1VAhjtNvgF",
            "address[8tUsLL99HbRhgmpb5vmxeun1Zxe1VAhjtNvgF] decode "
            "3a5c170102030405060708090a0b0c0d0e0f1011121314325cad90 not a valid address"},
           // Wrong prefix (3a5c18) with a correct checksum.
           {"8tUsjfk8PtiQsEhQX4rz5F6VhERdzReSu1xR9",
            "address[8tUsjfk8PtiQsEhQX4rz5F6VhERdzReSu1xR9] decode "
            "3a5c180102030405060708090a0b0c0d0e0f101112131429a16854 not a valid address"},
           // 26 bytes with a correct prefix and checksum.
           {"2neacC8jfCRdQWe4eNFGL1dUmdAkA6v86q8t",
            "address[2neacC8jfCRdQWe4eNFGL1dUmdAkA6v86q8t] decode "
            "3a5c170102030405060708090a0b0c0d0e0f10111213e68be3a1 not a valid address"},
           {"2", "address[2] decode 01 not a valid address"},
           {"1", "address[1] decode  not a valid address"},
           {seq + seq, ""},  // far too long: checked below by prefix only
       }) {
    Result<Uint160> hash = ToScriptHash(c.text);
    ASSERT_FALSE(hash.ok()) << c.text;
    if (c.error.empty()) {
      EXPECT_EQ(hash.error().message().rfind("address[" + c.text + "] decode ", 0), 0u);
    } else {
      EXPECT_EQ(hash.error().message(), c.error);
    }
  }
}

TEST(AddressTest, IsValidHexAddrChecksEveryPart) {
  std::vector<uint8_t> good = {0x3a, 0x5c, 0x17, 1,  2,  3,  4,  5,  6,  7,    8,    9,    10,  11,
                               12,   13,   14,   15, 16, 17, 18, 19, 20, 0x32, 0x5c, 0xad, 0x8f};
  // The 27 bytes kSeqAddress decodes to: prefix, hash 1 to 20, then four check bytes.
  EXPECT_TRUE(IsValidHexAddr(good));
  std::vector<uint8_t> bad_sum = good;
  bad_sum.back() ^= 1;
  EXPECT_FALSE(IsValidHexAddr(bad_sum));
  std::vector<uint8_t> bad_prefix = good;
  bad_prefix[0] = 0x3b;
  EXPECT_FALSE(IsValidHexAddr(bad_prefix));
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  EXPECT_FALSE(IsValidHexAddr(longer));
  // Each variant breaks one part: a flipped check bit, another prefix byte, one byte too many, one
  // too few, and no bytes at all.
  EXPECT_FALSE(IsValidHexAddr(std::span(good).first(26)));
  EXPECT_FALSE(IsValidHexAddr({}));
}

}  // namespace
}  // namespace orvane::wallet
