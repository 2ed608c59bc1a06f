/*
 * Watch opens a pidfd for the child, adds it to the monitor's epoll set under a fresh id, and
 * starts a reader thread when there are pipes. The monitor loop dispatches each event by tag: its
 * own wake eventfd, the done eventfd that readers signal through signalReaderDone, or a child id,
 * for which onExit reaps the child and wakes its reader. onReadersDone joins finished readers, and
 * finishIfEnded removes a child once both its exit and its reader are done.
 */
#include "supervisor/process/child_monitor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "base/child_registry.h"
#include "supervisor/process/unique_fd.h"

namespace orvane::process {

using SteadyTime = std::chrono::steady_clock::time_point;

// The entry in children_ keeps it alive, and it is erased only after its reader is joined, so the
// raw pointer a reader holds stays valid.
struct ChildMonitor::Child {
  uint64_t id = 0;
  pid_t pid = 0;
  UniqueFd pidfd;                                // closed once the exit is collected
  UniqueFd streams[2];                           // stdout, stderr: the reader's
  std::shared_ptr<logging::Logger> loggers[2];   // used by the reader only
  UniqueFd reader_wake;                          // eventfd: exited, or the monitor stops
  std::thread reader;
  // Monitor thread only (set in Watch before the child is published).
  bool reader_done = false;  // the reader has finished and been joined
  ExitedFunc exited_func;
  EndedFunc ended;
  ChildExit exit;
  bool exited = false;
  bool finished = false;
};

namespace {

constexpr size_t kReadSize = 32768;
// The two largest values tag the monitor's own eventfds; child ids start at 1 and count up, so
// they never collide.
constexpr uint64_t kWakeTag = ~uint64_t{0};
constexpr uint64_t kDoneTag = ~uint64_t{0} - 1;

void setNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void signalEventFd(int fd) {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof(one));
}

void drainEventFd(int fd) {
  uint64_t value = 0;
  // One read resets the counter to zero, so several signals fold into a single wake-up.
  [[maybe_unused]] ssize_t n = ::read(fd, &value, sizeof(value));
}

void addToEpoll(int epoll_fd, int fd, uint64_t tag) {
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = tag;
  ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev);
}

// Reads one chunk of `fd` into `logger`; closes `fd` at its end or on an error.
void readChunk(UniqueFd& fd, const std::shared_ptr<logging::Logger>& logger) {
  char buf[kReadSize];
  // Zero bytes means every writer of the pipe is gone; the descriptor is then closed, which takes
  // it out of the reader's loop. With no logger the data is dropped but the pipe is still drained.
  const ssize_t n = ::read(fd.get(), buf, sizeof(buf));
  if (n > 0) {
    if (logger) {
      [[maybe_unused]] logging::WriteResult w = logger->Write(std::string_view(buf, static_cast<size_t>(n)));
    }
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  fd.reset();
}

}  // namespace

ChildMonitor::ChildMonitor(std::chrono::milliseconds output_grace)
    : output_grace_(output_grace),
      epoll_fd_(::epoll_create1(EPOLL_CLOEXEC)),
      wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      done_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  addToEpoll(epoll_fd_, wake_fd_, kWakeTag);
  addToEpoll(epoll_fd_, done_fd_, kDoneTag);
  thread_ = std::thread([this] { loop(); });
}

ChildMonitor::~ChildMonitor() {
  // The monitor thread is stopped and joined before any reader, so no onExit or finishIfEnded runs
  // while readers are joined.
  stopping_.store(true);
  signalEventFd(wake_fd_);
  thread_.join();
  // Readers see `stopping_` when woken; their children's fds close with them.
  for (auto& [id, child] : children_) {
    // A reader that finished but was not yet joined by onReadersDone is still joinable; waking it
    // does nothing and its join returns at once.
    if (!child->reader.joinable()) continue;
    signalEventFd(child->reader_wake.get());
    child->reader.join();
  }
  children_.clear();
  ::close(done_fd_);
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
  auto child = std::make_shared<Child>();
  child->streams[0].reset(out_fd);
  child->streams[1].reset(err_fd);
  child->pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  // Returning here drops `child`, and with it the output descriptors it already holds.
  if (!child->pidfd.valid()) return Error::Errno("pidfd_open", errno);
  ::fcntl(child->pidfd.get(), F_SETFD, FD_CLOEXEC);
  child->pid = pid;
  child->loggers[0] = std::move(out);
  child->loggers[1] = std::move(err);
  child->exited_func = std::move(exited);
  child->ended = std::move(ended);
  const bool has_output = out_fd >= 0 || err_fd >= 0;
  // A child without pipes needs no reader, so it ends as soon as its exit is collected.
  child->reader_done = !has_output;
  if (has_output) {
    child->reader_wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!child->reader_wake.valid()) return Error::Errno("eventfd", errno);
    for (UniqueFd& fd : child->streams) {
      if (fd.valid()) setNonBlocking(fd.get());
    }
  }
  // Under the lock: neither the monitor nor the reader can look the child up
  // before it is in the map.
  std::lock_guard<std::mutex> lock(mu_);
  // The id doubles as the epoll tag of this child's pidfd.
  child->id = next_id_++;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = child->id;
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, child->pidfd.get(), &ev) != 0) {
    return Error::Errno("epoll_ctl", errno);
  }
  if (has_output) {
    try {
      child->reader = std::thread([this, c = child.get()] { readOutput(c); });
    } catch (const std::system_error& e) {  // out of threads
      ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, child->pidfd.get(), nullptr);
      return Error::Msg(std::string("fail to create the output reader: ") + e.what());
    }
  }
  children_.emplace(child->id, child);
  return Error();
}

