// Installing, upgrading and uninstalling services by their command lists.
//
// Each service lives in its own directory under the data directory, with
// the meta file "zor-service.json" recording the version last installed or
// upgraded. All of this runs on the run loop's thread; StopService reaches
// the supervisor through a function the run loop sets once it exists.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "launcher/manifest.h"

namespace orvane::launcher {

inline constexpr const char* kMetaFileName = "zor-service.json";

// The directory of service `name` under `data_dir`. Names that would leave
// the data directory ("", ".", "..", or holding "/") are refused.
Result<std::string> ServiceDirectory(const std::string& data_dir, const std::string& name);

// Runs one command in the service directory.
Error RunCommand(const Command& command, const std::string& dir, const std::string& name);
// Runs the commands in order and stops at the first that fails.
Error RunCommands(const std::vector<const std::vector<Command>*>& lists, const std::string& dir,
                  const std::string& name);

Error ServiceInstall(const Service& service, const std::string& dir);
Error ServiceUpgrade(const Service& service, const std::string& dir);
Error ServiceUninstall(const Service& service, const std::string& dir);

// Installs a service that has no usable meta file, upgrades one whose
// recorded version differs (when `upgrade` allows), and records the new
// version. `*changed` tells whether it installed or upgraded.
Error ServiceInstallOrUpgrade(const Service& service, const std::string& dir, bool upgrade,
                              bool* changed);

// Stops service `name` through the supervisor, waiting until it stopped:
// (stopped, error). Without a supervisor: (false, no error).
using StopServiceFunc = std::function<std::pair<bool, Error>(const std::string& name)>;
void SetStopServiceFunc(StopServiceFunc func);
std::pair<bool, Error> StopService(const std::string& name);

// The meta file's text for `version`: one JSON line and a line end.
std::string MetaFileText(const std::string& version);

}  // namespace orvane::launcher
