// Small fakes for the logging tests: an emitter that records every block it
// is told of, and a locker that counts how often it was taken.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "supervisor/logging/logger.h"

namespace orvane::logging::testing {

class RecordingEmitter final : public LogEventEmitter {
 public:
  void emitLogEvent(std::string_view text) override {
    std::lock_guard<std::mutex> lock(mu_);
    blocks_.emplace_back(text);
  }
  std::vector<std::string> blocks() const {
    std::lock_guard<std::mutex> lock(mu_);
    return blocks_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> blocks_;
};

class CountingLocker final : public Locker {
 public:
  void Lock() override {
    mu_.lock();
    locks_++;
  }
  void Unlock() override { mu_.unlock(); }
  int locks() const { return locks_; }

 private:
  std::mutex mu_;
  std::atomic<int> locks_{0};
};

}  // namespace orvane::logging::testing