void ChildMonitor::loop() {
  epoll_event events[64];
  while (!stopping_.load()) {
    // An interrupted wait returns -1, which skips the batch and re-checks stopping_.
    const int n = ::epoll_wait(epoll_fd_, events, 64, -1);
    for (int i = 0; i < n; ++i) {
      const uint64_t tag = events[i].data.u64;
      if (tag == kWakeTag) continue;
      if (tag == kDoneTag) {
        onReadersDone();
        continue;
      }
      std::shared_ptr<Child> child;
      {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = children_.find(tag);
        // A missing id is a child that has already finished.
        if (it == children_.end()) continue;
        child = it->second;
      }
      onExit(child);
    }
  }
}

void ChildMonitor::onExit(const std::shared_ptr<Child>& child) {
  if (child->exited) return;
  int status = 0;
  const pid_t r = ChildRegistry::Get().WaitOwned(child->pid, &status, true);
  if (r == 0) return;  // not yet (spurious readiness)
  child->exited = true;
  // A result other than 0 or the pid still marks the child exited, but with no status.
  child->exit.has_status = r == child->pid;
  child->exit.wait_status = status;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, child->pidfd.get(), nullptr);
  child->pidfd.reset();
  if (child->exited_func) child->exited_func(child->exit);
  // The reader now reads what is left, for at most the output grace.
  if (!child->reader_done) signalEventFd(child->reader_wake.get());
  finishIfEnded(child);
}

void ChildMonitor::onReadersDone() {
  // Draining before collecting means an id queued after the lock is released signals done_fd_
  // again, so none is missed; at worst a later pass finds no ids.
  drainEventFd(done_fd_);
  std::vector<std::shared_ptr<Child>> done;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (uint64_t id : done_) {
      auto it = children_.find(id);
      if (it != children_.end()) done.push_back(it->second);
    }
    done_.clear();
  }
  for (const auto& child : done) {
    child->reader.join();  // it has finished: no wait
    child->reader_done = true;
    finishIfEnded(child);
  }
}

void ChildMonitor::finishIfEnded(const std::shared_ptr<Child>& child) {
  // Both exit and reader must be done; `finished` makes any further call for this child do
  // nothing.
  if (child->finished || !child->exited || !child->reader_done) return;
  child->finished = true;
  {
    std::lock_guard<std::mutex> lock(mu_);
    children_.erase(child->id);
  }
  // Everything of the child is released before its owner hears of the end.
  child->reader_wake.reset();
  child->loggers[0].reset();
  child->loggers[1].reset();
  // exited_func's captures are released before `ended` runs, and `ended` leaves the child as it is
  // called.
  const EndedFunc ended = std::move(child->ended);
  child->exited_func = nullptr;
  if (ended) ended();
}

void ChildMonitor::readOutput(Child* child) {
  bool exited = false;
  SteadyTime grace_end{};
  while (child->streams[0].valid() || child->streams[1].valid()) {
    int timeout = -1;
    if (exited) {
      // The remaining grace rounds up: with 1500.2 ms left the poll waits 1501 ms; once nothing is
      // left the reader stops even with a pipe still open.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(grace_end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      timeout = static_cast<int>(left.count());
    }
    pollfd fds[3] = {{child->reader_wake.get(), POLLIN, 0},
                     {child->streams[0].get(), POLLIN, 0},
                     {child->streams[1].get(), POLLIN, 0}};  // poll skips fds of -1
    const int n = ::poll(fds, 3, timeout);
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    if (fds[0].revents != 0) {
      drainEventFd(child->reader_wake.get());
      // Only the destructor sets stopping_; a wake then ends the reader without reading more.
      if (stopping_.load()) break;
      // The grace counts from the first wake only.
      if (!exited) grace_end = std::chrono::steady_clock::now() + output_grace_;
      exited = true;
    }
    // At most one chunk per ready stream per pass, so a busy stream cannot starve the other.
    for (int i = 0; i < 2; ++i) {
      if (fds[i + 1].revents != 0) readChunk(child->streams[i], child->loggers[i]);
    }
  }
  child->streams[0].reset();
  child->streams[1].reset();
  signalReaderDone(child->id);
}

void ChildMonitor::signalReaderDone(uint64_t id) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The id is queued before done_fd_ is signalled, so the monitor finds it when it wakes.
    done_.push_back(id);
  }
  signalEventFd(done_fd_);
}

}  // namespace orvane::process
