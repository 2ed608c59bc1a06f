// Fetching the services manifest: download the template text, render it
// with the template data, read the result as a GetServicesResponse.
//
// Each step is its own function so the manifest tool can stop after any of
// them; GetServices runs them all on the process-wide state. Nothing of a
// failed fetch is returned. The functions share no state: thread-safe
// (GetServices reads `opts`, `templateEnv` and `getServicesURL`, which are
// read-only after start-up).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "launcher/manifest.h"
#include "launcher/template_data.h"
#include "tmpl/template.h"

namespace orvane::launcher {

// The limit of the whole exchange (connection, request, headers, body).
inline constexpr std::chrono::milliseconds kGetServicesTimeout{60'000};
// The largest manifest body read; a longer one is a read error.
inline constexpr uint64_t kMaxManifestBytes = uint64_t{64} << 20;

// GETs `url` (redirects followed, proxy from the environment, TLS verified;
// file:// works too) and returns the body whatever the status. A request
// that fails before any of the body arrived gives "get services failed";
// a failure while reading the body gives the read error's text.
Result<std::string> FetchManifestText(const std::string& url, std::chrono::milliseconds timeout);

// Parses a manifest template, with hasField and splitCount registered.
Result<std::unique_ptr<tmpl::Template>> ParseManifestTemplate(std::string_view text);

// Renders a parsed manifest with `data`; the engine's error unchanged.
Result<std::string> RenderManifest(const tmpl::Template& manifest, const tmpl::Value& data);

// All the steps: fetch `url`, parse, build the data from the configuration
// file at `config_path` and `env`, render, decode. Errors: "get services
// failed", the read error, the template engine's errors, "parse config file
// error: ...", "parse services error: ...".
Result<GetServicesResponse> FetchServices(const std::string& url, const std::string& config_path,
                                          const TemplateEnvironment& env,
                                          std::chrono::milliseconds timeout = kGetServicesTimeout);

// FetchServices of `getServicesURL` with `opts.ConfigFile` and `templateEnv`.
Result<GetServicesResponse> GetServices();

}  // namespace orvane::launcher
