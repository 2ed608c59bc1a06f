/*
 * Converts the text of template literals into values using Go syntax: integers with base prefixes
 * and underscores, decimal and hex floats, complex and imaginary numbers, character constants and
 * quoted strings. ParseNumberLiteral tries each form in turn and records, in a NumberLiteral,
 * every integer, unsigned and float view that holds exactly. UnquoteChar decodes one possibly
 * escaped character and serves both Unquote and character constants. Every parser reports bad
 * input by returning false.
 */
#include "tmpl/literal.h"

#include <cmath>
#include <cstdlib>

#include "tmpl/unicode.h"

namespace orvane::tmpl::internal {
namespace {

// Setting bit 0x20 lowercases ASCII letters. It is used only to compare against lowercase letters.
char Lower(char c) { return static_cast<char>(c | 0x20); }

// Underscores may stand only between digits, or between a base prefix and a digit.
bool UnderscoreOk(std::string_view s) {
  // saw holds the class of the previous character: '^' at the start, '0' for a digit or base
  // prefix, '_' for an underscore, and '!' for anything else. So "1__0" fails at the second
  // underscore, while "0x_1" passes.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    // An underscore before a non-digit, as in "1_.5", is rejected.
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  char l = Lower(c);
  if (l >= 'a' && l <= 'z') return l - 'a' + 10;
  // 99 exceeds every base, so the d >= base checks reject any non-digit.
  return 99;
}

}  // namespace

// The base comes from the prefix, and a leading "0" with no letter means octal: "0755" is 493 and
// "09" fails. Underscores are skipped in the digit loop and then checked against the whole text. A
// sign is not accepted.
bool ParseGoUint(std::string_view s, uint64_t* out, bool* range_error) {
  *range_error = false;
  if (s.empty()) return false;
  std::string_view s0 = s;
  int base = 10;
  if (s[0] == '0') {
    // The size check sends "0x" alone down the octal path, where "x" fails.
    if (s.size() >= 3 && Lower(s[1]) == 'b') {
      base = 2, s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
      base = 8, s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
      base = 16, s.remove_prefix(2);
    } else {
      base = 8, s.remove_prefix(1);
    }
  }
  uint64_t n = 0;
  bool underscores = false;
  for (char c : s) {
    if (c == '_') {
      underscores = true;
      continue;
    }
    int d = DigitValue(c);
    if (d >= base) return false;
    // This checks that n*base+d fits before computing it; on overflow it sets *range_error.
    if (n > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      *range_error = true;
      return false;
    }
    n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (underscores && !UnderscoreOk(s0)) return false;
  *out = n;
  return true;
}

// Strips one sign and parses the magnitude. The negative side allows one more than INT64_MAX, and
// the negation is done in unsigned arithmetic so that the minimum value converts exactly.
bool ParseGoInt(std::string_view s, int64_t* out) {
  if (s.empty()) return false;
  bool neg = false;
  std::string_view body = s;
  if (body[0] == '+' || body[0] == '-') {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  uint64_t u = 0;
  bool range = false;
  if (!ParseGoUint(body, &u, &range)) return false;
  if (!neg && u > static_cast<uint64_t>(INT64_MAX)) return false;
  if (neg && u > static_cast<uint64_t>(INT64_MAX) + 1) return false;
  *out = neg ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
  return true;
}

// Checks the shape by hand while building an underscore-free copy for strtod: mantissa digits with
// at most one dot, then an exponent ("e" for decimal, "p" for hex) that must have digits. A hex
// float must have an exponent, and an infinite result such as "1e400" fails.
bool ParseGoFloat(std::string_view s, double* out) {
  std::string clean;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) clean.push_back(s[i++]);
  bool hex = false;
  if (i + 1 < s.size() && s[i] == '0' && Lower(s[i + 1]) == 'x') {
    hex = true;
    clean += "0x";
    i += 2;
  }
  bool digits = false, dot = false, exp = false, underscores = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      underscores = true;
      continue;
    }
    bool is_digit = (c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f');
    if (is_digit) {
      digits = true;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
    clean.push_back(c);
  }
  if (!digits) return false;
  if (i < s.size() && ((!hex && Lower(s[i]) == 'e') || (hex && Lower(s[i]) == 'p'))) {
    exp = true;
    clean.push_back(s[i++]);
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) clean.push_back(s[i++]);
    bool exp_digits = false;
    for (; i < s.size(); ++i) {
      if (s[i] == '_') {
        underscores = true;
        continue;
      }
      // Exponent digits are decimal even in hex floats.
      if (s[i] < '0' || s[i] > '9') break;
      exp_digits = true;
      clean.push_back(s[i]);
    }
    if (!exp_digits) return false;
  }
  if (i != s.size() || (hex && !exp)) return false;
  if (underscores && !UnderscoreOk(s)) return false;
  double v = std::strtod(clean.c_str(), nullptr);
  if (std::isinf(v)) return false;  // out of range
  *out = v;
  return true;
}

bool UnquoteChar(std::string_view s, size_t* pos, char quote, char32_t* rune, bool* multibyte) {
  size_t i = *pos;
  if (i >= s.size()) return false;
  unsigned char c = static_cast<unsigned char>(s[i]);
  *multibyte = false;
  if (c == static_cast<unsigned char>(quote) && (quote == '\'' || quote == '"')) return false;
  if (c >= 0x80) {
    DecodedRune d = DecodeRune(s, i);
    *rune = d.rune;
    *multibyte = true;
    *pos = i + d.size;
    return true;
  }
  if (c != '\\') {
    *rune = c;
    *pos = i + 1;
    return true;
  }
  if (i + 1 >= s.size()) return false;
  char e = s[i + 1];
  i += 2;
  // Reads exactly n hex digits, so "\x4g" fails.
  auto hex_value = [&](size_t n, uint32_t* v) {
    if (i + n > s.size()) return false;
    *v = 0;
    for (size_t k = 0; k < n; ++k) {
      int d = DigitValue(s[i + k]);
      if (d >= 16) return false;
      *v = *v * 16 + static_cast<uint32_t>(d);
    }
    i += n;
    return true;
  };
  uint32_t v = 0;
  switch (e) {
    case 'a': *rune = '\a'; break;
    case 'b': *rune = '\b'; break;
    case 'f': *rune = '\f'; break;
    case 'n': *rune = '\n'; break;
    case 'r': *rune = '\r'; break;
    case 't': *rune = '\t'; break;
    case 'v': *rune = '\v'; break;
    case '\\': *rune = '\\'; break;
    case '\'':
    case '"':
      // \' is allowed only inside single quotes, and \" only inside double quotes.
      if (e != quote) return false;
      *rune = static_cast<unsigned char>(e);
      break;
    case 'x':
      if (!hex_value(2, &v)) return false;
      *rune = v;
      break;
    case 'u':
    case 'U':
      if (!hex_value(e == 'u' ? 4 : 8, &v)) return false;
      if (v > kMaxRune || (v >= 0xD800 && v <= 0xDFFF)) return false;
      *rune = v;
      *multibyte = true;
      break;
    // Octal escapes take exactly three digits; "\400" is 256 and fails.
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
      v = static_cast<uint32_t>(e - '0');
      for (int k = 0; k < 2; ++k) {
        if (i >= s.size() || s[i] < '0' || s[i] > '7') return false;
        v = v * 8 + static_cast<uint32_t>(s[i++] - '0');
      }
      if (v > 255) return false;
      *rune = v;
      break;
    }
    default:
      return false;
  }
  *pos = i;
  return true;
}

