/*
 * Turns the wall clock into tick events. TickSchedule numbers each period by flooring milliseconds
 * since the epoch over the period's length, and reports the names whose number changed.
 * TickTimer's thread sleeps to the nearest boundary from NextDeadline, observes, and emits one
 * TickEvent per due name. mu_ guards stopping_ and orders the thread against the destructor.
 */
#include "supervisor/events/tick.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "supervisor/events/event_listener_manager.h"

namespace orvane::events {
namespace {

int64_t Millis(TickClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Whole periods since the epoch, rounding toward minus infinity.
int64_t PeriodNumber(int64_t millis, int64_t period) {
  int64_t q = millis / period;
  // Example: millis -1 with period 5000 gives q 0 and remainder -1, so -1; millis 12000 gives 2.
  return (millis % period != 0 && millis < 0) ? q - 1 : q;
}

}  // namespace

TickPeriods DefaultTickPeriods() {
  using std::chrono::seconds;
  return {{"TICK_5", seconds(5)}, {"TICK_60", seconds(60)}, {"TICK_3600", seconds(3600)}};
}

std::vector<std::string> TickSchedule::Observe(TickClock::time_point now) {
  std::vector<std::string> due;
  int64_t ms = Millis(now);
  for (const auto& [name, period] : periods_) {
    if (period.count() <= 0) continue;
    int64_t number = PeriodNumber(ms, period.count());
    // The first sight of a name only records it. A jump over several periods reports the name
    // once.
    auto [it, inserted] = last_.try_emplace(name, number);
    if (!inserted && it->second != number) {
      it->second = number;
      due.push_back(name);
    }
  }
  return due;
}

TickClock::time_point TickSchedule::NextDeadline(TickClock::time_point now) const {
  int64_t ms = Millis(now);
  int64_t best = INT64_MAX;
  for (const auto& [name, period] : periods_) {
    if (period.count() <= 0) continue;
    // Example: at 12300 ms with periods 5000 and 60000, the candidates are 15000 and 60000, so
    // 15000.
    best = std::min(best, (PeriodNumber(ms, period.count()) + 1) * period.count());
  }
  // With no positive period, the thread waits until it is stopped.
  if (best == INT64_MAX) return TickClock::time_point::max();
  return TickClock::time_point(std::chrono::duration_cast<TickClock::duration>(
      std::chrono::milliseconds(best)));
}

TickTimer::TickTimer(TickPeriods periods, Emit emit)
    : schedule_(std::move(periods)), emit_(std::move(emit)) {
  if (!emit_) emit_ = [](const Event& e) { EmitEvent(e); };
  // The thread starts last, after emit_ has its default, because Run calls emit_.
  task_ = std::thread([this] { Run(); });
}

TickTimer::~TickTimer() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cond_.notify_all();
  task_.join();
}

void TickTimer::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  TickClock::time_point now = TickClock::now();
  // This first observation records the current periods, so the first wake-up reports only
  // boundaries crossed after it.
  schedule_.Observe(now);
  while (true) {
    TickClock::time_point deadline = schedule_.NextDeadline(now);
    // Wakes at the deadline; an early wake-up (clock set back) sleeps again.
    if (cond_.wait_until(lock, deadline, [this] { return stopping_; })) return;
    now = TickClock::now();
    // continue recomputes the deadline from the new now.
    if (now < deadline) continue;
    int64_t when = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    for (const std::string& name : schedule_.Observe(now)) {
      TickEvent event = NewTickEvent(name, when);
      // The lock is released around emit_ so the destructor can set stopping_ while a listener
      // runs; the flag is checked again after the loop.
      lock.unlock();
      emit_(event);
      lock.lock();
    }
    if (stopping_) return;
  }
}

void startTickTimer() {
  // The static local is initialised once even under concurrent calls. It is never deleted, so its
  // thread is never joined.
  static TickTimer* timer = new TickTimer(DefaultTickPeriods());  // runs for the whole program
  (void)timer;
}

}  // namespace orvane::events
