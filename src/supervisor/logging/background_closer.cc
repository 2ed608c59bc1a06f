/*
 * Closes descriptors on a dedicated thread so callers of CloseInBackground do not wait on close.
 * Add queues under mu_, and run takes the whole queue at once.
 */
#include "supervisor/logging/background_closer.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane::logging {
namespace {

class BackgroundCloser {
 public:
  BackgroundCloser() : thread_([this] { run(); }) {}
  ~BackgroundCloser() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  BackgroundCloser(const BackgroundCloser&) = delete;
  BackgroundCloser& operator=(const BackgroundCloser&) = delete;

  void Add(int fd) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      fds_.push_back(fd);
    }
    cv_.notify_one();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || !fds_.empty(); });
      std::vector<int> batch;
      batch.swap(fds_);
      lock.unlock();
      // Closing happens without the lock, so Add is never held up by a slow close.
      for (int fd : batch) ::close(fd);
      lock.lock();
      // The thread stops only with an empty queue, so descriptors added before destruction are
      // still closed.
      if (stop_ && fds_.empty()) return;
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<int> fds_;  // guarded by mu_
  bool stop_ = false;     // guarded by mu_
  std::thread thread_;    // last: starts once the members above exist
};

}  // namespace

void CloseInBackground(int fd) {
  // Negative descriptors are ignored and do not start the thread.
  if (fd < 0) return;
  // Created on the first valid call and destroyed at program exit, which joins its thread after
  // the queue drains.
  static BackgroundCloser closer;
  closer.Add(fd);
}

}  // namespace orvane::logging
