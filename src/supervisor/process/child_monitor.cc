#include "supervisor/process/child_monitor.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "base/child_registry.h"

namespace orvane::process {

using SteadyTime = std::chrono::steady_clock::time_point;

struct ChildMonitor::Child {
  uint64_t id = 0;
  pid_t pid = 0;
  int fds[3] = {-1, -1, -1};  // indexed by Kind: pidfd, stdout, stderr
  std::shared_ptr<logging::Logger> loggers[3];
  ExitedFunc exited_func;
  EndedFunc ended;
  ChildExit exit;
  bool exited = false;
  bool finished = false;
  SteadyTime grace_end;
};

namespace {

constexpr size_t kReadSize = 32768;

void setNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

ChildMonitor::ChildMonitor(std::chrono::milliseconds output_grace)
    : output_grace_(output_grace),
      epoll_fd_(::epoll_create1(EPOLL_CLOEXEC)),
      wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = ~uint64_t{0};
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev);
  thread_ = std::thread([this] { loop(); });
}

ChildMonitor::~ChildMonitor() {
  stopping_.store(true);
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof(one));
  thread_.join();
  for (auto& [id, child] : children_) {
    for (int& fd : child->fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  ::close(wake_fd_);
  ::close(epoll_fd_);
}

ChildMonitor& ChildMonitor::Global() {
  // Never destroyed: children may end until the very end of the program.
  static ChildMonitor* monitor = new ChildMonitor();
  return *monitor;
}

size_t ChildMonitor::Size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return children_.size();
}

Error ChildMonitor::Watch(pid_t pid, int out_fd, std::shared_ptr<logging::Logger> out, int err_fd,
                          std::shared_ptr<logging::Logger> err, ExitedFunc exited,
                          EndedFunc ended) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    const int e = errno;
    if (out_fd >= 0) ::close(out_fd);
    if (err_fd >= 0) ::close(err_fd);
    return Error::Errno("pidfd_open", e);
  }
  ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  auto child = std::make_shared<Child>();
  child->pid = pid;
  child->fds[kExit] = pidfd;
  child->fds[kOut] = out_fd;
  child->fds[kErr] = err_fd;
  child->loggers[kOut] = std::move(out);
  child->loggers[kErr] = std::move(err);
  child->exited_func = std::move(exited);
  child->ended = std::move(ended);
  std::lock_guard<std::mutex> lock(mu_);
  child->id = next_id_++;
  children_.emplace(child->id, child);
  for (uint64_t kind : {kExit, kOut, kErr}) {
    const int fd = child->fds[kind];
    if (fd < 0) continue;
    if (kind != kExit) setNonBlocking(fd);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = child->id << 2 | kind;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
  }
  return Error();
}

void ChildMonitor::loop() {
  std::vector<epoll_event> events(64);
  while (!stopping_.load()) {
    const int n = ::epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()),
                               nextTimeoutMs());
    for (int i = 0; i < n; ++i) {
      const uint64_t data = events[i].data.u64;
      if (data == ~uint64_t{0}) continue;
      std::shared_ptr<Child> child;
      {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = children_.find(data >> 2);
        if (it == children_.end()) continue;
        child = it->second;
      }
      onReadable(child, static_cast<Kind>(data & 3));
    }
    expireGraces();
  }
}

void ChildMonitor::onReadable(const std::shared_ptr<Child>& child, Kind kind) {
  if (child->finished || child->fds[kind] < 0) return;
  if (kind == kExit) {
    collect(child.get());
  } else {
    readStream(child.get(), kind);
  }
  finishIfEnded(child, false);
}

void ChildMonitor::collect(Child* child) {
  int status = 0;
  const pid_t r = ChildRegistry::Get().WaitOwned(child->pid, &status, true);
  if (r == 0) return;  // not yet (spurious readiness)
  child->exited = true;
  child->exit.has_status = r == child->pid;
  child->exit.wait_status = status;
  child->grace_end = std::chrono::steady_clock::now() + output_grace_;
  closeStream(child, kExit);
  if (child->exited_func) child->exited_func(child->exit);
}

void ChildMonitor::readStream(Child* child, Kind kind) {
  char buf[kReadSize];
  const ssize_t n = ::read(child->fds[kind], buf, sizeof(buf));
  if (n > 0) {
    if (child->loggers[kind]) {
      [[maybe_unused]] logging::WriteResult w =
          child->loggers[kind]->Write(std::string_view(buf, static_cast<size_t>(n)));
    }
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  closeStream(child, kind);
}

void ChildMonitor::closeStream(Child* child, Kind kind) {
  int& fd = child->fds[kind];
  if (fd < 0) return;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
  fd = -1;
}

void ChildMonitor::finishIfEnded(const std::shared_ptr<Child>& child, bool force) {
  if (child->finished || !child->exited) return;
  const bool streams_done = child->fds[kOut] < 0 && child->fds[kErr] < 0;
  if (!streams_done && !force) return;
  closeStream(child.get(), kOut);
  closeStream(child.get(), kErr);
  child->finished = true;
  {
    std::lock_guard<std::mutex> lock(mu_);
    children_.erase(child->id);
  }
  if (child->ended) child->ended();
}

// The wait until the earliest grace period ends; -1 (forever) when none runs.
int ChildMonitor::nextTimeoutMs() {
  std::lock_guard<std::mutex> lock(mu_);
  SteadyTime earliest = SteadyTime::max();
  for (const auto& [id, child] : children_) {
    if (child->exited && !child->finished) earliest = std::min(earliest, child->grace_end);
  }
  if (earliest == SteadyTime::max()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

void ChildMonitor::expireGraces() {
  std::vector<std::shared_ptr<Child>> expired;
  {
    std::lock_guard<std::mutex> lock(mu_);
    const SteadyTime now = std::chrono::steady_clock::now();
    for (const auto& [id, child] : children_) {
      if (child->exited && !child->finished && child->grace_end <= now) expired.push_back(child);
    }
  }
  for (const auto& child : expired) finishIfEnded(child, true);
}

}  // namespace orvane::process
