/*
 * Wires the run loop to the real services fetch, gates, installer and supervisor hand-off, then
 * runs passes forever. Each pass returns the pause until the next one, and the loop sleeps for
 * that long.
 */
#include "launcher/run.h"

#include <cstdlib>
#include <thread>

#include "base/random.h"
#include "launcher/get_services.h"
#include "launcher/handoff.h"
#include "launcher/installer.h"
#include "launcher/port_access.h"
#include "launcher/state.h"

namespace orvane::launcher {

RunLoopDeps DefaultRunLoopDeps(Gating* gating) {
  RunLoopDeps deps;
  deps.get_services = [] { return GetServices(); };
  deps.check_rollout = [gating](const Service& s) { return gating->CheckRollout(s); };
  deps.check_requirement = [gating](const Service& s) { return gating->CheckRequirement(s); };
  // The mapping's result value is dropped; the loop only needs to know whether mapping failed.
  deps.add_port_mapping = [gating](const Service& s) { return gating->AddPortMapping(s).error(); };
  deps.install_or_upgrade = ServiceInstallOrUpgrade;
  deps.uninstall = ServiceUninstall;
  deps.reload_supervisor = [gating](const std::string& path, const std::string& text) {
    // The gates are passed along so the supervisor hand-off can use the same port state.
    return ReloadSupervisor(path, text, gating);
  };
  deps.random = RandomFloat64;
  return deps;
}

void Run() {
  static Gating* gating = new Gating(DefaultGatingDeps(portCheckerConfig));  // lives for the whole process
  RunLoop loop(opts.DataDir, DefaultRunLoopDeps(gating));
  // Read once before the loop starts; later changes to the environment are not seen.
  const char* test_pause = std::getenv("ORVANE_TEST_PASS_SECONDS");
  for (;;) {
    auto pause = loop.Pass();
    // std::atoi gives 0 for text it cannot read, which makes the passes run back to back.
    if (test_pause != nullptr) pause = std::chrono::seconds(std::atoi(test_pause));
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace orvane::launcher
