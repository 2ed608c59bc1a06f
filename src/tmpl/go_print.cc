// Go's fmt printing of template values (verbs, flags, widths, kinds).
#include <cstdint>
#include <string>

#include "tmpl/go_format.h"
#include "tmpl/go_printer.h"

namespace orvane::tmpl::internal {
namespace {

// Index 16 holds the letter of the 0x prefix, which FmtInteger and FmtSx read as digits[16].
constexpr const char* kLDigits = "0123456789abcdefx";
constexpr const char* kUDigits = "0123456789ABCDEFX";

}  // namespace

// Builds the digits least significant first in rev, then appends prefix and sign, and reverses
// once. 0-u gives the magnitude even for the most negative int64. With the zero flag and a width,
// the width becomes a minimum digit count less one for any sign. Zero is then switched off for
// Pad. Example: %+05d of 42 gives "+0042".
void Printer::FmtInteger(uint64_t u, int base, bool is_signed, char32_t verb, const char* digits) {
  bool negative = is_signed && static_cast<int64_t>(u) < 0;
  if (negative) u = 0 - u;
  int prec = 0;
  if (f_.prec_present) {
    prec = f_.prec;
    // An explicit precision of 0 prints no digits for zero, only the width's padding in spaces.
    if (prec == 0 && u == 0) {
      bool old = f_.zero;
      f_.zero = false;
      WritePadding(f_.wid);
      f_.zero = old;
      return;
    }
  } else if (f_.zero && f_.wid_present) {
    prec = f_.wid;
    if (negative || f_.plus || f_.space) --prec;
  }
  std::string rev;  // digits, least significant first
  do {
    rev.push_back(digits[u % static_cast<uint64_t>(base)]);
    u /= static_cast<uint64_t>(base);
  } while (u > 0);
  while (static_cast<int>(rev.size()) < prec) rev.push_back('0');
  if (f_.sharp) {
    if (base == 2) {
      rev.append("b0");
    } else if (base == 8) {
      // # adds an octal leading 0 only when the digits do not already start with one.
      if (rev.back() != '0') rev.push_back('0');
    } else if (base == 16) {
      rev.push_back(digits[16]);
      rev.push_back('0');
    }
  }
  if (verb == 'O') rev.append("o0");
  if (negative) {
    rev.push_back('-');
  } else if (f_.plus) {
    rev.push_back('+');
  } else if (f_.space) {
    rev.push_back(' ');
  }
  std::string s(rev.rbegin(), rev.rend());
  bool old = f_.zero;
  f_.zero = false;
  Pad(s);
  f_.zero = old;
}

// At least four uppercase hex digits, more when a larger precision is given. # appends the quoted
// character when it is a printable rune, as in "U+0041 'A'".
void Printer::FmtUnicode(uint64_t u) {
  int prec = 4;
  if (f_.prec_present && f_.prec > 4) prec = f_.prec;
  std::string hex;
  uint64_t x = u;
  do {
    hex.insert(hex.begin(), kUDigits[x & 0xF]);
    x >>= 4;
  } while (x > 0);
  while (static_cast<int>(hex.size()) < prec) hex.insert(hex.begin(), '0');
  std::string s = "U+" + hex;
  if (f_.sharp && u <= kMaxRune && IsPrint(static_cast<char32_t>(u))) {
    s += " '";
    AppendRune(&s, static_cast<char32_t>(u));
    s += "'";
  }
  bool old = f_.zero;
  f_.zero = false;
  Pad(s);
  f_.zero = old;
}

void Printer::FmtC(uint64_t c) {
  std::string s;
  // Code points past kMaxRune print as kRuneError.
  AppendRune(&s, c > kMaxRune ? kRuneError : static_cast<char32_t>(c));
  Pad(s);
}

void Printer::FmtQc(uint64_t c) {
  std::string s;
  AppendQuotedRune(&s, c > kMaxRune ? kRuneError : static_cast<char32_t>(c), f_.plus);
  Pad(s);
}

// A '+' is prepended so num[0] is always a sign, and it is erased again when AppendFloat wrote its
// own. NaN and Inf are never zero padded, and NaN loses its sign unless the space or plus flag is
// set.
void Printer::FmtFloat(double v, char verb, int prec) {
  if (f_.prec_present) prec = f_.prec;
  std::string num = "+";
  AppendFloat(&num, v, verb, prec);
  if (num[1] == '-' || num[1] == '+') num.erase(0, 1);
  if (f_.space && num[0] == '+' && !f_.plus) num[0] = ' ';
  if (num[1] == 'I' || num[1] == 'N') {
    bool old = f_.zero;
    f_.zero = false;
    if (num[1] == 'N' && !f_.space && !f_.plus) num.erase(0, 1);
    Pad(num);
    f_.zero = old;
    return;
  }
  // # forces a decimal point. For v, g, G and x it pads the significant digits up to the
  // precision, 6 when none is given. The exponent tail is set aside and re-appended afterwards.
  // Example: %#g of 1.0 turns "+1" into "+1.00000".
  if (f_.sharp && verb != 'b') {
    int digits = 0;
    if (verb == 'v' || verb == 'g' || verb == 'G' || verb == 'x') digits = prec == -1 ? 6 : prec;
    std::string tail;
    bool has_point = false, saw_nonzero = false;
    for (size_t i = 1; i < num.size(); ++i) {
      char c = num[i];
      if (c == '.') {
        has_point = true;
      } else if (c == 'p' || c == 'P') {
        tail = num.substr(i);
        num.resize(i);
        break;
      } else if ((c == 'e' || c == 'E') && verb != 'x' && verb != 'X') {
        tail = num.substr(i);
        num.resize(i);
        break;
      } else {
        if (c != '0') saw_nonzero = true;
        if (saw_nonzero) --digits;
      }
    }
    if (!has_point) {
      // A lone zero counts as one digit, since the loop counts only from the first non-zero digit.
      if (num.size() == 2 && num[1] == '0') --digits;
      num.push_back('.');
    }
    while (digits-- > 0) num.push_back('0');
    num += tail;
  }
  if (f_.plus || num[0] != '+') {
    // Zero padding goes between the sign and the digits. Example: %08.2f of -1.5 gives "-0001.50".
    if (f_.zero && f_.wid_present && f_.wid > static_cast<int>(num.size())) {
      buf.push_back(num[0]);
      WritePadding(f_.wid - static_cast<int>(num.size()));
      buf.append(num, 1);
      return;
    }
    Pad(num);
    return;
  }
  // Without the plus flag, a positive number drops its '+' before padding.
  Pad(std::string_view(num).substr(1));
}

void Printer::FmtQ(std::string_view s) {
  s = Truncate(s);
  // The string is cut to the precision in runes before quoting. # uses backquotes when
  // CanBackquote allows, and the plus flag asks for ASCII-only escapes.
  if (f_.sharp && CanBackquote(s)) {
    Pad("`" + std::string(s) + "`");
    return;
  }
  std::string q;
  AppendQuoted(&q, s, f_.plus);
  Pad(q);
}

void Printer::FmtSx(std::string_view s, const char* digits) {
  int length = static_cast<int>(s.size());
  if (f_.prec_present && f_.prec < length) length = f_.prec;
  // The width counts output characters: two per byte. With the space flag there is a space between
  // bytes, doubled to a 0x per byte under #. Otherwise # adds one 0x in front. Example: "ab" with
  // % #x is 9 wide, "0x61 0x62". An empty input writes only padding.
  int width = 2 * length;
  if (width > 0) {
    if (f_.space) {
      if (f_.sharp) width *= 2;
      width += length - 1;
    } else if (f_.sharp) {
      width += 2;
    }
  } else {
    if (f_.wid_present) WritePadding(f_.wid);
    return;
  }
  if (f_.wid_present && f_.wid > width && !f_.minus) WritePadding(f_.wid - width);
  if (f_.sharp) buf.push_back('0'), buf.push_back(digits[16]);
  for (int i = 0; i < length; ++i) {
    if (f_.space && i > 0) {
      buf.push_back(' ');
      if (f_.sharp) buf.push_back('0'), buf.push_back(digits[16]);
    }
    unsigned char c = static_cast<unsigned char>(s[static_cast<size_t>(i)]);
    buf.push_back(digits[c >> 4]);
    buf.push_back(digits[c & 0xF]);
  }
  if (f_.wid_present && f_.wid > width && f_.minus) WritePadding(f_.wid - width);
}

// Writes %!verb(type=value), or %!verb(<nil>) when there is no usable argument.
void Printer::BadVerb(char32_t verb, const Val* arg) {
  buf.append("%!");
  AppendRune(&buf, verb);
  buf.push_back('(');
  if (arg != nullptr && !arg->nilish()) {
    buf.append(TypeName(*arg));
    buf.push_back('=');
    PrintValue(*arg, 'v', 0);
  } else {
    buf.append("<nil>");
  }
  buf.push_back(')');
}

void Printer::PrintBool(bool b, char32_t verb, const Val& arg) {
  if (verb == 't' || verb == 'v') {
    Pad(b ? "true" : "false");
  } else {
    BadVerb(verb, &arg);
  }
}

void Printer::PrintInt(uint64_t v, bool is_signed, char32_t verb, const Val& arg) {
  switch (verb) {
    case 'v':
      // %#v of an unsigned byte prints hex with a 0x prefix.
      if (f_.sharp_v && !is_signed) {
        bool sharp = f_.sharp;
        f_.sharp = true;
        FmtInteger(v, 16, false, 'v', kLDigits);
        f_.sharp = sharp;
      } else {
        FmtInteger(v, 10, is_signed, verb, kLDigits);
      }
      return;
    case 'd': return FmtInteger(v, 10, is_signed, verb, kLDigits);
    case 'b': return FmtInteger(v, 2, is_signed, verb, kLDigits);
    case 'o': case 'O': return FmtInteger(v, 8, is_signed, verb, kLDigits);
    case 'x': return FmtInteger(v, 16, is_signed, verb, kLDigits);
    case 'X': return FmtInteger(v, 16, is_signed, verb, kUDigits);
    case 'c': return FmtC(v);
    case 'q': return FmtQc(v);
    case 'U': return FmtUnicode(v);
    default: return BadVerb(verb, &arg);
  }
}

void Printer::PrintFloat(double v, char32_t verb, const Val& arg) {
  switch (verb) {
    case 'v': return FmtFloat(v, 'g', -1);
    case 'b': case 'g': case 'G': case 'x': case 'X': return FmtFloat(v, static_cast<char>(verb), -1);
    case 'f': case 'e': case 'E': case 'F': return FmtFloat(v, static_cast<char>(verb), 6);
    default: return BadVerb(verb, &arg);
  }
}

void Printer::PrintComplex(const Val& v, char32_t verb) {
  switch (verb) {
    case 'v': case 'b': case 'g': case 'G': case 'x': case 'X': case 'f': case 'F': case 'e': case 'E': {
      // Prints "(real+imag i)", forcing the plus flag for the imaginary part so its sign always
      // shows, then restores the flag.
      bool old_plus = f_.plus;
      buf.push_back('(');
      PrintFloat(v.s.f, verb, v);
      f_.plus = true;
      PrintFloat(v.im, verb, v);
      buf.append("i)");
      f_.plus = old_plus;
      return;
    }
    default:
      return BadVerb(verb, &v);
  }
}

void Printer::PrintString(std::string_view s, char32_t verb, const Val& arg) {
  switch (verb) {
    case 'v':
      if (f_.sharp_v) return FmtQ(s);
      return Pad(Truncate(s));
    case 's': return Pad(Truncate(s));
    case 'x': return FmtSx(s, kLDigits);
    case 'X': return FmtSx(s, kUDigits);
    case 'q': return FmtQ(s);
    default: return BadVerb(verb, &arg);
  }
}

void Printer::PrintArg(const Val& arg, char32_t verb) {
  // Missing and null arguments print <nil> only for %v and %T. Every other verb, and %p for any
  // value, is a bad verb.
  if (arg.nilish()) {
    if (verb == 'T' || verb == 'v') {
      Pad("<nil>");
    } else {
      BadVerb(verb, nullptr);
    }
    return;
  }
  if (verb == 'T') {
    Pad(Truncate(TypeName(arg)));
    return;
  }
  if (verb == 'p') return BadVerb(verb, &arg);
  PrintValue(arg, verb, 0);
}

// Nested nulls print here as <nil>, or interface {}(nil) under %#v, before PrintValue can see
// them.
void Printer::PrintElem(const Val& e, char32_t verb, int depth) {
  if (e.nilish()) {
    buf.append(f_.sharp_v ? "interface {}(nil)" : "<nil>");
    return;
  }
  PrintValue(e, verb, depth + 1);
}

void Printer::PrintValue(const Val& v, char32_t verb, int depth) {
  switch (v.k) {
    case Val::K::kInvalid:
    case Val::K::kNil:
      // Depth 0 means a top-level value reached PrintValue directly, such as from BadVerb.
      if (depth == 0) {
        buf.append("<invalid reflect.Value>");
      } else if (verb == 'v') {
        buf.append("<nil>");
      } else {
        BadVerb(verb, nullptr);
      }
      return;
    case Val::K::kBool: return PrintBool(v.s.b, verb, v);
    case Val::K::kInt: return PrintInt(static_cast<uint64_t>(v.s.i), true, verb, v);
    case Val::K::kUint8: return PrintInt(static_cast<uint64_t>(v.s.i), false, verb, v);
    case Val::K::kFloat: return PrintFloat(v.s.f, verb, v);
    case Val::K::kComplex: return PrintComplex(v, verb);
    case Val::K::kString: return PrintString(v.str(), verb, v);
    case Val::K::kMap: {
      buf.append(f_.sharp_v ? "map[string]interface {}{" : "map[");
      bool first = true;
      // Keys are printed as strings in the order object() yields them.
      for (const auto& [key, elem] : v.v.object()) {
        if (!first) buf.append(f_.sharp_v ? ", " : " ");
        first = false;
        Val k = Val::Str(key);
        PrintValue(k, verb, depth + 1);
        buf.push_back(':');
        PrintElem(FromData(elem), verb, depth);
      }
      buf.push_back(f_.sharp_v ? '}' : ']');
      return;
    }
    case Val::K::kArray: {
      buf.append(f_.sharp_v ? "[]interface {}{" : "[");
      bool first = true;
      for (const auto& elem : v.v.array()) {
        if (!first) buf.append(f_.sharp_v ? ", " : " ");
        first = false;
        PrintElem(FromData(elem), verb, depth);
      }
      buf.push_back(f_.sharp_v ? '}' : ']');
      return;
    }
  }
}

// Flags are reset for each argument. Sprint puts a space only between two operands that are both
// non-strings, while Sprintln always separates and ends with a newline.
void Printer::DoPrint(std::span<const Val> args, bool line) {
  bool prev_string = false;
  for (size_t i = 0; i < args.size(); ++i) {
    bool is_string = args[i].k == Val::K::kString;
    if (i > 0 && (line || (!is_string && !prev_string))) buf.push_back(' ');
    f_ = Flags();
    PrintArg(args[i], 'v');
    prev_string = is_string;
  }
  if (line) buf.push_back('\n');
}

}  // namespace orvane::tmpl::internal
