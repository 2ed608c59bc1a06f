/*
 * Runs CronScheduler with real timers. Jobs are callables whose return value says whether they
 * should keep running. RunCounter lets a test block until a job has fired a given number of times.
 * Each wait has a limit, so a job that never fires fails the test instead of hanging it.
 */
#include "supervisor/process/cron_scheduler.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace orvane::process {
namespace {

// Counts job runs and lets a test wait for a number of them.
class RunCounter {
 public:
  // Counts the run and returns true while fewer than keep_until runs have happened. Run(1) thus
  // asks to be dropped after its first run.
  bool Run(int keep_until) {
    std::lock_guard<std::mutex> lock(mu_);
    ++runs_;
    cv_.notify_all();
    return runs_ < keep_until;
  }
  // Returns false if n runs are not reached within limit. The predicate form also covers runs that
  // happened before the wait began.
  bool WaitFor(int n, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return runs_ >= n; });
  }
  int runs() {
    std::lock_guard<std::mutex> lock(mu_);
    return runs_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int runs_ = 0;
};

TEST(CronScheduler, RunsEverySecondJobRepeatedly) {
  CronScheduler scheduler;
  RunCounter counter;
  Result<uint64_t> id = scheduler.AddJob("@every 1s", [&] { return counter.Run(1000); });
  ASSERT_TRUE(id.ok());
  EXPECT_TRUE(counter.WaitFor(2, std::chrono::seconds(5)));
  scheduler.RemoveJob(*id);
  EXPECT_EQ(scheduler.JobCount(), 0u);
}

TEST(CronScheduler, SixFieldExpressionFires) {
  CronScheduler scheduler;
  RunCounter counter;
  ASSERT_TRUE(scheduler.AddJob("* * * * * *", [&] { return counter.Run(1000); }).ok());
  EXPECT_TRUE(counter.WaitFor(1, std::chrono::seconds(3)));
}

TEST(CronScheduler, JobThatDeclinesIsDropped) {
  CronScheduler scheduler;
  RunCounter counter;
  ASSERT_TRUE(scheduler.AddJob("@every 1s", [&] { return counter.Run(1); }).ok());
  ASSERT_TRUE(counter.WaitFor(1, std::chrono::seconds(5)));
  // Added again after the run so the removal is observable without sleeping.
  RunCounter other;
  // By the time this job has run twice, the scheduler has had about two more seconds. A first job
  // still registered would have raised its count above 1.
  ASSERT_TRUE(scheduler.AddJob("@every 1s", [&] { return other.Run(2); }).ok());
  ASSERT_TRUE(other.WaitFor(2, std::chrono::seconds(5)));
  EXPECT_EQ(counter.runs(), 1);
}

TEST(CronScheduler, RejectedExpressionAddsNothing) {
  CronScheduler scheduler;
  // Five fields are rejected, since a seconds field is required.
  EXPECT_FALSE(scheduler.AddJob("*/5 * * * *", [] { return true; }).ok());
  EXPECT_EQ(scheduler.JobCount(), 0u);
}

}  // namespace
}  // namespace orvane::process
