// Where the manifests live: the URL of a channel's manifest on the
// distribution server, for the launcher and the services role.
// Pure functions of their arguments and the build's host names (the
// argument-less forms read `opts` and `templateEnv`, fixed after start-up):
// thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace orvane::launcher {

// The distribution server used when no base URL is given.
inline constexpr std::string_view kDefaultBaseURL = "https://dist.orvane.dev";

// base (or kDefaultBaseURL when empty) + kind + the trimmed channel and "/"
// when something is left of it + file name. No other normalisation: a base
// ending in "/" gives a double slash.
std::string channelURL(std::string_view base_url, std::string_view kind, std::string_view channel,
                       std::string_view file_name);

// GOOS + "-" + GOARCH + ".json" with the build's host names.
std::string ManifestFileName();

// The launcher channel's manifest: "/launcher/" and the channel as given.
std::string LauncherURL(std::string_view base_url, std::string_view launcher_channel);
// The services channel's manifest: "/services/" and the channel, an empty
// one being "default" (one of blanks only gives no channel segment).
std::string ServicesURL(std::string_view base_url, std::string_view services_channel);

// The two above for the process-wide `opts`, with `templateEnv`'s host names.
std::string LauncherURL();
std::string ServicesURL();

}  // namespace orvane::launcher
