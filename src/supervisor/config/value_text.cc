/*
 * Reads configuration value texts: integers are built digit by digit with an overflow guard,
 * booleans match a fixed word list, and trimming returns slices of the caller's text.
 */
#include "supervisor/config/value_text.h"

#include <limits>

namespace orvane::config {

std::optional<int64_t> ParseInt(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate as a negative number so the most negative value fits.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    // (kMin + digit) / 10 truncates toward zero, so after value -922337203685477580 digit 8 passes
    // and lands exactly on kMin, while digit 9 is rejected.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // kMin has no positive counterpart, so "9223372036854775808" fails here while
    // "-9223372036854775808" is accepted.
    if (value == kMin) return std::nullopt;
    value = -value;
  }
  return value;
}

std::optional<bool> ParseBool(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" ||
      text == "True") {
    return true;
  }
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" ||
      text == "False") {
    return false;
  }
  return std::nullopt;
}

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  return TrimRightSpace(text);
}

std::string_view TrimRightSpace(std::string_view text) {
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string> SplitString(std::string_view text, std::string_view sep) {
  std::vector<std::string> out;
  if (sep.empty()) {
    // With an empty separator "ab" gives "a" and "b", and an empty text gives no items at all.
    for (char c : text) out.emplace_back(1, c);
    return out;
  }
  size_t start = 0;
  while (true) {
    size_t pos = text.find(sep, start);
    if (pos == std::string_view::npos) break;
    out.emplace_back(text.substr(start, pos - start));
    start = pos + sep.size();
  }
  // The piece after the last separator is always added: "a,,b," split at "," gives a, empty, b,
  // empty, and an empty text gives one empty item.
  out.emplace_back(text.substr(start));
  return out;
}

std::vector<std::string> SplitFields(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsSpace(text[i])) ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

}  // namespace orvane::config
