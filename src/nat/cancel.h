// A cancellation signal for blocking network waits, and a poll helper that
// waits for a descriptor until a deadline or until the signal fires.
//
// Fire() and fired() are safe from any thread; WaitFd may be called from
// any number of threads at once.
#pragma once

#include <chrono>

namespace orvane::nat {

using Clock = std::chrono::steady_clock;

class Cancel {
 public:
  Cancel();
  ~Cancel();
  Cancel(const Cancel&) = delete;
  Cancel& operator=(const Cancel&) = delete;

  void Fire();
  bool fired() const;
  int fd() const { return fd_; }

 private:
  int fd_;
};

enum class WaitResult { kReady, kTimeout, kCancelled, kError };

// Waits until `fd` has any of `events` (POLLIN, POLLOUT), `deadline` passes
// or `cancel` (may be null) fires.
WaitResult WaitFd(int fd, short events, Clock::time_point deadline, const Cancel* cancel);

// A socket closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace orvane::nat
