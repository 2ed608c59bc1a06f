// Go's fmt printer (Sprint, Sprintln, Sprintf) for template values.
#include <cstdint>
#include <string>

#include "tmpl/go_format.h"
#include "tmpl/unicode.h"

namespace orvane::tmpl::internal {
namespace {

constexpr const char* kLDigits = "0123456789abcdefx";
constexpr const char* kUDigits = "0123456789ABCDEFX";

bool TooLarge(int x) { return x > 1000000 || x < -1000000; }

class Printer {
 public:
  std::string buf;

  void DoPrint(std::span<const Val> args, bool line);
  void DoPrintf(std::string_view format, std::span<const Val> args);

 private:
  struct Flags {
    bool plus = false, minus = false, sharp = false, space = false, zero = false;
    bool plus_v = false, sharp_v = false, wid_present = false, prec_present = false;
    int wid = 0, prec = 0;
  };

  // --- padding and the basic formats ---
  void WritePadding(int n) {
    if (n > 0) buf.append(static_cast<size_t>(n), f_.zero ? '0' : ' ');
  }
  void Pad(std::string_view s) {
    if (!f_.wid_present || f_.wid == 0) {
      buf.append(s);
      return;
    }
    int width = f_.wid - static_cast<int>(RuneCount(s));
    if (!f_.minus) {
      WritePadding(width);
      buf.append(s);
    } else {
      buf.append(s);
      WritePadding(width);
    }
  }
  std::string_view Truncate(std::string_view s) const {
    if (!f_.prec_present) return s;
    int n = f_.prec;
    for (size_t i = 0; i < s.size();) {
      if (--n < 0) return s.substr(0, i);
      i += DecodeRune(s, i).size;
    }
    return s;
  }
  void FmtInteger(uint64_t u, int base, bool is_signed, char32_t verb, const char* digits);
  void FmtUnicode(uint64_t u);
  void FmtC(uint64_t c);
  void FmtQc(uint64_t c);
  void FmtFloat(double v, char verb, int prec);
  void FmtQ(std::string_view s);
  void FmtSx(std::string_view s, const char* digits);

  // --- by kind ---
  void PrintArg(const Val& arg, char32_t verb);
  void PrintValue(const Val& v, char32_t verb, int depth);
  void PrintElem(const Val& e, char32_t verb, int depth);
  void BadVerb(char32_t verb, const Val* arg);
  void PrintBool(bool b, char32_t verb, const Val& arg);
  void PrintInt(uint64_t v, bool is_signed, char32_t verb, const Val& arg);
  void PrintFloat(double v, char32_t verb, const Val& arg);
  void PrintComplex(const Val& v, char32_t verb);
  void PrintString(std::string_view s, char32_t verb, const Val& arg);

  // --- Printf helpers ---
  bool ArgNumber(int* arg_num, std::string_view format, size_t* i, int num_args);
  void IntFromArg(std::span<const Val> a, int* arg_num, int* num, bool* is_int);

  Flags f_;
  bool good_arg_num_ = true;
  bool reordered_ = false;
};

void Printer::FmtInteger(uint64_t u, int base, bool is_signed, char32_t verb, const char* digits) {
  bool negative = is_signed && static_cast<int64_t>(u) < 0;
  if (negative) u = 0 - u;
  int prec = 0;
  if (f_.prec_present) {
    prec = f_.prec;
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
  AppendRune(&s, c > kMaxRune ? kRuneError : static_cast<char32_t>(c));
  Pad(s);
}

void Printer::FmtQc(uint64_t c) {
  std::string s;
  AppendQuotedRune(&s, c > kMaxRune ? kRuneError : static_cast<char32_t>(c), f_.plus);
  Pad(s);
}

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
      if (num.size() == 2 && num[1] == '0') --digits;
      num.push_back('.');
    }
    while (digits-- > 0) num.push_back('0');
    num += tail;
  }
  if (f_.plus || num[0] != '+') {
    if (f_.zero && f_.wid_present && f_.wid > static_cast<int>(num.size())) {
      buf.push_back(num[0]);
      WritePadding(f_.wid - static_cast<int>(num.size()));
      buf.append(num, 1);
      return;
    }
    Pad(num);
    return;
  }
  Pad(std::string_view(num).substr(1));
}

