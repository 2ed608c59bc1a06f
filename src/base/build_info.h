// What the build fixed: the program's version, the GOARM value, and the
// host's operating-system and architecture names as the build target names
// them ("linux", "amd64", "arm64", "386", "arm" with the GOARM suffix).
// Constant values: thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// A short source revision, or a fixed fallback outside git.
std::string_view BuildVersion();
// "5", "6", "7" on Arm builds that set it; empty otherwise.
std::string_view BuildGOARM();
// The operating system in lower case: "linux", "darwin", "freebsd", ...
std::string_view GOOS();
// The plain architecture name of the build target: "amd64", "arm64", "386", "arm", ...
std::string_view BuildArch();
// The architecture name of the template data: AdjustArch(BuildArch(), BuildGOARM()).
std::string GOARCH();
// `arch` followed by "v" and `goarm` when `arch` begins with "arm" and
// `goarm` is not empty; `arch` otherwise.
std::string AdjustArch(std::string_view arch, std::string_view goarm);

}  // namespace orvane
