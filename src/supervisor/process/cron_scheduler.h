// A scheduler that runs jobs at the times their cron expressions match.
//
// One thread per scheduler sleeps until the earliest due time (or until a job
// is added) and runs the due jobs one after another. Thread-safe: jobs may be
// added from any thread, including from a running job. The destructor stops
// the thread; Global() is the process-wide instance, built on first use and
// never destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "supervisor/process/cron_schedule.h"

namespace orvane::process {

// Runs jobs on cron schedules.
class CronScheduler {
 public:
  // A job returns false when it wants no further runs (its target is gone).
  using Job = std::function<bool()>;

  CronScheduler();
  ~CronScheduler();
  CronScheduler(const CronScheduler&) = delete;
  CronScheduler& operator=(const CronScheduler&) = delete;

  // Adds `job` under `expression`; a rejected expression adds nothing and
  // returns its parse error. Returns the job's id.
  Result<uint64_t> AddJob(std::string_view expression, Job job);
  void RemoveJob(uint64_t id);
  size_t JobCount() const;

  static CronScheduler& Global();

 private:
  struct Entry {
    CronSchedule schedule;
    Job job;
    CronTime next;
  };

  void loop();
  static CronTime now();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<uint64_t, Entry> jobs_;  // guarded by mu_
  uint64_t next_id_ = 1;            // guarded by mu_
  bool stopping_ = false;           // guarded by mu_
  std::thread thread_;
};

}  // namespace orvane::process
