// The long-running roles' entry: the run loop over the real modules.
#pragma once

#include "launcher/gating.h"
#include "launcher/run_loop.h"

namespace orvane::launcher {

// The run loop's dependencies wired to the real fetch, gates, installer and
// supervisor hand-off; `gating` must outlive the loop.
RunLoopDeps DefaultRunLoopDeps(Gating* gating);

// Runs passes forever over `getServicesURL` and `opts.DataDir`. The
// environment variable ORVANE_TEST_PASS_SECONDS, when set, replaces the
// 45-75 minute pause between passes (tests).
[[noreturn]] void Run();

}  // namespace orvane::launcher