void Printer::FmtQ(std::string_view s) {
  s = Truncate(s);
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

bool Printer::ArgNumber(int* arg_num, std::string_view format, size_t* i, int num_args) {
  if (*i >= format.size() || format[*i] != '[') return false;
  reordered_ = true;
  // "[n]": n is one-based.
  std::string_view rest = format.substr(*i);
  size_t close = rest.find(']');
  if (rest.size() < 3 || close == std::string_view::npos) {
    ++*i;
    good_arg_num_ = false;
    return false;
  }
  int n = 0;
  bool ok = close > 1;
  for (size_t k = 1; k < close && ok; ++k) {
    if (rest[k] < '0' || rest[k] > '9' || TooLarge(n)) {
      ok = false;
    } else {
      n = n * 10 + (rest[k] - '0');
    }
  }
  *i += close + 1;
  if (ok && n - 1 >= 0 && n - 1 < num_args) {
    *arg_num = n - 1;
    return true;
  }
  good_arg_num_ = false;
  return ok;
}

void Printer::IntFromArg(std::span<const Val> a, int* arg_num, int* num, bool* is_int) {
  *num = 0;
  *is_int = false;
  if (*arg_num >= static_cast<int>(a.size())) return;
  const Val& v = a[static_cast<size_t>(*arg_num)];
  if (v.k == Val::K::kInt || v.k == Val::K::kUint8) {
    *num = static_cast<int>(v.s.i);
    *is_int = static_cast<int64_t>(*num) == v.s.i;
  }
  ++*arg_num;
  if (TooLarge(*num)) {
    *num = 0;
    *is_int = false;
  }
}

void Printer::DoPrintf(std::string_view format, std::span<const Val> a) {
  const size_t end = format.size();
  const int num_args = static_cast<int>(a.size());
  int arg_num = 0;
  bool after_index = false;
  reordered_ = false;
  auto parse_num = [&](size_t* i, int* num) {
    bool is_num = false;
    *num = 0;
    for (; *i < end && format[*i] >= '0' && format[*i] <= '9'; ++*i) {
      if (TooLarge(*num)) {
        *i = end;
        return false;
      }
      *num = *num * 10 + (format[*i] - '0');
      is_num = true;
    }
    return is_num;
  };
  for (size_t i = 0; i < end;) {
    good_arg_num_ = true;
    size_t last = i;
    while (i < end && format[i] != '%') ++i;
    if (i > last) buf.append(format.substr(last, i - last));
    if (i >= end) break;
    ++i;  // the '%'
    f_ = Flags();
    bool simple_done = false;
    for (; i < end; ++i) {
      char c = format[i];
      if (c == '#') {
        f_.sharp = true;
      } else if (c == '0') {
        f_.zero = !f_.minus;
      } else if (c == '+') {
        f_.plus = true;
      } else if (c == '-') {
        f_.minus = true;
        f_.zero = false;
      } else if (c == ' ') {
        f_.space = true;
      } else {
        if (c >= 'a' && c <= 'z' && arg_num < num_args) {
          if (c == 'v') {
            f_.sharp_v = f_.sharp, f_.sharp = false;
            f_.plus_v = f_.plus, f_.plus = false;
          }
          PrintArg(a[static_cast<size_t>(arg_num)], static_cast<char32_t>(c));
          ++arg_num;
          ++i;
          simple_done = true;
        }
        break;
      }
    }
    if (simple_done) continue;
    after_index = ArgNumber(&arg_num, format, &i, num_args);
    if (i < end && format[i] == '*') {
      ++i;
      IntFromArg(a, &arg_num, &f_.wid, &f_.wid_present);
      if (!f_.wid_present) buf.append("%!(BADWIDTH)");
      if (f_.wid < 0) {
        f_.wid = -f_.wid;
        f_.minus = true;
        f_.zero = false;
      }
      after_index = false;
    } else {
      f_.wid_present = parse_num(&i, &f_.wid);
      if (after_index && f_.wid_present) good_arg_num_ = false;
    }
    if (i + 1 < end && format[i] == '.') {
      ++i;
      if (after_index) good_arg_num_ = false;
      after_index = ArgNumber(&arg_num, format, &i, num_args);
      if (i < end && format[i] == '*') {
        ++i;
        IntFromArg(a, &arg_num, &f_.prec, &f_.prec_present);
        if (f_.prec < 0) {
          f_.prec = 0;
          f_.prec_present = false;
        }
        if (!f_.prec_present) buf.append("%!(BADPREC)");
        after_index = false;
      } else {
        f_.prec_present = parse_num(&i, &f_.prec);
        if (!f_.prec_present) {
          f_.prec = 0;
          f_.prec_present = true;
        }
      }
    }
    if (!after_index) after_index = ArgNumber(&arg_num, format, &i, num_args);
    if (i >= end) {
      buf.append("%!(NOVERB)");
      break;
    }
    DecodedRune d = DecodeRune(format, i);
    char32_t verb = d.rune;
    i += d.size;
    if (verb == '%') {
      buf.push_back('%');
    } else if (!good_arg_num_) {
      buf.append("%!");
      AppendRune(&buf, verb);
      buf.append("(BADINDEX)");
    } else if (arg_num >= num_args) {
      buf.append("%!");
      AppendRune(&buf, verb);
      buf.append("(MISSING)");
    } else {
      if (verb == 'v') {
        f_.sharp_v = f_.sharp, f_.sharp = false;
        f_.plus_v = f_.plus, f_.plus = false;
      }
      PrintArg(a[static_cast<size_t>(arg_num)], verb);
      ++arg_num;
    }
  }
  if (!reordered_ && arg_num < num_args) {
    f_ = Flags();
    buf.append("%!(EXTRA ");
    for (int k = arg_num; k < num_args; ++k) {
      if (k > arg_num) buf.append(", ");
      const Val& arg = a[static_cast<size_t>(k)];
      if (arg.nilish()) {
        buf.append("<nil>");
      } else {
        buf.append(TypeName(arg));
        buf.push_back('=');
        PrintArg(arg, 'v');
      }
    }
    buf.push_back(')');
  }
}

}  // namespace

std::string Sprint(std::span<const Val> args) {
  Printer p;
  p.DoPrint(args, false);
  return std::move(p.buf);
}

std::string Sprintln(std::span<const Val> args) {
  Printer p;
  p.DoPrint(args, true);
  return std::move(p.buf);
}

std::string Sprintf(std::string_view format, std::span<const Val> args) {
  Printer p;
  p.DoPrintf(format, args);
  return std::move(p.buf);
}

}  // namespace orvane::tmpl::internal

