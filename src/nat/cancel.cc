/*
 * Cancel is an eventfd. Fire adds to its counter, which makes it readable to every later poll, and
 * nothing reads the counter back, so a fired Cancel stays fired. WaitFd polls the watched
 * descriptor together with that eventfd. UniqueFd closes the descriptor it owns.
 */
#include "nat/cancel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace orvane::nat {

Cancel::Cancel() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Cancel::~Cancel() {
  if (fd_ >= 0) ::close(fd_);
}

void Cancel::Fire() {
  uint64_t one = 1;
  if (fd_ >= 0) (void)!::write(fd_, &one, sizeof one);
}

bool Cancel::fired() const {
  pollfd p{fd_, POLLIN, 0};
  return fd_ >= 0 && ::poll(&p, 1, 0) == 1;
}

WaitResult WaitFd(int fd, short events, Clock::time_point deadline, const Cancel* cancel) {
  pollfd fds[2] = {{fd, events, 0}, {cancel ? cancel->fd() : -1, POLLIN, 0}};
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) left = std::chrono::milliseconds(0);
    // round up so that a wait never ends just before its deadline
    int ms = static_cast<int>(std::min<int64_t>(left.count() + 1, 1 << 30));
    int n = ::poll(fds, cancel ? 2 : 1, ms);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return WaitResult::kError;
    // Cancellation is checked first, so a fired signal wins even when the descriptor is also
    // ready.
    if (cancel && fds[1].revents) return WaitResult::kCancelled;
    if (fds[0].revents) return WaitResult::kReady;
    // An early wakeup with nothing ready loops and waits again for the time that is left.
    if (Clock::now() >= deadline) return WaitResult::kTimeout;
  }
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

}  // namespace orvane::nat
