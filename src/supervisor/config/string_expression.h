// String expressions: replaces references such as "%(program_name)s" or
// "%(process_num)02d" in configuration values with named variables. Every
// expression also offers the process environment as ENV_<NAME> (read at the
// time of evaluation) and the host name as host_node_name.
// A StringExpression is a plain value: build one per evaluation site, not shared.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvane::config {

// A set of named variables and the evaluator of references to them.
class StringExpression {
 public:
  // Longest text an evaluation may produce, most references it may replace,
  // and most bytes it may rewrite in total: a variable that refers to itself
  // fails instead of running on (or running long).
  static constexpr size_t kMaxResultSize = 1 << 20;
  static constexpr int kMaxReplacements = 10000;
  static constexpr size_t kMaxWork = 32 << 20;

  StringExpression() = default;

  // Sets or replaces one variable; returns *this so calls can be chained.
  StringExpression& Add(std::string name, std::string value);

  // The text with every reference replaced, or the first failure.
  Result<std::string> Eval(std::string_view text) const;

  // The value of a variable: its own, else ENV_<NAME> from the environment.
  const std::string* Lookup(const std::string& name, std::string* scratch) const;

 private:
  std::map<std::string, std::string> env_;
};

// Variables from alternating names and values (a trailing name without a value
// is ignored), then host_node_name when the host name can be read.
StringExpression NewStringExpression(const std::vector<std::string>& pairs = {});

// The machine's host name, or nothing when it cannot be read.
bool ReadHostName(std::string* out);

// Formats `value` as a printf-style %d conversion whose flags, width and
// precision are `format` ("02", "-5", "+.3"). Characters that are none of those
// are ignored; width and precision are capped just above kMaxResultSize.
std::string FormatDecimal(int64_t value, std::string_view format);

}  // namespace orvane::config
