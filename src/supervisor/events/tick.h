// The tick task: emits "TICK_5", "TICK_60" and "TICK_3600" events each time
// the wall clock enters a new period of 5, 60 or 3600 seconds. The task
// sleeps until the next period boundary; it never polls.
//
// Thread-safety: TickTimer runs one thread of its own, ended and joined by
// the destructor. TickSchedule is a plain value used by that thread alone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "supervisor/events/event.h"

namespace orvane::events {

using TickClock = std::chrono::system_clock;
using TickPeriods = std::map<std::string, std::chrono::milliseconds>;

// "TICK_5" → 5 s, "TICK_60" → 60 s, "TICK_3600" → 3600 s.
TickPeriods DefaultTickPeriods();

// Which tick names fall due at an observed time. The first observation only
// records each name's period number; a later one reports every name whose
// period number changed since.
class TickSchedule {
 public:
  explicit TickSchedule(TickPeriods periods) : periods_(std::move(periods)) {}

  // The names due at `now`, in name order.
  std::vector<std::string> Observe(TickClock::time_point now);
  // The earliest period boundary after `now`.
  TickClock::time_point NextDeadline(TickClock::time_point now) const;

 private:
  TickPeriods periods_;
  std::map<std::string, int64_t> last_;
};

// Runs a TickSchedule on a thread: observes at start, then sleeps until each
// next boundary and emits a TickEvent (`when`: the observed second) for every
// name due.
class TickTimer {
 public:
  using Emit = std::function<void(const Event&)>;

  // `emit` defaults to EmitEvent of the process-wide registry.
  explicit TickTimer(TickPeriods periods, Emit emit = nullptr);
  ~TickTimer();
  TickTimer(const TickTimer&) = delete;
  TickTimer& operator=(const TickTimer&) = delete;

 private:
  void Run();

  TickSchedule schedule_;
  Emit emit_;
  std::mutex mu_;
  std::condition_variable cond_;
  bool stopping_ = false;  // guarded by mu_
  std::thread task_;
};

// Starts the process-wide tick task with the default periods (once; later
// calls do nothing). It runs for the life of the program.
void startTickTimer();

}  // namespace orvane::events
