// Child ownership and the zombie reaper.
//
// Every part that starts a child and collects its exit status itself (the
// supervisor's child waiters, installer commands) starts it through
// ChildRegistry::SpawnOwned and collects it with WaitOwned. The zombie reaper
// collects only the other children: orphans a process-1 launcher adopts.
//
// Design. The registry is a set of owned pids under one mutex, which
// SpawnOwned holds across the fork and the registration, so a child that
// ends at once is owned before anyone can look at it. The reaper thread
// blocks in waitid(P_ALL, WEXITED | WNOWAIT), which reports an ended child
// without collecting it; under the mutex it then collects the child only
// when nobody owns it. For an owned child it sleeps on a condition variable
// until the registry changes (its owner collected it). WaitOwned waits with
// WNOWAIT too and collects under the mutex, so a pid is never reused while
// the registry still names it. With no children at all the reaper sleeps
// until the next registration. No polling anywhere.
//
// Children started without the registry (popen, system, ...) may be
// collected by the reaper before their starter: do not use them while a
// reaper runs. All members are thread-safe.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace orvane {

class ChildRegistry {
 public:
  ChildRegistry() = default;
  ChildRegistry(const ChildRegistry&) = delete;
  ChildRegistry& operator=(const ChildRegistry&) = delete;

  // The process-wide registry.
  static ChildRegistry& Get();

  // Runs `spawn` (fork, posix_spawn, ...: returns the child's pid, or -1
  // with errno set) with the registry locked, and records a started child
  // as owned. Returns what `spawn` returned. `spawn` must not call into the
  // registry; a forked child must not either.
  pid_t SpawnOwned(const std::function<pid_t()>& spawn);

  // Waits for the owned child `pid` to end and collects it: like
  // waitpid(pid, status, 0), or with `nohang` like WNOHANG (0 while the
  // child runs). A collected child is no longer owned. Retries on EINTR;
  // returns -1 with errno on failure.
  pid_t WaitOwned(pid_t pid, int* status, bool nohang = false);

  // Gives up ownership: the reaper collects the child once it has ended.
  void Disown(pid_t pid);

  bool IsOwned(pid_t pid) const;

 private:
  friend class ZombieReaper;

  mutable std::mutex mu_;
  std::condition_variable changed_;  // signalled on every change of owned_
  std::set<pid_t> owned_;            // guarded by mu_
  uint64_t generation_ = 0;          // guarded by mu_; bumped on every change
};

// A thread that collects ended children nobody owns. The destructor stops
// and joins the thread.
class ZombieReaper {
 public:
  // Called after each collection (for tests): pid and wait status.
  using ReapedFunc = std::function<void(pid_t pid, int status)>;

  explicit ZombieReaper(ChildRegistry& registry, ReapedFunc on_reaped = nullptr);
  ~ZombieReaper();
  ZombieReaper(const ZombieReaper&) = delete;
  ZombieReaper& operator=(const ZombieReaper&) = delete;

 private:
  void Loop();
  // Handles one ended child; returns false when the reaper is to stop.
  bool HandleEnded(pid_t pid);
  void WaitForChange(uint64_t generation);

  ChildRegistry& registry_;
  ReapedFunc on_reaped_;
  bool stop_ = false;  // guarded by registry_.mu_
  std::thread thread_;
};

// Starts the process-wide reaper (on ChildRegistry::Get()) when this
// process is process 1; does nothing otherwise. Call once, first thing.
void ReapZombie();

}  // namespace orvane
