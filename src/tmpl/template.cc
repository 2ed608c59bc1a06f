/*
 * Entry points over the parser and executor: Parse copies the name, source and functions into a
 * new set and runs the parser on it. The execute calls look up a tree by name and walk it with a
 * fresh Executor, so the set is only read while rendering.
 */
#include "tmpl/template.h"

#include <fmt/format.h>

#include "tmpl/exec.h"
#include "tmpl/node.h"
#include "tmpl/parser.h"

namespace orvane::tmpl {

Template::Template(std::unique_ptr<internal::TemplateSet> set) : set_(std::move(set)) {}
Template::~Template() = default;

const std::string& Template::name() const { return set_->name; }

std::vector<std::string> Template::TemplateNames() const {
  std::vector<std::string> names;
  for (const auto& [name, tree] : set_->trees) names.push_back(name);
  return names;
}

// The source is copied into the set because text nodes view into set->source, so the caller's text
// may go away once Parse returns.
Result<std::unique_ptr<Template>> Parse(std::string_view name, std::string_view text, const FuncMap& funcs) {
  auto set = std::make_unique<internal::TemplateSet>();
  set->name = std::string(name);
  set->source = std::string(text);
  set->funcs = funcs;
  Error err = internal::ParseInto(set.get());
  if (err.failed()) return err;
  return std::make_unique<Template>(std::move(set));
}

// An unknown name fails before anything is written to *out.
Error ExecuteTemplate(const Template& t, std::string_view name, const Value& data, std::string* out,
                      const ExecLimits& limits) {
  auto it = t.set().trees.find(name);
  if (it == t.set().trees.end()) {
    return Error::Msg(fmt::format("template {}: no template named \"{}\"", t.name(), name));
  }
  internal::Executor exec(t.set(), out, limits);
  return exec.Run(*it->second, data);
}

Error Execute(const Template& t, const Value& data, std::string* out, const ExecLimits& limits) {
  return ExecuteTemplate(t, t.name(), data, out, limits);
}

}  // namespace orvane::tmpl
