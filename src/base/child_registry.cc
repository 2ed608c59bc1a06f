#include "base/child_registry.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace orvane {
namespace {

// Blocks until `pid` (or any child, for P_ALL) has ended, without collecting
// it. Returns the ended child's pid, or -1 with errno.
pid_t WaitEnded(idtype_t idtype, pid_t pid) {
  for (;;) {
    siginfo_t info{};
    if (waitid(idtype, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) return info.si_pid;
    if (errno != EINTR) return -1;
  }
}

pid_t CollectNoHang(pid_t pid, int* status) {
  for (;;) {
    pid_t r = waitpid(pid, status, WNOHANG);
    if (r >= 0 || errno != EINTR) return r;
  }
}

}  // namespace

ChildRegistry& ChildRegistry::Get() {
  static ChildRegistry* registry = new ChildRegistry();  // lives for the whole process
  return *registry;
}

pid_t ChildRegistry::SpawnOwned(const std::function<pid_t()>& spawn) {
  std::lock_guard<std::mutex> lock(mu_);
  pid_t pid = spawn();
  if (pid > 0) {
    owned_.insert(pid);
    ++generation_;
    changed_.notify_all();
  }
  return pid;
}

pid_t ChildRegistry::WaitOwned(pid_t pid, int* status, bool nohang) {
  int ignored = 0;
  if (status == nullptr) status = &ignored;
  if (!nohang && WaitEnded(P_PID, pid) < 0) return -1;
  std::lock_guard<std::mutex> lock(mu_);
  pid_t r = CollectNoHang(pid, status);
  if (r == pid && owned_.erase(pid) > 0) {
    ++generation_;
    changed_.notify_all();
  }
  return r;
}

void ChildRegistry::Disown(pid_t pid) {
  std::lock_guard<std::mutex> lock(mu_);
  if (owned_.erase(pid) > 0) {
    ++generation_;
    changed_.notify_all();
  }
}

bool ChildRegistry::IsOwned(pid_t pid) const {
  std::lock_guard<std::mutex> lock(mu_);
  return owned_.count(pid) > 0;
}

ZombieReaper::ZombieReaper(ChildRegistry& registry, ReapedFunc on_reaped)
    : registry_(registry), on_reaped_(std::move(on_reaped)), thread_([this] { Loop(); }) {}

ZombieReaper::~ZombieReaper() {
  {
    std::lock_guard<std::mutex> lock(registry_.mu_);
    stop_ = true;
    registry_.changed_.notify_all();
  }
  // A thread blocked in waitid wakes only when a child ends: end one.
  pid_t waker = registry_.SpawnOwned([] {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    return pid;
  });
  thread_.join();
  if (waker > 0) registry_.WaitOwned(waker, nullptr);
}

void ZombieReaper::Loop() {
  for (;;) {
    uint64_t generation;
    {
      std::lock_guard<std::mutex> lock(registry_.mu_);
      if (stop_) return;
      generation = registry_.generation_;
    }
    pid_t pid = WaitEnded(P_ALL, 0);
    if (pid < 0) {  // ECHILD: no children; the next one comes from a registration
      WaitForChange(generation);
      continue;
    }
    if (!HandleEnded(pid)) return;
  }
}

bool ZombieReaper::HandleEnded(pid_t pid) {
  std::unique_lock<std::mutex> lock(registry_.mu_);
  if (stop_) return false;
  if (registry_.owned_.count(pid) == 0) {
    int status = 0;
    pid_t r = CollectNoHang(pid, &status);
    lock.unlock();
    if (r == pid && on_reaped_) on_reaped_(pid, status);
    return true;
  }
  // Its owner collects it; anything that changes the registry may be that.
  uint64_t generation = registry_.generation_;
  registry_.changed_.wait(lock, [&] { return stop_ || registry_.generation_ != generation; });
  return !stop_;
}

void ZombieReaper::WaitForChange(uint64_t generation) {
  std::unique_lock<std::mutex> lock(registry_.mu_);
  registry_.changed_.wait(lock, [&] { return stop_ || registry_.generation_ != generation; });
}

void ReapZombie() {
  if (getpid() != 1) return;
  static ZombieReaper* reaper =
      new ZombieReaper(ChildRegistry::Get());  // runs for the process's life
  (void)reaper;
}

}  // namespace orvane
