// Registering the launcher as the systemd unit "orvane": the unit text, and
// the install and uninstall sequences run through the "systemctl" program
// found in PATH (its output is not shown). Progress lines go to standard
// output. Run from the main thread only (they print and run commands).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane::launcher {

inline constexpr std::string_view kSystemdUnitName = "orvane";
inline constexpr std::string_view kSystemdUnitPath = "/etc/systemd/system/orvane.service";

// The unit text that starts this executable with the given options (each
// left out when empty) in `dataDir`, or next to the executable when it is
// empty, as `user`.
Result<std::string> SystemdUnitFile(const std::string& beneficiary, const std::string& config,
                                    const std::string& dataDir, const std::string& user);

// Stops a running unit (quietly when that fails), writes the unit file to
// `unit_path`, reloads systemd, enables and restarts the unit.
Error SystemdInstall(const std::string& beneficiary, const std::string& config,
                     const std::string& dataDir, const std::string& user,
                     const std::string& unit_path = std::string(kSystemdUnitPath));

// Disables and stops the unit; the unit file stays.
Error SystemdUninstall();

}  // namespace orvane::launcher
