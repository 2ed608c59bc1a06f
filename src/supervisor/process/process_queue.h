// A queue of processes that several threads put into and one thread takes
// from, waiting while it is empty. Thread-safe.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace orvane::process {

class Process;

class ProcessQueue {
 public:
  void Push(std::shared_ptr<Process> p) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      items_.push_back(std::move(p));
    }
    cv_.notify_one();
  }
  // Waits for the next process.
  std::shared_ptr<Process> Pop() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return !items_.empty(); });
    std::shared_ptr<Process> p = std::move(items_.front());
    items_.pop_front();
    return p;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Process>> items_;
};

}  // namespace orvane::process
