/*
 * Expands %(name) references with a conversion against a StringExpression's own variables, then
 * against environment variables through the ENV_ prefix. Eval repeatedly finds the leftmost
 * reference, resolves it with Lookup and formats it as text for "s" or through FormatDecimal for
 * "d", rewriting the text until no reference is left or a limit is hit. NewStringExpression builds
 * an instance from name/value pairs and adds the host name.
 */
#include "supervisor/config/string_expression.h"

#include <fmt/format.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "supervisor/config/value_text.h"

namespace orvane::config {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct DecimalFormat {
  bool minus = false, plus = false, space = false, zero = false;
  size_t width = 0;
  bool has_precision = false;
  size_t precision = 0;
};

size_t ReadCount(std::string_view format, size_t* i) {
  size_t n = 0;
  while (*i < format.size() && format[*i] >= '0' && format[*i] <= '9') {
    // Capping each step keeps a long run of digits from overflowing; the cap still exceeds any
    // width the result could hold.
    n = std::min(n * 10 + static_cast<size_t>(format[*i] - '0'), StringExpression::kMaxResultSize + 1);
    ++*i;
  }
  return n;
}

DecimalFormat ParseDecimalFormat(std::string_view format) {
  DecimalFormat d;
  size_t i = 0;
  // Flags may come in any order and may repeat; "#" is accepted and has no effect.
  for (; i < format.size(); ++i) {
    char c = format[i];
    if (c == '-') d.minus = true;
    else if (c == '+') d.plus = true;
    else if (c == ' ') d.space = true;
    else if (c == '0') d.zero = true;
    else if (c != '#') break;
  }
  d.width = ReadCount(format, &i);
  if (i < format.size() && format[i] == '.') {
    ++i;
    d.has_precision = true;
    d.precision = ReadCount(format, &i);
  }
  return d;  // anything after the precision is ignored
}

}  // namespace

std::string FormatDecimal(int64_t value, std::string_view format) {
  DecimalFormat d = ParseDecimalFormat(format);
  bool negative = value < 0;
  // Negating in unsigned arithmetic also handles INT64_MIN, whose magnitude has no int64_t form.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = fmt::format("{}", magnitude);
  std::string sign = negative ? "-" : d.plus ? "+" : d.space ? " " : "";
  // As with printf, a precision sets the minimum digit count and disables the 0 flag; precision 0
  // prints no digits for zero.
  if (d.has_precision) {
    if (d.precision == 0 && magnitude == 0) digits.clear();
    if (digits.size() < d.precision) digits.insert(0, d.precision - digits.size(), '0');
  } else if (d.zero && !d.minus && d.width > sign.size() + digits.size()) {
    digits.insert(0, d.width - sign.size() - digits.size(), '0');
  }
  std::string out = sign + digits;
  if (out.size() < d.width) {
    // The - flag pads on the right: 42 with "-5" gives "42   ".
    if (d.minus) out.append(d.width - out.size(), ' ');
    else out.insert(0, d.width - out.size(), ' ');
  }
  return out;
}

bool ReadHostName(std::string* out) {
  char buf[HOST_NAME_MAX + 1];
  if (gethostname(buf, sizeof(buf)) != 0) return false;
  // gethostname need not terminate a truncated name, so the last byte is forced to NUL.
  buf[HOST_NAME_MAX] = '\0';
  *out = buf;
  return true;
}

StringExpression NewStringExpression(const std::vector<std::string>& pairs) {
  StringExpression e;
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) e.Add(pairs[i], pairs[i + 1]);
  std::string host;
  // Added after the pairs, so it overrides a pair of the same name.
  if (ReadHostName(&host)) e.Add("host_node_name", std::move(host));
  return e;
}

StringExpression& StringExpression::Add(std::string name, std::string value) {
  env_[std::move(name)] = std::move(value);
  return *this;
}

const std::string* StringExpression::Lookup(const std::string& name, std::string* scratch) const {
  auto it = env_.find(name);
  // Own variables come first, so an added "ENV_X" shadows the environment.
  if (it != env_.end()) return &it->second;
  constexpr std::string_view kEnvPrefix = "ENV_";
  if (name.size() > kEnvPrefix.size() && name.starts_with(kEnvPrefix) &&
      name.find('\0') == std::string::npos) {
    const char* value = std::getenv(name.c_str() + kEnvPrefix.size());
    if (value != nullptr) {
      *scratch = value;
      // The environment value is copied into the caller's scratch, and the returned pointer is
      // valid until the next Lookup with that scratch.
      return scratch;
    }
  }
  return nullptr;
}

// Replaces the first reference, then searches again from the start: a value
// that holds a reference is expanded too. Nothing before the replaced
// reference can hold "%(" except across its first character, so the search
// resumes one character before it.
Result<std::string> StringExpression::Eval(std::string_view input) const {
  std::string text(input);
  size_t from = 0;
  int replacements = 0;
  size_t work = 0;
  std::string scratch;
  while (true) {
    size_t start = text.find("%(", from);
    if (start == std::string::npos) return text;
    size_t close = text.find(')', start + 1);
    // Without a ")", close becomes the text end and the letter search below fails, so the
    // reference is reported as an error.
    if (close == std::string::npos) close = text.size();
    size_t letter = close + 1;
    while (letter < text.size() && !IsAsciiLetter(text[letter])) ++letter;
    if (letter >= text.size()) return Error::Msg("invalid string expression format");
    std::string name = text.substr(start + 2, close - start - 2);
    const std::string* value = Lookup(name, &scratch);
    if (value == nullptr) return Error::Msg("fail to find the environment variable " + name);
    std::string replacement;
    char conversion = text[letter];
    if (conversion == 's') {
      replacement = *value;
    } else if (conversion == 'd') {
      std::optional<int64_t> n = ParseInt(*value);
      if (!n) return Error::Msg("can't convert " + *value + " to integer");
      replacement = FormatDecimal(*n, std::string_view(text).substr(close + 1, letter - close - 1));
    } else {
      return Error::Msg(fmt::format("not implement type:{}", static_cast<int>(conversion)));
    }
    size_t ref_size = letter + 1 - start;
    size_t new_size = text.size() - ref_size + replacement.size();
    // work sums the size of every intermediate text, bounding the total rewriting even when each
    // single result stays small.
    work += new_size;
    if (++replacements > kMaxReplacements || new_size > kMaxResultSize || work > kMaxWork) {
      return Error::Msg("string expression does not end: variable " + name +
                        " expands without limit");
    }
    text.replace(start, ref_size, replacement);
    from = start > 0 ? start - 1 : 0;
  }
}

}  // namespace orvane::config
