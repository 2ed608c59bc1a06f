// Go's Sprint, Sprintln and Sprintf: argument spacing, and the parsing of
// Printf formats (flags, widths, precisions, argument indexes, errors).
#include <string>

#include "tmpl/go_format.h"
#include "tmpl/go_printer.h"

namespace orvane::tmpl::internal {

// Parses an "[n]" index at *i, where n is one-based. Any bracket at all sets reordered_, which
// turns off the EXTRA report. The function returns true only when it stored a valid index in
// *arg_num. A malformed or out-of-range index clears good_arg_num_, so the verb prints BADINDEX.
bool Printer::ArgNumber(int* arg_num, std::string_view format, size_t* i, int num_args) {
  if (*i >= format.size() || format[*i] != '[') return false;
  reordered_ = true;
  // "[n]": n is one-based.
  std::string_view rest = format.substr(*i);
  size_t close = rest.find(']');
  // A lone "[", or one with no "]", consumes only the bracket; for example, "[1" advances *i by
  // one.
  if (rest.size() < 3 || close == std::string_view::npos) {
    ++*i;
    good_arg_num_ = false;
    return false;
  }
  int n = 0;
  // For "[]", close is 1, so an empty index is rejected.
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
  // A well-formed number that is out of range returns true but leaves *arg_num unchanged. Because
  // good_arg_num_ is already false, the verb still reports BADINDEX.
  return ok;
}

// Reads a "*" width or precision from argument *arg_num. Only the kInt and kUint8 kinds count. A
// value that fails to round-trip through int, or that TooLarge rejects, yields 0 with *is_int
// false.
void Printer::IntFromArg(std::span<const Val> a, int* arg_num, int* num, bool* is_int) {
  *num = 0;
  *is_int = false;
  // When no argument is left, nothing is consumed and the caller writes BADWIDTH or BADPREC.
  if (*arg_num >= static_cast<int>(a.size())) return;
  const Val& v = a[static_cast<size_t>(*arg_num)];
  if (v.k == Val::K::kInt || v.k == Val::K::kUint8) {
    *num = static_cast<int>(v.s.i);
    *is_int = static_cast<int64_t>(*num) == v.s.i;
  }
  // The argument is consumed even when it is not an integer.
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
  // Reads a run of decimal digits. On overflow it jumps *i to the end, so the verb is then
  // reported as NOVERB.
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
    // This is the fast path: a lowercase ASCII verb right after the flags, with an argument still
    // left, is printed here without parsing a width or precision. Anything else breaks out to the
    // full parser with i on that character.
    for (; i < end; ++i) {
      char c = format[i];
      if (c == '#') {
        f_.sharp = true;
      } else if (c == '0') {
        // "0" is ignored once "-" is set, and "-" cancels an earlier "0", so "%-0d" and "%0-d"
        // both pad on the right with spaces.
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
            // For %v, the "#" and "+" flags move into sharp_v and plus_v, so that PrintArg can
            // tell them apart from the same flags on other verbs.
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
      // A negative "*" width means left-justify: a value of -5 gives width 5 with minus set.
      if (f_.wid < 0) {
        f_.wid = -f_.wid;
        f_.minus = true;
        f_.zero = false;
      }
      after_index = false;
    } else {
      f_.wid_present = parse_num(&i, &f_.wid);
      // Digits right after an index, as in "%[1]5d", make the index bad.
      if (after_index && f_.wid_present) good_arg_num_ = false;
    }
    // Requiring i+1 < end leaves a trailing "." to be read as the verb itself.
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
        // A "." with no digits means precision zero, so "%.f" prints like "%.0f".
        if (!f_.prec_present) {
          f_.prec = 0;
          f_.prec_present = true;
        }
      }
    }
    // An index may also come just before the verb, as in "%5.2[1]f".
    if (!after_index) after_index = ArgNumber(&arg_num, format, &i, num_args);
    if (i >= end) {
      buf.append("%!(NOVERB)");
      break;
    }
    // The verb is decoded as UTF-8, so a non-ASCII verb appears whole in any error marker.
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
  // Leftover arguments are reported only when no "[n]" index appeared. Each one is shown as its
  // TypeName, "=" and its %v form, or as <nil>; the flags are reset first so that the values print
  // plainly.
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

// Each entry point formats into a fresh Printer and moves the finished buffer out. The second
// argument of DoPrint selects the Sprintln form.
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
