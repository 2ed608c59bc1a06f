/*
 * Tests the tick schedule and timer. TickSchedule numbers each period by how many whole periods
 * have passed since the clock's epoch and reports a tick when that number changes between
 * observations; it also gives the nearest coming boundary. TickTimer runs this on its own thread
 * and hands TICK events to a callback until it is destroyed.
 */
#include "supervisor/events/tick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace orvane::events {
namespace {

// Time points as offsets in milliseconds from TickClock's epoch, so boundaries fall on exact
// multiples.
TickClock::time_point At(int64_t millis) {
  return TickClock::time_point(std::chrono::milliseconds(millis));
}

TEST(TickScheduleTest, EmitsWhenAPeriodNumberChanges) {
  struct Step {
    int64_t millis;
    std::vector<std::string> due;
  };
  // At 104900 the 5 s period number is 20, at 105000 it is 21, so TICK_5 is due. At 200000 the
  // numbers jump from 22 to 40 and from 1 to 3, yet each name is reported once. At 3600000 the
  // hour number goes from 0 to 1. The lists are in name order, TICK_3600 before TICK_5.
  const std::vector<Step> steps = {
      {104900, {}},                 // first observation only records
      {105000, {"TICK_5"}},         // the boundary
      {109999, {}},
      {110000, {"TICK_5"}},
      {110500, {}},
      {200000, {"TICK_5", "TICK_60"}},  // several periods skipped: one event each
      {3599500, {"TICK_5", "TICK_60"}},
      {3600000, {"TICK_3600", "TICK_5", "TICK_60"}},
  };
  TickSchedule schedule(DefaultTickPeriods());
  for (const Step& s : steps) {
    SCOPED_TRACE(s.millis);
    EXPECT_EQ(schedule.Observe(At(s.millis)), s.due);
  }
}

TEST(TickScheduleTest, NextDeadlineIsTheNearestBoundary) {
  TickSchedule schedule(DefaultTickPeriods());
  // At an exact boundary the next deadline is the following one: 105000 gives 110000, not itself.
  EXPECT_EQ(schedule.NextDeadline(At(104900)), At(105000));
  EXPECT_EQ(schedule.NextDeadline(At(105000)), At(110000));
  TickSchedule hourly({{"TICK_3600", std::chrono::hours(1)}});
  EXPECT_EQ(hourly.NextDeadline(At(3599999)), At(3600000));
}

TEST(TickTimerTest, EmitsTickEventsAtEachBoundaryUntilDestroyed) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, uint64_t>> seen;
  {
    // Periods of 20 and 50 ms keep the test short while using the usual names.
    TickTimer timer({{"TICK_5", std::chrono::milliseconds(20)}, {"TICK_60", std::chrono::milliseconds(50)}},
                    [&](const Event& e) {
                      std::lock_guard<std::mutex> lock(mu);
                      EXPECT_EQ(e.GetBody().rfind("when:", 0), 0u);
                      seen.emplace_back(e.GetType(), e.GetSerial());
                      cv.notify_all();
                    });
    std::unique_lock<std::mutex> lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::count_if(seen.begin(), seen.end(), [](auto& s) { return s.first == "TICK_60"; }) >= 2;
    }));
  }
  // Serials rise strictly in the order the callback saw them.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].second, seen[i - 1].second);
}

TEST(TickTimerTest, DestroyingWakesALongSleep) {
  // With a one-hour period the test ends promptly only if destruction wakes the sleeping thread
  // instead of waiting for the deadline.
  TickTimer timer({{"TICK_3600", std::chrono::hours(1)}}, [](const Event&) {});
}

}  // namespace
}  // namespace orvane::events
