// The data a manifest template is rendered with: the configuration file's
// keys, then the launcher's options and host names (TemplateEnvironment).
//
// `templateEnv` is process-wide and refers to `opts` (launcher/state.h); like
// it, it is only read once start-up is over. BuildTemplateData is a pure
// function of its arguments: thread-safe.
#pragma once

#include <map>
#include <string>

#include "base/error.h"
#include "base/json_value.h"
#include "launcher/options.h"
#include "tmpl/value.h"

namespace orvane::launcher {

// The launcher's contribution to the template data: the options' fields as
// if they were its own, then GOOS and GOARCH.
struct TemplateEnvironment {
  const Opts* opts = nullptr;  // borrowed; must outlive this record
  std::string GOOS;
  std::string GOARCH;
};

// Refers to `opts`; the build's host names ("linux", "amd64", "armv7", ...).
extern TemplateEnvironment templateEnv;

// The JSON object of `env`: "BaseURL", "LauncherChannel", "ServicesChannel",
// "BeneficiaryAddr", "ConfigFile", "DataDir", "User", "Version", "GOOS",
// "GOARCH", in this order.
std::string EncodeTemplateEnvironment(const TemplateEnvironment& env);

// The configuration map with the members of `env` written over it: a key
// spelled exactly like one of env's takes env's value; keys that differ in
// letter case stay beside it.
Result<std::map<std::string, json::JsonValue>> TemplateDataMap(
    const std::map<std::string, json::JsonValue>& config, const TemplateEnvironment& env);

// TemplateDataMap as the template engine's value.
Result<tmpl::Value> BuildTemplateData(const std::map<std::string, json::JsonValue>& config,
                                      const TemplateEnvironment& env);

}  // namespace orvane::launcher
