// Float texts as Go's strconv writes them.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "tmpl/go_format.h"

namespace orvane::tmpl::internal {
namespace {

// Decimal digits d[0..nd) with the decimal point dp digits from the left.
struct Digits {
  // Only significant digits are kept: ToDigits strips trailing zeros, so zero has no digits at all
  // and dp 0.
  std::string d;
  int dp = 0;
  int nd() const { return static_cast<int>(d.size()); }
};

// The digits of |v|, rounded to `sig` significant digits (-1: shortest).
Digits ToDigits(double v, int sig) {
  char buf[1100];
  // A negative sig asks to_chars for the shortest round-trip text. Otherwise the precision after
  // the point is sig-1, so the mantissa has sig digits; sig 0 is treated as 1.
  std::to_chars_result r = sig < 0 ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific)
                                   : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific,
                                                   sig > 0 ? sig - 1 : 0);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  size_t e = s.find('e');
  Digits out;
  for (char c : s.substr(0, e)) {
    if (c != '.') out.d.push_back(c);
  }
  int exp = std::atoi(std::string(s.substr(e + 1)).c_str());
  while (!out.d.empty() && out.d.back() == '0') out.d.pop_back();
  if (out.d.empty()) {
    out.dp = 0;  // zero: no digits
  } else {
    // Scientific form puts one digit before the point, so dp is exponent+1: 1.23e+03 gives d
    // "123", dp 4, meaning 1230.
    out.dp = exp + 1;
  }
  return out;
}

// Writes d[0], then prec fraction digits taken from d and padded with zeros, then fmt and a signed
// exponent of at least two digits. Example: d "15", dp 1, prec 3 gives "1.500e+00".
void FormatE(std::string* out, bool neg, const Digits& dg, int prec, char fmt) {
  if (neg) out->push_back('-');
  out->push_back(dg.nd() == 0 ? '0' : dg.d[0]);
  if (prec > 0) {
    out->push_back('.');
    int i = 1;
    int m = std::min(dg.nd(), prec + 1);
    if (i < m) {
      out->append(dg.d, 1, static_cast<size_t>(m - 1));
      i = m;
    }
    for (; i <= prec; ++i) out->push_back('0');
  }
  out->push_back(fmt);
  int exp = dg.dp - 1;
  // Zero has dp 0, which would give exponent -1; it is forced to 0 so zero prints e+00.
  if (dg.nd() == 0) exp = 0;
  out->push_back(exp < 0 ? '-' : '+');
  if (exp < 0) exp = -exp;
  if (exp < 10) out->push_back('0');
  out->append(std::to_string(exp));
}

// The integer part is the first dp digits, padded with zeros, or a lone 0 when dp <= 0. Fraction
// digit i is d[dp+i-1] when that index falls inside d, else 0. Example: d "125", dp 0, prec 3
// reads j = 0, 1, 2 and gives "0.125".
void FormatF(std::string* out, bool neg, const Digits& dg, int prec) {
  if (neg) out->push_back('-');
  if (dg.dp > 0) {
    int m = std::min(dg.nd(), dg.dp);
    out->append(dg.d, 0, static_cast<size_t>(m));
    for (; m < dg.dp; ++m) out->push_back('0');
  } else {
    out->push_back('0');
  }
  if (prec > 0) {
    out->push_back('.');
    for (int i = 1; i <= prec; ++i) {
      int j = dg.dp + i - 1;
      out->push_back(j >= 0 && j < dg.nd() ? dg.d[static_cast<size_t>(j)] : '0');
    }
  }
}

// Writes the value as integer mantissa, 'p', and a power of two. The hidden bit is added for
// normal numbers, and subnormals use exponent field 1. The bias 1075 is 1023 plus 52 fraction
// bits. Example: 1.0 gives 4503599627370496p-52.
void FormatB(std::string* out, double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  bool neg = bits >> 63;
  int exp = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mant = bits & ((uint64_t{1} << 52) - 1);
  if (exp == 0) {
    exp = 1;
  } else {
    mant |= uint64_t{1} << 52;
  }
  exp -= 1075;
  if (neg) out->push_back('-');
  out->append(std::to_string(mant));
  out->push_back('p');
  if (exp >= 0) out->push_back('+');
  out->append(std::to_string(exp));
}

