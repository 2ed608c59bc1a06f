/*
 * Runs jobs on their cron schedules from one background thread that the constructor starts. mu_
 * guards the job map, the id counter and the stop flag, and cv_ wakes the thread when a job is
 * added or the scheduler stops. The thread sleeps until the earliest next time, moves each due
 * job's next time on, runs the due jobs without the lock, and drops those that return false.
 */
#include "supervisor/process/cron_scheduler.h"

#include <utility>
#include <vector>

namespace orvane::process {

// thread_ is declared last, so the mutex, condition variable and map exist before loop starts.
CronScheduler::CronScheduler() : thread_([this] { loop(); }) {}

// The flag is set under the lock so that loop cannot miss it between its check and its wait; join
// also waits for jobs still running.
CronScheduler::~CronScheduler() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

CronScheduler& CronScheduler::Global() {
  // Never destroyed: jobs may run until the very end of the program.
  static CronScheduler* scheduler = new CronScheduler();
  return *scheduler;
}

CronTime CronScheduler::now() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

Result<uint64_t> CronScheduler::AddJob(std::string_view expression, Job job) {
  Result<CronSchedule> schedule = CronSchedule::Parse(expression);
  if (!schedule.ok()) return schedule.error();
  std::optional<CronTime> next = schedule->Next(now());
  if (!next) return Error::Msg("cron expression never matches: " + std::string(expression));
  uint64_t id = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    id = next_id_++;
    jobs_.emplace(id, Entry{std::move(*schedule), std::move(job), *next});
  }
  // Wakes loop, which may be sleeping until a later time or indefinitely, so that it recomputes
  // the earliest time.
  cv_.notify_all();
  return id;
}

void CronScheduler::RemoveJob(uint64_t id) {
  std::lock_guard<std::mutex> lock(mu_);
  jobs_.erase(id);
}

size_t CronScheduler::JobCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return jobs_.size();
}

void CronScheduler::loop() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    if (jobs_.empty()) {
      cv_.wait(lock);
      continue;
    }
    CronTime earliest = CronTime::max();
    for (const auto& [id, entry] : jobs_) earliest = std::min(earliest, entry.next);
    // Every schedule has run out, so the only wake-up left is a new job or shutdown.
    if (earliest == CronTime::max()) {
      cv_.wait(lock);
      continue;
    }
    if (std::chrono::system_clock::now() < earliest) {
      cv_.wait_until(lock, earliest);
      continue;
    }
    // Collect the due jobs, move their next time on, and run them unlocked.
    const CronTime current = now();
    std::vector<std::pair<uint64_t, Job>> due;
    for (auto& [id, entry] : jobs_) {
      if (entry.next > current) continue;
      // The job is copied so that it can run unlocked even if RemoveJob erases its entry
      // meanwhile.
      due.emplace_back(id, entry.job);
      // Searching from the later of the due time and now skips missed runs: a per-minute job due
      // at 10:00 but handled at 10:03:20 next fires at 10:04:00.
      std::optional<CronTime> next = entry.schedule.Next(std::max(entry.next, current));
      entry.next = next.value_or(CronTime::max());
    }
    lock.unlock();
    std::vector<uint64_t> finished;
    for (auto& [id, job] : due) {
      // Running without the lock lets a job call AddJob or RemoveJob without deadlock.
      if (!job()) finished.push_back(id);
    }
    lock.lock();
    for (uint64_t id : finished) jobs_.erase(id);
  }
}

}  // namespace orvane::process
