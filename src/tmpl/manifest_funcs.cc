#include "tmpl/manifest_funcs.h"

#include "tmpl/unicode.h"

namespace orvane::tmpl {
namespace {

// The number of runs of non-space characters, spaces as Unicode defines them.
int64_t CountFields(std::string_view s) {
  int64_t n = 0;
  bool in_field = false;
  for (size_t i = 0; i < s.size();) {
    internal::DecodedRune d = internal::DecodeRune(s, i);
    bool space = internal::IsUnicodeSpace(d.rune);
    if (!space && !in_field) ++n;
    in_field = !space;
    i += d.size;
  }
  return n;
}

}  // namespace

FuncMap ManifestFuncs() {
  FuncMap funcs;
  // Template data holds maps, lists and scalars only: no value is a record.
  funcs["hasField"] = Function{{ParamType::kAny, ParamType::kString}, false,
                               [](std::span<const Value>) -> Result<Value> { return Value::Bool(false); }};
  funcs["splitCount"] = Function{{ParamType::kString}, false, [](std::span<const Value> args) -> Result<Value> {
                                   return Value::Int(CountFields(args[0].string()));
                                 }};
  return funcs;
}

}  // namespace orvane::tmpl
