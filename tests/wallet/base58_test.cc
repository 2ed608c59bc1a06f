/*
 * Checks that Base58Encode writes the bytes as one big-endian number in base 58, so leading zero
 * bytes vanish and zero encodes as empty text, and that Base58Decode returns that number's minimal
 * bytes.
 */
#include "wallet/base58.h"

#include <gtest/gtest.h>

namespace orvane::wallet {
namespace {

TEST(Base58Test, EncodesTheNumber) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {{}, ""},
           {{0x00}, ""},
           {{0x39}, "z"},         // 57
           {{0x3A}, "21"},        // 58
           {{0x00, 0x3A}, "21"},  // leading zero bytes add nothing
           {{0xAB, 0xCD}, "E5J"},
       }) {
    EXPECT_EQ(Base58Encode(c.bytes), c.text);
    // Empty encodings are not decoded back here.
    if (c.text.empty()) continue;
    Result<std::vector<uint8_t>> back = Base58Decode(c.text);
    ASSERT_TRUE(back.ok());
    std::vector<uint8_t> minimal(c.bytes.begin(), c.bytes.end());
    while (!minimal.empty() && minimal.front() == 0) minimal.erase(minimal.begin());
    EXPECT_EQ(*back, minimal);
  }
}

TEST(Base58Test, DecodeOfZeroDigitsIsEmpty) {
  // Text made only of the zero digit '1' is the number zero, which decodes to no bytes.
  Result<std::vector<uint8_t>> zero = Base58Decode("111");
  ASSERT_TRUE(zero.ok());
  EXPECT_TRUE(zero->empty());
}

}  // namespace
}  // namespace orvane::wallet
