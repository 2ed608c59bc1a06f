/*
 * Builds the data a manifest template is rendered with. The launcher's options and host names are
 * written out as one JSON object, decoded back into a member map and laid over the configuration
 * keys, then wrapped as a template value. BuildTemplateData calls TemplateDataMap, which calls
 * EncodeTemplateEnvironment.
 */
#include "launcher/template_data.h"

#include "base/build_info.h"
#include "base/json_decode.h"
#include "launcher/state.h"

namespace orvane::launcher {

TemplateEnvironment templateEnv{&opts, std::string(GOOS()), GOARCH()};

std::string EncodeTemplateEnvironment(const TemplateEnvironment& env) {
  static const Opts kEmpty;
  // A null opts encodes a default-constructed Opts instead of failing.
  std::string text = json::Encode(env.opts != nullptr ? *env.opts : kEmpty);
  text.pop_back();  // the closing brace: the host names follow the options
  text += ",\"GOOS\":";
  json::AppendQuoted(&text, env.GOOS);
  text += ",\"GOARCH\":";
  json::AppendQuoted(&text, env.GOARCH);
  text += '}';
  return text;
}

Result<std::map<std::string, json::JsonValue>> TemplateDataMap(
    const std::map<std::string, json::JsonValue>& config, const TemplateEnvironment& env) {
  std::map<std::string, json::JsonValue> env_members;
  if (Error err = json::Decode(EncodeTemplateEnvironment(env), &env_members); err.failed()) {
    return Error::Msg("template environment: " + err.message());
  }
  std::map<std::string, json::JsonValue> data = config;
  // Assigning over the copy means that when a key clashes exactly, the environment's value
  // replaces the configuration's.
  for (auto& [key, value] : env_members) data[key] = std::move(value);
  return data;
}

Result<tmpl::Value> BuildTemplateData(const std::map<std::string, json::JsonValue>& config,
                                      const TemplateEnvironment& env) {
  Result<std::map<std::string, json::JsonValue>> data = TemplateDataMap(config, env);
  if (!data.ok()) return data.error();
  return tmpl::FromJson(json::JsonValue(json::JsonValue::Object(std::move(*data))));
}

}  // namespace orvane::launcher