bool Unquote(std::string_view q, std::string* out) {
  out->clear();
  // Text that is backquoted is kept raw with carriage returns removed. Double-quoted text without
  // escapes or quotes is copied whole when it is valid UTF-8; anything else is decoded character
  // by character.
  if (q.size() < 2 || q.front() != q.back()) return false;
  char quote = q.front();
  std::string_view body = q.substr(1, q.size() - 2);
  if (quote == '`') {
    if (body.find('`') != std::string_view::npos) return false;
    for (char c : body) {
      if (c != '\r') out->push_back(c);
    }
    return true;
  }
  if (quote != '"' && quote != '\'') return false;
  if (body.find('\n') != std::string_view::npos) return false;
  if (quote == '"' && body.find('\\') == std::string_view::npos &&
      body.find('"') == std::string_view::npos && ValidUtf8(body)) {
    out->assign(body);
    return true;
  }
  size_t pos = 0;
  int count = 0;
  while (pos < body.size()) {
    char32_t r = 0;
    bool multibyte = false;
    if (!UnquoteChar(body, &pos, quote, &r, &multibyte)) return false;
    ++count;
    if (r < 0x80 || !multibyte) {
      out->push_back(static_cast<char>(r));
    } else {
      AppendRune(out, r);
    }
  }
  // Single quotes must hold exactly one character.
  return quote != '\'' || count == 1;
}

