// The supervisor hand-off: the launcher's one Supervisor, created at the
// first hand-off and reloaded at every later one, and the wiring that makes
// it reachable from installation (StopService) and from the stop-signal
// handler. Run-loop thread only, except where noted.
#pragma once

#include <string>

#include "base/error.h"
#include "launcher/gating.h"

namespace orvane::supervisor {
class Supervisor;
}

namespace orvane::launcher {

// Writes `text` to `path` (removed again on every way out), creates the
// supervisor and the stop-signal handler on the first call, and reloads the
// supervisor from the file. `gating` provides the port mapper the signal
// handler unmaps; it must outlive the process (it does: the run loop's).
Error ReloadSupervisor(const std::string& path, const std::string& text, Gating* gating);

// The supervisor once the first hand-off made it, else null. Any thread.
supervisor::Supervisor* CurrentSupervisor();

}  // namespace orvane::launcher
