// The launcher's process-wide state, shared by its modules.
//
// `opts` and `getServicesURL` are written only during start-up, on the main
// thread, and only read afterwards: no lock. The two gating caches are used
// only from the run loop's thread. They live for the whole process.
#pragma once

#include <map>
#include <string>

#include "launcher/options.h"

namespace orvane::launcher {

// The effective options, complete after start-up.
extern Opts opts;
// The manifest URL the run loop fetches; set before the run loop starts.
extern std::string getServicesURL;
// Service name -> whether its requirements passed (gating).
extern std::map<std::string, bool> checkRequirementCache;
// Service name -> the host's roll-out draw in [0, 1) (gating).
extern std::map<std::string, double> rolloutNumberCache;

}  // namespace orvane::launcher
