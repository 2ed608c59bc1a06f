// Process: the restart triggers, a cron schedule and file-change monitors.
#include "base/log.h"
#include "supervisor/process/process.h"
#include "supervisor/process/process_change_monitor.h"

namespace orvane::process {

// An empty "cron" adds no job. The scheduler from the options is used, or the global one. The job
// holds only a weak_ptr, so it does not keep the process alive.
void Process::addToCron() {
  const std::string cron = config_->GetString("cron", "");
  if (cron.empty()) return;
  applog::WithField("program", GetName()).Info("try to create cron program with cron expression:", cron);
  CronScheduler& scheduler = options_.cron ? *options_.cron : CronScheduler::Global();
  std::weak_ptr<Process> weak = weak_from_this();
  // A process that is gone ends its job.
  [[maybe_unused]] Result<uint64_t> id = scheduler.AddJob(cron, [weak] {
    std::shared_ptr<Process> p = weak.lock();
    if (!p) return false;
    applog::WithField("program", p->GetName()).Info("start cron program");
    bool running = false;
    {
      std::shared_lock<std::shared_mutex> lock(p->lock_);
      // The lock is released before Start is called. A process found running is left alone.
      running = p->isRunning();
    }
    if (!running) p->Start(false);
    return true;
  });
}

// Each trigger stops the process and waits, then starts it and waits. The executable is watched
// only with "restart_when_binary_changed". The directory is watched only when
// "restart_directory_monitor" is set, with pattern "*" by default. Both paths are made absolute
// first.
void Process::setProgramRestartChangeMonitor(const std::string& programPath) {
  FileChangeMonitor& monitor = options_.change_monitor ? *options_.change_monitor : FileChangeMonitor::Global();
  std::weak_ptr<Process> weak = weak_from_this();
  auto restart = [weak](const char* message) {
    return [weak, message](const std::string&, FileChange) {
      std::shared_ptr<Process> p = weak.lock();
      if (!p) return;
      applog::WithField("program", p->GetName()).Info(message);
      p->Stop(true);
      p->Start(true);
    };
  };
  if (config_->GetBool("restart_when_binary_changed", false)) {
    AddProgramChangeMonitor(absolutePath(programPath), restart("program is changed, resatrt it"), monitor);
  }
  const std::string dir = config_->GetString("restart_directory_monitor", "");
  const std::string pattern = config_->GetString("restart_filePattern", "*");
  if (!dir.empty()) {
    AddConfigChangeMonitor(absolutePath(dir), pattern,
                           restart("configure file for program is changed, resatrt it"), monitor);
  }
}

}  // namespace orvane::process
