// Quoting as Go's strconv does it.
#include "tmpl/go_format.h"
#include "tmpl/unicode.h"

namespace orvane::tmpl::internal {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

void AppendEscapedRune(std::string* out, char32_t r, char quote, bool ascii_only) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out->push_back('\\');
    out->push_back(static_cast<char>(r));
    return;
  }
  if (ascii_only) {
    if (r < 0x80 && IsPrint(r)) {
      out->push_back(static_cast<char>(r));
      return;
    }
  } else if (IsPrint(r)) {
    AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a': out->append("\\a"); return;
    case '\b': out->append("\\b"); return;
    case '\f': out->append("\\f"); return;
    case '\n': out->append("\\n"); return;
    case '\r': out->append("\\r"); return;
    case '\t': out->append("\\t"); return;
    case '\v': out->append("\\v"); return;
    default: break;
  }
  if (r < ' ' || r == 0x7F) {
    out->append("\\x");
    out->push_back(kLowerHex[(r >> 4) & 0xF]);
    out->push_back(kLowerHex[r & 0xF]);
    return;
  }
  // Values above kMaxRune and surrogates are written as the escape of kRuneError.
  if (r > kMaxRune || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x10000) {
    out->append("\\u");
    for (int s = 12; s >= 0; s -= 4) out->push_back(kLowerHex[(r >> s) & 0xF]);
  } else {
    out->append("\\U");
    for (int s = 28; s >= 0; s -= 4) out->push_back(kLowerHex[(r >> s) & 0xF]);
  }
}

}  // namespace

void AppendQuoted(std::string* out, std::string_view s, bool ascii_only) {
  out->push_back('"');
  for (size_t i = 0; i < s.size();) {
    DecodedRune d = DecodeRune(s, i);
    // A single invalid byte is written as \x followed by that byte, so 0xFF gives \xff, rather
    // than the escape of kRuneError.
    if (d.size == 1 && d.rune == kRuneError) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      out->append("\\x");
      out->push_back(kLowerHex[c >> 4]);
      out->push_back(kLowerHex[c & 0xF]);
    } else {
      AppendEscapedRune(out, d.rune, '"', ascii_only);
    }
    i += d.size;
  }
  out->push_back('"');
}

void AppendQuotedRune(std::string* out, char32_t r, bool ascii_only) {
  if (r > kMaxRune || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  out->push_back('\'');
  AppendEscapedRune(out, r, '\'', ascii_only);
  out->push_back('\'');
}

// Reports whether s can be written as a backquoted literal. Invalid UTF-8, U+FEFF, control
// characters other than tab, DEL, and the backquote itself all make the answer false.
bool CanBackquote(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    DecodedRune d = DecodeRune(s, i);
    i += d.size;
    if (d.size > 1) {
      if (d.rune == 0xFEFF) return false;
      continue;
    }
    if (d.rune == kRuneError) return false;
    if ((d.rune < ' ' && d.rune != '\t') || d.rune == '`' || d.rune == 0x7F) return false;
  }
  return true;
}

}  // namespace orvane::tmpl::internal
