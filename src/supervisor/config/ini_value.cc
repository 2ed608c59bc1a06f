// Processing of one INI value: comment removal, escape decoding and
// environment substitution.
#include <cstdlib>

#include "supervisor/config/ini.h"
#include "supervisor/config/value_text.h"

namespace orvane::config {
namespace {

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// The digit's value, or -1 for any character that is not hexadecimal.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUtf8(unsigned code, std::string* out) {
  // Only values up to 0xFFFF reach here, so three bytes suffice: 0xE9 becomes C3 A9 and 0x20AC
  // becomes E2 82 AC.
  if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;  // a lone surrogate is no character
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Reads the escape whose backslash is at `i`; returns the index after it.
size_t DecodeOneEscape(std::string_view v, size_t i, std::string* out) {
  if (i + 1 >= v.size()) return v.size();  // a backslash at the very end is dropped
  char next = v[i + 1];
  // Exactly three octal digits are needed: "\101" yields "A"; values up to 0777 arise and are
  // encoded as UTF-8.
  if (i + 3 < v.size() && IsOctal(next) && IsOctal(v[i + 2]) && IsOctal(v[i + 3])) {
    AppendUtf8(static_cast<unsigned>((next - '0') * 64 + (v[i + 2] - '0') * 8 + (v[i + 3] - '0')),
               out);
    return i + 4;
  }
  // Four hex digits are needed; with fewer, or a non-hex one, the switch below keeps a plain "x"
  // and the digits stay as text.
  if (next == 'x' && i + 5 < v.size()) {
    unsigned code = 0;
    bool hex = true;
    for (size_t k = i + 2; k < i + 6; ++k) {
      int d = HexDigit(v[k]);
      if (d < 0) hex = false;
      code = code * 16 + static_cast<unsigned>(d < 0 ? 0 : d);
    }
    if (hex) {
      AppendUtf8(code, out);
      return i + 6;
    }
  }
  switch (next) {
    case '0': out->push_back('\0'); break;
    case 'a': out->push_back('\a'); break;
    case 'b': out->push_back('\b'); break;
    case 'f': out->push_back('\f'); break;
    case 'n': out->push_back('\n'); break;
    case 'r': out->push_back('\r'); break;
    case 't': out->push_back('\t'); break;
    case 'v': out->push_back('\v'); break;
    default: out->push_back(next); break;  // also \x without four hex digits: "x"
  }
  return i + 2;
}

}  // namespace

std::string RemoveInlineComment(std::string_view value) {
  // A backslash skips the following character, so "\#" never starts a comment; the escape itself
  // is decoded later by DecodeEscapes.
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\') {
      ++i;
    } else if ((c == '#' || c == ';') && i > 0 && IsSpace(value[i - 1])) {
      return std::string(TrimSpace(value.substr(0, i)));
    }
  }
  return std::string(value);
}

std::string DecodeEscapes(std::string_view value) {
  // Text without any backslash is returned as it is, without a character walk.
  if (value.find('\\') == std::string_view::npos) return std::string(value);
  std::string out;
  out.reserve(value.size());
  size_t i = 0;
  while (i < value.size()) {
    if (value[i] == '\\') {
      i = DecodeOneEscape(value, i, &out);
    } else {
      out.push_back(value[i++]);
    }
  }
  return out;
}

std::string SubstituteEnvironment(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  size_t i = 0;
  while (i < value.size()) {
    char c = value[i];
    // Keeps an escaped "$" from starting a reference: "\${X}" is copied unchanged.
    if (c == '\\') {
      out.append(value.substr(i, 2));  // the backslash and the character after it, unchanged
      i += 2;
      continue;
    }
    if (c != '$' || i + 1 >= value.size() || value[i + 1] != '{') {
      out.push_back(c);
      ++i;
      continue;
    }
    size_t close = value.find('}', i + 2);
    if (close == std::string_view::npos) break;  // "${" without "}" drops the rest
    std::string_view inner = value.substr(i + 2, close - i - 2);
    size_t colon = inner.find(':');
    // The name ends at the first colon; "${HOME:-/root}" with HOME unset gives "/root", and
    // ":text" works the same way. A set but empty variable still wins over the fallback.
    std::string name(inner.substr(0, colon));
    // getenv reads a C string, so a name holding a NUL byte is treated as unset.
    const char* set = name.find('\0') == std::string::npos ? std::getenv(name.c_str()) : nullptr;
    if (set != nullptr) {
      out += set;
    } else if (colon != std::string_view::npos) {
      std::string_view fallback = inner.substr(colon + 1);
      if (fallback.starts_with('-')) fallback.remove_prefix(1);
      out.append(fallback);
    }
    i = close + 1;
  }
  return out;
}

}  // namespace orvane::config
