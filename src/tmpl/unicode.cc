/*
 * Decodes and encodes UTF-8 one code point at a time and sorts code points into the classes the
 * template engine needs. DecodeRune is the only decoder: RuneCount and ValidUtf8 both walk a text
 * by the widths it returns. An invalid byte always comes back as U+FFFD with width 1, so every
 * walk advances and ends. AppendRune is the encoder and replaces values that UTF-8 cannot carry.
 * IsLetter and IsPrint both use IsNonGraphic's exclusion list, so a range added there changes
 * both.
 */
#include "tmpl/unicode.h"

namespace orvane::tmpl::internal {

DecodedRune DecodeRune(std::string_view s, size_t pos) {
  // Width 0 at or past the end, matching DecodedRune's end marker.
  if (pos >= s.size()) return {0, 0};
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  unsigned char c0 = b(0);
  if (c0 < 0x80) return {c0, 1};
  size_t left = s.size() - pos;
  // cont checks the bound first, so a sequence cut off by the end of the text fails instead of
  // reading past it; a trailing E2 82, for example, gives U+FFFD of width 1.
  auto cont = [&](size_t i) { return i < left && (b(i) & 0xC0) == 0x80; };
  // C0 and C1 are left out because they could only start overlong two-byte forms of ASCII.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (cont(1)) return {static_cast<char32_t>((c0 & 0x1F) << 6 | (b(1) & 0x3F)), 2};
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    if (cont(1) && cont(2)) {
      char32_t r = (c0 & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
      // Values below U+0800 are overlong and U+D800..U+DFFF are surrogates; both fall through to
      // the error.
      if (r >= 0x800 && (r < 0xD800 || r > 0xDFFF)) return {r, 3};
    }
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    if (cont(1) && cont(2) && cont(3)) {
      char32_t r = (c0 & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
      // An F4 lead can still assemble past U+10FFFF (F4 90 80 80 gives 0x110000), so the range is
      // checked after assembly.
      if (r >= 0x10000 && r <= kMaxRune) return {r, 4};
    }
  }
  // Only one byte is consumed, so the next call starts again on the following byte.
  return {kRuneError, 1};
}

void AppendRune(std::string* out, char32_t r) {
  if (r > kMaxRune || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out->push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    // Example: U+00E9 gives 0xC0|3 = C3, then 0x80|0x29 = A9.
    out->push_back(static_cast<char>(0xC0 | (r >> 6)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (r >> 12)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (r >> 18)));
    out->push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  // Each invalid byte counts as one rune; the width is never 0 here because i < s.size().
  for (size_t i = 0; i < s.size(); i += DecodeRune(s, i).size) ++n;
  return n;
}

bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    DecodedRune d = DecodeRune(s, i);
    // Width 1 marks a decoding error; a genuine U+FFFD in the text is three bytes (EF BF BD) and
    // passes.
    if (d.rune == kRuneError && d.size == 1) return false;
    i += d.size;
  }
  return true;
}

namespace {

// Code points that are neither letters, marks, numbers, punctuation nor
// symbols (controls, format characters, separators, private use).
bool IsNonGraphic(char32_t r) {
  if (r < 0x20 || (r >= 0x7F && r <= 0xA0) || r == 0xAD) return true;
  if (r == 0x061C || r == 0x180E || r == 0x1680) return true;
  if (r >= 0x2000 && r <= 0x200F) return true;
  if (r >= 0x2028 && r <= 0x202F) return true;
  if (r >= 0x205F && r <= 0x206F) return true;
  if (r == 0x3000 || r == 0xFEFF) return true;
  if (r >= 0xD800 && r <= 0xF8FF) return true;  // surrogates, private use
  if (r >= 0xFFF0 && r <= 0xFFFB) return true;
  if (r == 0xFFFE || r == 0xFFFF) return true;
  if (r >= 0xE0000 && r <= 0xE007F) return true;
  if (r >= 0xF0000) return true;
  return false;
}

}  // namespace

bool IsDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return (r >= 0x660 && r <= 0x669) || (r >= 0x6F0 && r <= 0x6F9) || (r >= 0x966 && r <= 0x96F) ||
         (r >= 0xFF10 && r <= 0xFF19);
}

bool IsLetter(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
  // Below U+00C0, only these three code points count as letters.
  if (r < 0xC0) return r == 0xAA || r == 0xB5 || r == 0xBA;
  if (r == 0xD7 || r == 0xF7) return false;
  if (IsNonGraphic(r)) return false;
  if (r >= 0x2000 && r <= 0x2BFF) return false;  // punctuation, symbols, arrows
  if (r >= 0x3000 && r <= 0x303F) return false;  // CJK punctuation
  if (r >= 0xFF00 && r <= 0xFF20) return false;  // full-width punctuation
  if (r >= 0x1F000 && r <= 0x1FAFF) return false;  // emoji and pictographs
  if (r >= 0x300 && r <= 0x36F) return false;    // combining marks
  // Anything that survives the exclusions is a letter unless it is one of the listed digits, so
  // symbols outside these ranges also pass.
  return !IsDigit(r);
}

bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  // ASCII space is printable here, while U+00A0, U+3000 and the other spaces listed in
  // IsNonGraphic are not.
  return r <= kMaxRune && !IsNonGraphic(r);
}

bool IsUnicodeSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      // U+2000..U+200A form one range; U+200B and later in that block are not spaces.
      return r >= 0x2000 && r <= 0x200A;
  }
}

}  // namespace orvane::tmpl::internal
