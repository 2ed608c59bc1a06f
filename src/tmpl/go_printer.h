// Go's fmt printer state, shared by the printing (go_print.cc) and the
// Printf parsing (go_printf.cc) of template values. One Printer per call;
// not shared between threads.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tmpl/exec_value.h"
#include "tmpl/unicode.h"

namespace orvane::tmpl::internal {

inline bool TooLarge(int x) { return x > 1000000 || x < -1000000; }

class Printer {
 public:
  // Output accumulates here across DoPrint and DoPrintf.
  std::string buf;

  void DoPrint(std::span<const Val> args, bool line);
  void DoPrintf(std::string_view format, std::span<const Val> args);

 private:
  // Holds the current verb's flags. sharp_v selects Go-syntax output such as quoted strings and
  // typed braces for lists and maps.
  struct Flags {
    bool plus = false, minus = false, sharp = false, space = false, zero = false;
    bool plus_v = false, sharp_v = false, wid_present = false, prec_present = false;
    int wid = 0, prec = 0;
  };

  // --- padding and the basic formats ---
  void WritePadding(int n) {
    // With the zero flag set, padding is zeros, so callers clear it where zeros would misplace a
    // sign or prefix.
    if (n > 0) buf.append(static_cast<size_t>(n), f_.zero ? '0' : ' ');
  }
  // The width counts runes, not bytes, and the minus flag pads on the right. A width of 0 or none
  // appends the text as it is.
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
  // The precision counts runes, so the cut always falls on a rune boundary. Example: precision 2
  // turns "héllo" into "hé".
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

  // Callers that change a flag temporarily save and restore it, because the same f_ serves the
  // rest of the verb.
  Flags f_;
  bool good_arg_num_ = true;
  bool reordered_ = false;
};

}  // namespace orvane::tmpl::internal
