// The stop-signal handler, installed at the first supervisor hand-off.
//
// From then on SIGINT and SIGTERM no longer end the process by themselves:
// the first one logs "receive a signal to stop all process & exit", deletes
// the port mappings, shuts the supervisor down and ends the process with
// status 255. Further stop signals during the shutdown are absorbed. The
// handler thread lives for the rest of the process.
#pragma once

#include <functional>
#include <memory>

#include "launcher/gating.h"

namespace orvane::launcher {

struct ShutdownHooks {
  // The port mapper, if one was found (read from the handler's thread).
  std::function<std::shared_ptr<NatPorts>()> port_mapper;
  // Stops every supervised process and returns when they have stopped.
  std::function<void()> shutdown;
  // Ends the process; _exit unless a test says otherwise.
  std::function<void(int status)> exit;
};

// Installs the handler. Call once per process.
void InitSignals(ShutdownHooks hooks);

}  // namespace orvane::launcher
