#include "launcher/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "base/log.h"

namespace orvane::launcher {
namespace {

// The queue of one signal: a pipe whose write end the signal handler
// fills without blocking. The handler thread reads a single byte.
int g_signal_pipe[2] = {-1, -1};

extern "C" void OnStopSignal(int signo) {
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(signo);
  ssize_t n = ::write(g_signal_pipe[1], &b, 1);  // full pipe: the signal is absorbed
  (void)n;
  errno = saved;
}

std::string SignalName(int signo) {
  std::string name = ::strsignal(signo);
  if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  return name;
}

void HandleOne(const ShutdownHooks& hooks) {
  unsigned char b = 0;
  while (::read(g_signal_pipe[0], &b, 1) < 0 && errno == EINTR) {
  }
  applog::WithField("signal", SignalName(b)).Info("receive a signal to stop all process & exit");
  if (auto mapper = hooks.port_mapper ? hooks.port_mapper() : nullptr) {
    if (Error e = mapper->DeleteAll(); e.failed())
      applog::Errorf("Delete port mapping error: {}", e.message());
  }
  if (hooks.shutdown) hooks.shutdown();
  std::fflush(nullptr);
  if (hooks.exit) hooks.exit(255);
  _exit(255);
}

}  // namespace

void InitSignals(ShutdownHooks hooks) {
  if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0)
    applog::Fatal("create signal queue:", Error::Errno("pipe", errno));
  // One byte fills the queue: later signals find it full and are dropped.
  ::fcntl(g_signal_pipe[1], F_SETFL, O_NONBLOCK);
  ::fcntl(g_signal_pipe[1], F_SETPIPE_SZ, 4096);
  std::thread(HandleOne, std::move(hooks)).detach();  // lives until the process ends
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace orvane::launcher
