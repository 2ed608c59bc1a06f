#include "launcher/handoff.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "launcher/installer.h"
#include "launcher/signals.h"
#include "supervisor/supervisor.h"

namespace orvane::launcher {
namespace {

// Set once, never freed: the supervisor lives for the whole process.
std::atomic<supervisor::Supervisor*> g_supervisor{nullptr};

// Removes the file when the hand-off ends, whatever happened.
struct RemoveOnExit {
  const std::string& path;
  ~RemoveOnExit() { ::unlink(path.c_str()); }
};

Error WriteAll(int fd, const std::string& path, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::Errno("write " + path, errno);
    text.remove_prefix(static_cast<size_t>(n));
  }
  return Error();
}

supervisor::Supervisor* CreateSupervisor(const std::string& path, Gating* gating) {
  supervisor::Supervisor* s = supervisor::NewSupervisor(path).release();
  g_supervisor.store(s);
  SetStopServiceFunc([s](const std::string& name) {
    supervisor::StartProcessArgs args;
    args.Name = name;
    args.Wait = true;
    supervisor::BooleanReply reply;
    Error e = s->StopProcess(nullptr, args, &reply);
    return std::pair<bool, Error>(reply.Success, e);
  });
  ShutdownHooks hooks;
  hooks.port_mapper = [gating] { return gating ? gating->PortMapper() : nullptr; };
  hooks.shutdown = [s] {
    supervisor::RetReply reply;
    (void)s->Shutdown(nullptr, supervisor::NoArgs(), &reply);
  };
  InitSignals(std::move(hooks));
  return s;
}

}  // namespace

Error ReloadSupervisor(const std::string& path, const std::string& text, Gating* gating) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Error::Errno("open " + path, errno);
  RemoveOnExit remove{path};
  Error e = WriteAll(fd, path, text);
  if (::close(fd) != 0 && e.ok()) e = Error::Errno("close " + path, errno);
  if (e.failed()) return e;
  supervisor::Supervisor* s = g_supervisor.load();
  if (s == nullptr) s = CreateSupervisor(path, gating);
  return s->Reload().error;
}

supervisor::Supervisor* CurrentSupervisor() { return g_supervisor.load(); }

}  // namespace orvane::launcher
