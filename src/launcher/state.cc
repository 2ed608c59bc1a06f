/*
 * Defines the launcher's shared globals, each starting empty.
 */
#include "launcher/state.h"

namespace orvane::launcher {

Opts opts;
std::string getServicesURL;
std::map<std::string, bool> checkRequirementCache;
std::map<std::string, double> rolloutNumberCache;

}  // namespace orvane::launcher
