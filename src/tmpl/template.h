// The template language: parse a text into a template, render it with data.
//
// Text outside "{{" and "}}" is copied; actions inside them reach into the
// data, call functions and steer the output (if, range, with, define,
// template, block, trimming markers, comments). Results match Go's
// text/template on JSON-shaped data byte for byte. A parsed Template is
// immutable: several threads may render one at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "tmpl/value.h"

namespace orvane::tmpl {

// What a registered function's parameter accepts. kAny takes every value
// (a missing one arrives as null); the others take only that kind (kInt
// and kFloat only from literals or values of that kind).
enum class ParamType { kAny, kString, kInt, kFloat, kBool };

// A function the template may call by name.
struct Function {
  std::vector<ParamType> params;
  bool variadic = false;  // the last parameter takes any number of arguments
  // Gets the arguments checked against `params`; an error stops the render.
  std::function<Result<Value>(std::span<const Value> args)> call;
};

using FuncMap = std::map<std::string, Function, std::less<>>;

namespace internal {
struct TemplateSet;
}

// A parsed template with the named templates it defines.
class Template {
 public:
  explicit Template(std::unique_ptr<internal::TemplateSet> set);
  ~Template();
  Template(const Template&) = delete;
  Template& operator=(const Template&) = delete;

  const std::string& name() const;
  // The names of every template in the set (the main one included), sorted.
  std::vector<std::string> TemplateNames() const;
  const internal::TemplateSet& set() const { return *set_; }

 private:
  std::unique_ptr<internal::TemplateSet> set_;
};

// Limits of one render, so that a hostile template ends in an error.
struct ExecLimits {
  int max_depth = 1000;                   // nested actions and template calls
  size_t max_output = size_t{64} << 20;   // bytes written
  uint64_t max_steps = 20'000'000;        // actions, texts and calls walked
};

// Parses `text` as the template `name`. Functions of `funcs` may be called
// by the template besides the built-in ones (and replace a built-in of the
// same name). The error reads "template NAME:LINE: parse error: ...".
Result<std::unique_ptr<Template>> Parse(std::string_view name, std::string_view text,
                                        const FuncMap& funcs = {});

// Renders the template `t` with `data` as dot and "$", appending to *out.
// On error *out holds what was written before it; the error reads
// "template NAME:LINE: render error: ...".
Error Execute(const Template& t, const Value& data, std::string* out,
              const ExecLimits& limits = {});

// Renders the named template of the set (a "define" or "block").
Error ExecuteTemplate(const Template& t, std::string_view name, const Value& data,
                      std::string* out, const ExecLimits& limits = {});

}  // namespace orvane::tmpl
