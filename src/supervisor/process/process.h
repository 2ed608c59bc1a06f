// Process: one supervised child (a program instance or an event listener)
// with its state, start and stop times and current child. Start runs a start
// task that launches the child, judges its start-up ("startsecs"), retries
// ("startretries", "restartpause") and restarts it after it ended
// ("autorestart"); Stop sends the stop signals one after the other and kills
// the child when it does not end. Every state change of a program is emitted
// as a process-state event.
//
// Thread-safety: every public member may be called from any thread. One
// reader-writer lock orders starts, stops and state changes of a process;
// state events are emitted with it held, so they come in order. The start
// task is the only thread that waits for the child: stop requests are handed
// to it, so a stop never waits for a lock held across a blocking wait.
// Destroying a Process kills a child still alive and ends its start task.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "supervisor/config/entry.h"
#include "supervisor/logging/composite_logger.h"
#include "supervisor/logging/logger.h"
#include "supervisor/process/child_monitor.h"
#include "supervisor/process/child_spawn.h"
#include "supervisor/process/cron_scheduler.h"
#include "supervisor/process/file_change_monitor.h"
#include "supervisor/process/process_state.h"
#include "supervisor/process/unique_fd.h"

namespace orvane::events {
class EventListener;
}

namespace orvane::process {

using Clock = std::chrono::system_clock;

// The process-wide services a Process uses, and the lengths of its waits.
// Tests shorten the waits; null services mean the process-wide instances.
struct ProcessOptions {
  CronScheduler* cron = nullptr;
  FileChangeMonitor* change_monitor = nullptr;
  ChildMonitor* child_monitor = nullptr;
  // The length of one configured second ("startsecs", "restartpause",
  // "stopwaitsecs").
  std::chrono::milliseconds second{1000};
  // The pause before a restart when the whole start sequence was short.
  std::chrono::milliseconds quick_restart_pause{5000};
};

class Process : public std::enable_shared_from_this<Process> {
 public:
  // A STOPPED process for a program or event-listener entry; registers its
  // "cron" schedule when the entry has one.
  static std::shared_ptr<Process> NewProcess(std::string supervisorID, config::EntryPtr entry,
                                             ProcessOptions options = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Starts the start task unless one is active; with `wait`, returns once its
  // first start sequence has reported (started, failed, already running or
  // stopped).
  void Start(bool wait);
  // Stops the child; with `wait`, returns once the child has been seen to end.
  void Stop(bool wait);
  // Sends `sig` to the child, or with `toGroup` to its process group.
  Error Signal(int sig, bool toGroup);
  // Writes `chars` to the child's standard input ("NO_FILE" without a pipe).
  Error SendProcessStdin(std::string_view chars);

  std::string GetName() const;
  std::string GetGroup() const;
  State GetState() const { return state_.load(); }
  Clock::time_point GetStartTime() const;
  Clock::time_point GetStopTime() const;
  int GetPid() const;
  int GetExitstatus() const;
  std::string GetDescription() const;
  int64_t GetPriority() const;
  std::string GetStdoutLogfile() const;
  std::string GetStderrLogfile() const;
  const config::EntryPtr& config() const { return config_; }
  const std::string& supervisorID() const { return supervisorID_; }

  // The loggers of the current child (null before the first start or for an
  // event listener). The composites are what the factory built, for tails.
  std::shared_ptr<logging::Logger> StdoutLog() const;
  std::shared_ptr<logging::Logger> StderrLog() const;
  std::shared_ptr<logging::CompositeLogger> StdoutCompositeLog() const;
  std::shared_ptr<logging::CompositeLogger> StderrCompositeLog() const;

  // Waits until the state is `state`; false after `timeout`. For tests.
  bool TEST_WaitForState(State state, std::chrono::milliseconds timeout);

  // Start attempts made in the current start sequence.
  int32_t retryTimes() const { return retryTimes_.load(); }

 private:
  // A stop in progress, carried out by the start task while it waits.
  struct StopRequest {
    std::vector<std::string> signals;
    std::chrono::milliseconds wait{0};
    bool stopasgroup = false;
    bool killasgroup = false;
    size_t next = 0;  // the next signal to send
    std::chrono::steady_clock::time_point due = std::chrono::steady_clock::now();
    bool killed = false;
    bool done = false;  // the child has been seen to end
  };
  using Lock = std::unique_lock<std::shared_mutex>;

  Process(std::string supervisorID, config::EntryPtr entry, ProcessOptions options);

  // Start task and start sequence (process.cc).
  void startTask(uint64_t seq);
  void run(Lock& lock, uint64_t seq);
  bool attempt(Lock& lock, uint64_t seq, int64_t startsecs);
  void waitChild(Lock& lock, std::chrono::steady_clock::time_point deadline, bool watch, uint64_t seq);
  void stepStop(Lock& lock);
  void waitForExit();
  void failToStartProgram(const std::string& reason, uint64_t seq);
  void report(uint64_t seq);
  bool isRunning() const;
  bool isAutoRestart() const;
  void changeStateTo(State newState);
  Error signalLocked(int sig, bool toGroup) const;
  bool pauseFor(Lock& lock, std::chrono::milliseconds d);
  void onChildExited(const ChildExit& exit);
  void onChildEnded();

  // Launch preparation (process_prepare.cc).
  Error createProgramCommand();
  Error setUser();
  void setEnv();
  void setLog();
  void setProgramLog();
  void setEventListenerLog();
  std::shared_ptr<logging::CompositeLogger> createLogger(
      const std::string& path, int64_t maxBytes, int backups,
      std::shared_ptr<logging::LogEventEmitter> emitter);
  std::shared_ptr<logging::LogEventEmitter> createStdoutLogEventEmitter();
  std::shared_ptr<logging::LogEventEmitter> createStderrLogEventEmitter();
  void registerEventListener(const std::string& name, const std::vector<std::string>& events,
                             int read_fd, int write_fd);
  Error spawn();

  // Restart triggers (process_triggers.cc).
  void addToCron();
  void setProgramRestartChangeMonitor(const std::string& programPath);

  ChildMonitor& childMonitor() const;
  std::chrono::milliseconds seconds(int64_t n) const { return options_.second * n; }
  bool isEventListener() const { return config_->IsEventListener(); }

  const std::string supervisorID_;
  const config::EntryPtr config_;
  const ProcessOptions options_;

  mutable std::shared_mutex lock_;
  mutable std::condition_variable_any cond_;  // with lock_: every change below
  std::atomic<State> state_{State::kStopped};
  std::atomic<int32_t> retryTimes_{0};
  std::atomic<pid_t> pid_{0};             // current child, 0 before the first
  Clock::time_point startTime_;            // guarded by lock_
  Clock::time_point stopTime_;             // guarded by lock_
  std::chrono::steady_clock::time_point stopMono_{};  // guarded by lock_; epoch: none
  bool inStart_ = false;                   // guarded by lock_
  bool stopByUser_ = false;                // guarded by lock_
  bool closing_ = false;                   // guarded by lock_
  bool childExited_ = true;                // guarded by lock_: the child was collected
  bool childEnded_ = true;                 // guarded by lock_: ...and its output read
  bool childActive_ = false;               // guarded by lock_: spawned, end not yet handled
  ChildExit lastExit_;                     // guarded by lock_
  bool hasLastExit_ = false;               // guarded by lock_
  uint64_t startSeq_ = 0;                  // guarded by lock_
  uint64_t reportedSeq_ = 0;               // guarded by lock_
  std::shared_ptr<StopRequest> stop_;      // guarded by lock_

  // The prepared command and the child's ends of its pipes (guarded by lock_).
  SpawnRequest cmd_;
  std::vector<UniqueFd> childFds_;
  UniqueFd stdoutRead_, stderrRead_;
  std::shared_ptr<UniqueFd> stdin_;
  std::shared_ptr<logging::Logger> stdoutLog_, stderrLog_;
  std::shared_ptr<logging::CompositeLogger> stdoutComposite_, stderrComposite_;
  std::shared_ptr<events::EventListener> listener_;

  std::thread startTask_;  // guarded by lock_
};

// "pid 42, uptime 2:03:04", or with a day or more "pid 42, uptime 1 days, 2:03:04".
std::string formatUptime(int pid, int64_t seconds);

// The exit code of a wait status; -1 when a signal ended the child.
int exitCodeOf(int wait_status);
// Whether `code` is one of the entry's "exitcodes" (default "0,2"; items are
// read as decimal integers without trimming, unreadable ones dropped).
bool isExpectedExitCode(const config::Entry& entry, int code);

}  // namespace orvane::process
