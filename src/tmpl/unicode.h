// Small Unicode helpers of the template engine: UTF-8 decoding and encoding
// with Go's rules (an invalid byte decodes as U+FFFD of width 1) and the
// character classes the language and its printing use. Letter and
// printable classes beyond Latin-1 follow the common ranges, not the full
// Unicode tables. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::tmpl::internal {

inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

struct DecodedRune {
  char32_t rune;
  size_t size;  // 0 at the end of the text
};

DecodedRune DecodeRune(std::string_view s, size_t pos);
// Appends r as UTF-8 (surrogates and values past U+10FFFF as U+FFFD).
void AppendRune(std::string* out, char32_t r);
size_t RuneCount(std::string_view s);
bool ValidUtf8(std::string_view s);

bool IsLetter(char32_t r);
bool IsDigit(char32_t r);
bool IsPrint(char32_t r);
// White space as Go's unicode.IsSpace sees it.
bool IsUnicodeSpace(char32_t r);

}  // namespace orvane::tmpl::internal