// %x: -0x1.8p+01; prec -1 gives the fewest hex digits.
void FormatX(std::string* out, double v, int prec, char fmt) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  bool neg = bits >> 63;
  int exp = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mant = bits & ((uint64_t{1} << 52) - 1);
  if (exp == 0 && mant == 0) {
    exp = 0;
  } else if (exp == 0) {
    exp = -1022;
    while (!(mant & (uint64_t{1} << 52))) {
      mant <<= 1;
      --exp;
    }
  } else {
    mant |= uint64_t{1} << 52;
    exp -= 1023;
  }
  // mant holds 1 + 52 fraction bits (13 hex digits of fraction).
  if (prec >= 0 && prec < 13) {
    // Drops the low 4*(13-prec) bits, rounding half to even. A carry into bit 4*prec+1 means the
    // leading digit became 2, so the mantissa shifts back and the exponent rises. Example: 1.5 at
    // prec 0 rounds mant 1 up to 2, then renormalizes to 0x1p+01.
    int shift = 4 * (13 - prec);
    uint64_t extra = mant & ((uint64_t{1} << shift) - 1);
    mant >>= shift;
    uint64_t half = uint64_t{1} << (shift - 1);
    if (extra > half || (extra == half && (mant & 1))) ++mant;
    if (mant >> (4 * prec + 1)) {  // carried into a new leading digit
      mant >>= 1;
      ++exp;
    }
    mant <<= shift;
  }
  const char* digits = fmt == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  if (neg) out->push_back('-');
  out->push_back('0');
  out->push_back(fmt);
  // The leading digit is bit 52, which is 0 only for zero.
  out->push_back(static_cast<char>('0' + (mant >> 52 & 1)));
  uint64_t frac = mant & ((uint64_t{1} << 52) - 1);
  std::string hex;
  for (int i = 0; i < 13; ++i) hex.push_back(digits[(frac >> (48 - 4 * i)) & 0xF]);
  if (prec < 0) {
    while (!hex.empty() && hex.back() == '0') hex.pop_back();
  } else {
    hex.resize(static_cast<size_t>(prec), '0');
  }
  if (!hex.empty()) out->push_back('.'), out->append(hex);
  out->push_back(fmt == 'X' ? 'P' : 'p');
  out->push_back(exp < 0 ? '-' : '+');
  if (exp < 0) exp = -exp;
  if (exp < 10) out->push_back('0');
  out->append(std::to_string(exp));
}

}  // namespace

void AppendFloat(std::string* out, double v, char fmt, int prec) {
  // NaN and the infinities are settled before any format; NaN never carries a sign here.
  if (std::isnan(v)) {
    out->append("NaN");
    return;
  }
  if (std::isinf(v)) {
    out->append(v > 0 ? "+Inf" : "-Inf");
    return;
  }
  bool neg = std::signbit(v);
  switch (fmt) {
    case 'b':
      return FormatB(out, v);
    case 'x':
    case 'X':
      return FormatX(out, v, prec, fmt);
    case 'f':
    case 'F':
      if (prec >= 0) {
        char buf[1400];
        // A fixed precision goes straight to to_chars on |v|, and the sign is written by hand so
        // that -0 keeps its minus.
        auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed, prec);
        if (neg) out->push_back('-');
        out->append(buf, static_cast<size_t>(r.ptr - buf));
        return;
      }
      {
        Digits dg = ToDigits(v, -1);
        // Shortest %f uses just enough fraction digits to show every significant digit: nd-dp, or
        // none for integers.
        return FormatF(out, neg, dg, std::max(dg.nd() - dg.dp, 0));
      }
    case 'e':
    case 'E': {
      Digits dg = ToDigits(v, prec < 0 ? -1 : prec + 1);
      return FormatE(out, neg, dg, prec < 0 ? std::max(dg.nd() - 1, 0) : prec, fmt);
    }
    default:
      break;
  }
  // 'g' and 'G'
  bool shortest = prec < 0;
  // %g picks %e when the decimal exponent is below -4 or at least eprec. eprec is 6 for the
  // shortest form, else the precision. Examples: 123456 stays "123456", while 1234567 becomes
  // "1.234567e+06".
  if (prec == 0) prec = 1;
  Digits dg = ToDigits(v, shortest ? -1 : prec);
  if (shortest) prec = dg.nd();
  int eprec = prec;
  if (eprec > dg.nd() && dg.nd() >= dg.dp) eprec = dg.nd();
  if (shortest) eprec = 6;
  int exp = dg.dp - 1;
  if (exp < -4 || exp >= eprec) {
    if (prec > dg.nd()) prec = dg.nd();
    return FormatE(out, neg, dg, std::max(prec - 1, 0), fmt == 'G' ? 'E' : 'e');
  }
  // In the %f branch, a precision past the integer digits is cut to the digits d actually holds.
  if (prec > dg.dp) prec = dg.nd();
  FormatF(out, neg, dg, std::max(prec - dg.dp, 0));
}

}  // namespace orvane::tmpl::internal
