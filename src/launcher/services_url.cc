/*
 * Builds manifest URLs by joining a base URL, a kind path, an optional trimmed channel segment and
 * a per-platform JSON file name. channelURL does the joining for every entry point. The explicit
 * forms take the base and channel as arguments, while the argument-less forms read them from opts
 * and take the host names from templateEnv.
 */
#include "launcher/services_url.h"

#include "base/build_info.h"
#include "launcher/state.h"
#include "launcher/template_data.h"

namespace orvane::launcher {
namespace {

// White space as Unicode defines it, in UTF-8: the ASCII blanks, then
// U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
constexpr std::string_view kSpaces[] = {
    " ",      "\t",     "\n",     "\r",     "\v",     "\f",     "\u0085", "\u00a0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};

// Strips any mix of the listed blanks from both ends, repeating until a whole sweep over kSpaces
// removes nothing, so a tab, then dev, then an ideographic space leaves dev.
std::string_view TrimSpace(std::string_view s) {
  for (bool trimmed = true; trimmed && !s.empty();) {
    trimmed = false;
    for (std::string_view sp : kSpaces) {
      if (s.starts_with(sp)) {
        s.remove_prefix(sp.size());
        trimmed = true;
      }
      if (s.ends_with(sp)) {
        s.remove_suffix(sp.size());
        trimmed = true;
      }
    }
  }
  return s;
}

}  // namespace

std::string channelURL(std::string_view base_url, std::string_view kind, std::string_view channel,
                       std::string_view file_name) {
  std::string url(base_url.empty() ? kDefaultBaseURL : base_url);
  url += kind;
  // A channel of blanks only is dropped, leaving base + kind + file name with no channel segment.
  if (std::string_view trimmed = TrimSpace(channel); !trimmed.empty()) {
    url += trimmed;
    url += '/';
  }
  url += file_name;
  return url;
}

std::string ManifestFileName() { return std::string(GOOS()) + "-" + GOARCH() + ".json"; }

std::string LauncherURL(std::string_view base_url, std::string_view launcher_channel) {
  return channelURL(base_url, "/launcher/", launcher_channel, ManifestFileName());
}

std::string ServicesURL(std::string_view base_url, std::string_view services_channel) {
  // The default substitution applies only to an empty string; a blank channel passes this check
  // and is then trimmed away in channelURL.
  return channelURL(base_url, "/services/", services_channel.empty() ? "default" : services_channel,
                    ManifestFileName());
}

std::string LauncherURL() {
  return channelURL(opts.BaseURL, "/launcher/", opts.LauncherChannel,
                    templateEnv.GOOS + "-" + templateEnv.GOARCH + ".json");
}

std::string ServicesURL() {
  const std::string& channel = opts.ServicesChannel.empty() ? "default" : opts.ServicesChannel;
  return channelURL(opts.BaseURL, "/services/", channel,
                    templateEnv.GOOS + "-" + templateEnv.GOARCH + ".json");
}

}  // namespace orvane::launcher
