// Fuzzes string-expression evaluation: the input's first two lines become the
// values of the variables a and b (so they may refer to each other or to
// themselves), the rest is the text evaluated.
#include <cstdint>
#include <string>
#include <string_view>

#include "supervisor/config/string_expression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  for (int i = 0; i < 2; ++i) {
    size_t nl = in.find('\n');
    parts[i] = in.substr(0, nl);
    in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  }
  parts[2] = in;
  orvane::config::StringExpression e;
  e.Add("a", std::string(parts[0])).Add("b", std::string(parts[1])).Add("n", "42");
  orvane::Result<std::string> r = e.Eval(parts[2]);
  if (r.ok() && r->size() > orvane::config::StringExpression::kMaxResultSize) __builtin_trap();
  (void)orvane::config::FormatDecimal(-7, parts[0].substr(0, 64));
  return 0;
}
