#include "wallet/base58.h"

#include <fmt/format.h>

#include <array>

namespace orvane::wallet {
namespace {

// Digit value of each byte, -1 outside the alphabet.
constexpr std::array<int8_t, 256> MakeDigitTable() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (size_t i = 0; i < kBase58Alphabet.size(); ++i) {
    table[static_cast<uint8_t>(kBase58Alphabet[i])] = static_cast<int8_t>(i);
  }
  return table;
}
constexpr std::array<int8_t, 256> kDigit = MakeDigitTable();

// The whole (UTF-8) character that starts at text[pos], as error messages
// show it; a byte that starts no valid character shows as U+FFFD.
std::string CharacterAt(std::string_view text, size_t pos) {
  const auto lead = static_cast<uint8_t>(text[pos]);
  if (lead < 0x80) return std::string(1, text[pos]);
  size_t len = lead >= 0xF0 && lead < 0xF5   ? 4
               : lead >= 0xE0                ? 3
               : lead >= 0xC2 && lead < 0xE0 ? 2
                                             : 0;
  if (len == 0 || pos + len > text.size()) return "\xEF\xBF\xBD";
  for (size_t i = 1; i < len; ++i) {
    if ((static_cast<uint8_t>(text[pos + i]) & 0xC0) != 0x80) return "\xEF\xBF\xBD";
  }
  return std::string(text.substr(pos, len));
}

}  // namespace

std::string Base58Encode(std::span<const uint8_t> bytes) {
  // Repeated division by 58 of the big-endian number held in `num`.
  std::vector<uint8_t> num(bytes.begin(), bytes.end());
  size_t start = 0;
  std::string digits;
  while (true) {
    while (start < num.size() && num[start] == 0) ++start;
    if (start == num.size()) break;
    unsigned rem = 0;
    for (size_t i = start; i < num.size(); ++i) {
      unsigned cur = rem * 256 + num[i];
      num[i] = static_cast<uint8_t>(cur / 58);
      rem = cur % 58;
    }
    digits.push_back(kBase58Alphabet[rem]);
  }
  return std::string(digits.rbegin(), digits.rend());
}

Result<std::vector<uint8_t>> Base58Decode(std::string_view text) {
  // Little-endian accumulator: num = num * 58 + digit for each character.
  std::vector<uint8_t> le;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    int digit = kDigit[static_cast<uint8_t>(text[pos])];
    if (digit < 0) {
      return Error::Msg(fmt::format("invalid character '{}' in decoding a base58 string \"{}\"",
                                    CharacterAt(text, pos), text));
    }
    unsigned carry = static_cast<unsigned>(digit);
    for (auto& b : le) {
      unsigned cur = b * 58u + carry;
      b = static_cast<uint8_t>(cur & 0xFF);
      carry = cur >> 8;
    }
    for (; carry != 0; carry >>= 8) le.push_back(static_cast<uint8_t>(carry & 0xFF));
  }
  if (text.empty()) {
    return Error::Msg(fmt::format("Base58.Decode[{}] {} NOT a decimal number", text, ""));
  }
  return std::vector<uint8_t>(le.rbegin(), le.rend());
}

}  // namespace orvane::wallet