bool ParseNumberLiteral(std::string_view text, NumberSyntax syntax, NumberLiteral* n,
                        std::string* err) {
  *n = NumberLiteral();
  if (syntax == NumberSyntax::kCharConstant) {
    size_t pos = 1;
    char32_t r = 0;
    bool multibyte = false;
    // Decoding starts at 1 to skip the opening quote, and exactly one character must come before
    // the closing quote.
    if (text.size() < 2 || !UnquoteChar(text, &pos, '\'', &r, &multibyte)) {
      *err = "bad character constant " + std::string(text);
      return false;
    }
    if (text.substr(pos) != "'") {
      *err = "malformed character constant " + std::string(text);
      return false;
    }
    n->is_int = n->is_uint = n->is_float = true;
    n->int_value = r;
    n->uint_value = r;
    n->float_value = r;
    return true;
  }
  // When the imaginary part is zero, derives the float, int and uint views from the real part,
  // setting each only when it is exact. "1+0i" gains int 1, while "0.5+0i" stays float only.
  auto simplify = [n] {
    n->is_float = n->imag == 0;
    if (!n->is_float) return;
    n->float_value = n->real;
    double f = n->real;
    // The bounds are the double range that fits int64, with the upper end exclusive; the
    // round-trip check rejects fractions.
    n->is_int = f >= -9.223372036854775808e18 && f < 9.223372036854775808e18 &&
                static_cast<double>(static_cast<int64_t>(f)) == f;
    if (n->is_int) n->int_value = static_cast<int64_t>(f);
    n->is_uint = f >= 0 && f < 1.8446744073709551616e19 &&
                 static_cast<double>(static_cast<uint64_t>(f)) == f;
    if (n->is_uint) n->uint_value = static_cast<uint64_t>(f);
  };
  if (syntax == NumberSyntax::kComplex) {
    // real part, then a signed imaginary part ending in 'i'
    size_t split = std::string_view::npos;
    // The split is the last sign that does not follow an exponent letter, so "1e+2-3i" splits into
    // "1e+2" and "-3".
    for (size_t i = 1; i < text.size(); ++i) {
      if ((text[i] == '+' || text[i] == '-') && Lower(text[i - 1]) != 'e' && Lower(text[i - 1]) != 'p') {
        split = i;
      }
    }
    if (split == std::string_view::npos ||
        !ParseGoFloat(text.substr(0, split), &n->real) ||
        !ParseGoFloat(text.substr(split, text.size() - split - 1), &n->imag)) {
      *err = "bad complex number " + std::string(text);
      return false;
    }
    n->is_complex = true;
    simplify();
    return true;
  }
  // A trailing "i" marks a pure imaginary such as "2i". If the rest does not parse, control falls
  // through to the integer and float attempts.
  if (!text.empty() && text.back() == 'i') {
    double f = 0;
    if (ParseGoFloat(text.substr(0, text.size() - 1), &f)) {
      n->is_complex = true;
      n->real = 0;
      n->imag = f;
      simplify();
      return true;
    }
  }
  bool range = false;
  uint64_t u = 0;
  if (ParseGoUint(text, &u, &range)) {
    n->is_uint = true;
    n->uint_value = u;
  }
  int64_t i = 0;
  if (ParseGoInt(text, &i)) {
    n->is_int = true;
    n->int_value = i;
    // Zero is always unsigned too, so "-0", which ParseGoUint rejects, still gets uint_value 0.
    if (i == 0) {
      n->is_uint = true;
      n->uint_value = u;
    }
  }
  if (n->is_int) {
    n->is_float = true;
    n->float_value = static_cast<double>(n->int_value);
  } else if (n->is_uint) {
    n->is_float = true;
    n->float_value = static_cast<double>(n->uint_value);
  } else {
    double f = 0;
    if (ParseGoFloat(text, &f)) {
      // A float form with no ".", exponent or "p" can only be an integer that overflowed, such as
      // "99999999999999999999". It is reported as too large instead of being rounded.
      if (text.find_first_of(".eEpP") == std::string_view::npos) {
        *err = "not a valid integer, or too large: " + std::string(text);
        return false;
      }
      n->is_float = true;
      n->float_value = f;
      // Integral floats such as "1e3" also gain int and uint views of 1000.
      if (f >= -9.223372036854775808e18 && f < 9.223372036854775808e18 &&
          static_cast<double>(static_cast<int64_t>(f)) == f) {
        n->is_int = true;
        n->int_value = static_cast<int64_t>(f);
      }
      if (f >= 0 && f < 1.8446744073709551616e19 && static_cast<double>(static_cast<uint64_t>(f)) == f) {
        n->is_uint = true;
        n->uint_value = static_cast<uint64_t>(f);
      }
    }
  }
  if (!n->is_int && !n->is_uint && !n->is_float) {
    *err = "bad number " + std::string(text);
    return false;
  }
  return true;
}

}  // namespace orvane::tmpl::internal
