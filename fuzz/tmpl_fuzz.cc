// Fuzzes the template engine: the input is a template text, optionally
// followed by a NUL byte and the JSON text of its data. Every input must end
// in output or an error (parse or render) without a crash, and rendering
// the same template twice must give the same result.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json_decode.h"
#include "base/json_value.h"
#include "tmpl/manifest_funcs.h"
#include "tmpl/template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nul = in.find('\0');
  std::string_view text = in.substr(0, nul);
  orvane::tmpl::Value value = orvane::tmpl::Value::MakeObject(orvane::tmpl::Value::Object{
      {"GOOS", orvane::tmpl::Value::String("linux")}, {"l", orvane::tmpl::Value::MakeArray({})}});
  if (nul != std::string_view::npos) {
    orvane::json::JsonValue json;
    if (orvane::json::Decode(in.substr(nul + 1), &json).ok()) value = orvane::tmpl::FromJson(json);
  }
  static const orvane::tmpl::FuncMap funcs = orvane::tmpl::ManifestFuncs();
  auto t = orvane::tmpl::Parse("fuzz", text, funcs);
  if (!t.ok()) return 0;
  orvane::tmpl::ExecLimits limits;
  limits.max_output = 1 << 20;
  std::string first, second;
  orvane::Error e1 = orvane::tmpl::Execute(**t, value, &first, limits);
  orvane::Error e2 = orvane::tmpl::Execute(**t, value, &second, limits);
  if (e1.ok() != e2.ok() || first != second) std::abort();
  return 0;
}
