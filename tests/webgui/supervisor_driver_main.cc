// A real supervisor for the dashboard's browser test. Loads the
// configuration file named by its one argument, prints "ready <address>"
// once the control server listens, reloads the file on SIGHUP (printing
// "reloaded ok" or "reloaded <error>") and ends on SIGTERM or SIGINT.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <iostream>

#include "supervisor/supervisor.h"

namespace orvane {
namespace {

int Run(const char* config_file) {
  sigset_t waited;
  sigemptyset(&waited);
  sigaddset(&waited, SIGHUP);
  sigaddset(&waited, SIGTERM);
  sigaddset(&waited, SIGINT);
  // Blocked before any thread starts, so every thread inherits the mask and
  // only sigwait below sees these signals.
  pthread_sigmask(SIG_BLOCK, &waited, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<supervisor::Supervisor> sup = supervisor::NewSupervisor(config_file);
  supervisor::Supervisor::ReloadResult loaded = sup->Reload();
  if (loaded.error.failed()) {
    std::cerr << "load " << config_file << ": " << loaded.error.message() << std::endl;
    return 1;
  }
  std::cout << "ready " << sup->GetXMLRPC().BoundAddress("tcp") << std::endl;
  for (;;) {
    int sig = 0;
    if (sigwait(&waited, &sig) != 0) return 1;
    if (sig != SIGHUP) break;
    Error e = sup->Reload().error;
    std::cout << "reloaded " << (e.ok() ? "ok" : e.message()) << std::endl;
  }
  sup->GetManager().StopAllProcesses();
  return 0;
}

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <supervisor configuration file>\n", argv[0]);
    return 2;
  }
  return orvane::Run(argv[1]);
}
