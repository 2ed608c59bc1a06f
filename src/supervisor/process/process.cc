/*
 * Runs a supervised child through its start sequence on a dedicated start-task thread. Start
 * launches the task, and startTask repeats run, which repeats attempt until the child exits after
 * a successful start, retries run out or a stop is requested; startTask then restarts or ends
 * according to autorestart. attempt spawns the child and hands over to waitChild, which sleeps on
 * cond_ with lock_ released until onChildExited and onChildEnded set their flags, judging the
 * start-up at the startsecs deadline and carrying out stop steps meanwhile. report releases
 * Start's waiter by advancing reportedSeq_.
 */
#include "supervisor/process/process.h"

#include <signal.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/log.h"
#include "supervisor/events/event.h"
#include "supervisor/events/event_listener_manager.h"

namespace orvane::process {
namespace {

using Steady = std::chrono::steady_clock;

applog::Entry plog(const Process& p) { return applog::WithField("program", p.GetName()); }

// The signal a stop-signal name stands for; unknown names (TERM too) are SIGTERM.
int stopSignalNumber(const std::string& name) {
  if (name == "HUP") return SIGHUP;
  if (name == "INT") return SIGINT;
  if (name == "QUIT") return SIGQUIT;
  if (name == "KILL") return SIGKILL;
  if (name == "USR1") return SIGUSR1;
  if (name == "USR2") return SIGUSR2;
  return SIGTERM;
}

// "exit status 1", "signal: killed", ... as the platform words a wait status.
std::string describeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    std::string name = strsignal(WTERMSIG(status));
    if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return "signal: " + name + (WCOREDUMP(status) ? " (core dumped)" : "");
  }
  return "status " + std::to_string(status);
}

}  // namespace

int exitCodeOf(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

// Splits the list on commas and compares each item as an integer: "0,2" accepts 0 and 2, while "
// 2" or "2x" fail the digit check and are dropped.
bool isExpectedExitCode(const config::Entry& entry, int code) {
  const std::string codes = entry.GetString("exitcodes", "0,2");
  size_t start = 0;
  // Using <= lets the text after the last comma be read; after the last item start becomes
  // size()+1. An empty list or a trailing comma yields an empty item, which fails the size check.
  while (start <= codes.size()) {
    size_t end = codes.find(',', start);
    if (end == std::string::npos) end = codes.size();
    const std::string item = codes.substr(start, end - start);
    // A decimal integer with an optional sign and nothing else.
    size_t digits = (!item.empty() && (item[0] == '+' || item[0] == '-')) ? 1 : 0;
    // At most 11 characters including the sign keeps std::stoll well within 64 bits.
    bool ok = item.size() > digits && item.size() < 12;
    for (size_t i = digits; ok && i < item.size(); ++i) ok = std::isdigit(static_cast<unsigned char>(item[i]));
    if (ok && std::stoll(item) == code) return true;
    start = end + 1;
  }
  return false;
}

Process::Process(std::string supervisorID, config::EntryPtr entry, ProcessOptions options)
    : supervisorID_(std::move(supervisorID)), config_(std::move(entry)), options_(options) {}

std::shared_ptr<Process> Process::NewProcess(std::string supervisorID, config::EntryPtr entry,
                                             ProcessOptions options) {
  // The constructor is private, so make_shared cannot be used; the cron registration happens only
  // once a shared_ptr owns the object.
  std::shared_ptr<Process> p(new Process(std::move(supervisorID), std::move(entry), options));
  p->addToCron();
  return p;
}

// closing_ and stopByUser_ keep the start task from restarting or waiting on. The join happens
// after the lock is released because the task needs lock_ to finish.
Process::~Process() {
  {
    Lock lock(lock_);
    closing_ = true;
    stopByUser_ = true;
    if (isRunning()) [[maybe_unused]] Error e = signalLocked(SIGKILL, true);
    cond_.notify_all();
  }
  if (startTask_.joinable()) startTask_.join();
  if (stdoutLog_) [[maybe_unused]] Error e = stdoutLog_->Close();
  if (stderrLog_) [[maybe_unused]] Error e = stderrLog_->Close();
}

ChildMonitor& Process::childMonitor() const {
  return options_.child_monitor ? *options_.child_monitor : ChildMonitor::Global();
}

// Refuses while a start task is active. Otherwise it launches a new task tagged with the next
// sequence number; with wait, it sleeps on cond_, which releases lock_, until report has recorded
// that sequence.
void Process::Start(bool wait) {
  plog(*this).Info("try to start program");
  Lock lock(lock_);
  if (inStart_) {
    plog(*this).Info("Don't start program again, program is already started");
    return;
  }
  if (closing_) return;
  inStart_ = true;
  stopByUser_ = false;
  // A finished start task cleared inStart_ as its last step: join it.
  if (startTask_.joinable()) startTask_.join();
  const uint64_t seq = ++startSeq_;
  try {
    startTask_ = std::thread([this, seq] { startTask(seq); });
  } catch (const std::system_error& e) {  // out of threads: nothing was started
    plog(*this).Error("fail to create the start task:", std::string(e.what()));
    inStart_ = false;
    return;
  }
  if (wait) cond_.wait(lock, [&] { return reportedSeq_ >= seq; });
}

void Process::startTask(uint64_t seq) {
  uint64_t reportSeq = seq;  // only the first sequence answers Start's waiter
  Lock lock(lock_);
  while (true) {
    run(lock, reportSeq);
    reportSeq = 0;
    // Whole-second timestamps: a start at 10.9 s and an end at 12.1 s count as 12 - 10 = 2, so
    // there is no pause, while 10.1 s to 11.9 s counts as 1 and pauses.
    const auto whole = [](Clock::time_point t) {
      return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
    };
    if (whole(Clock::now()) - whole(startTime_) < 2) pauseFor(lock, options_.quick_restart_pause);
    if (stopByUser_ || closing_) {
      plog(*this).Info("Stopped by user, don't start it again");
      break;
    }
    // isAutoRestart takes lock_ shared itself, and a shared_mutex cannot be locked shared while
    // held exclusively by the same thread. The stop flags are rechecked afterwards because a stop
    // may arrive meanwhile.
    lock.unlock();
    const bool again = isAutoRestart();
    lock.lock();
    if (again && !stopByUser_ && !closing_) continue;
    if (!again) plog(*this).Info("Don't start the stopped program because its autorestart flag is false");
    break;
  }
  inStart_ = false;
  cond_.notify_all();
}

// Waits up to `d`, ending early on a stop request; false when stopped.
bool Process::pauseFor(Lock& lock, std::chrono::milliseconds d) {
  const auto until = Steady::now() + d;
  return !cond_.wait_until(lock, until, [&] { return stopByUser_ || closing_; });
}

void Process::report(uint64_t seq) {
  // Sequence 0 means no waiter; reports only move forward, so repeating a sequence is ignored.
  if (seq != 0 && reportedSeq_ < seq) {
    reportedSeq_ = seq;
    cond_.notify_all();
  }
}

// Leaves a live child alone. Otherwise retryTimes_ restarts from zero and attempts repeat, with
// restartpause seconds before each one after the first, until attempt declines or a stop is
// requested. The final report releases Start's waiter whatever happened.
void Process::run(Lock& lock, uint64_t seq) {
  if (isRunning()) {
    plog(*this).Info("Don't start program because it is running");
    report(seq);
    return;
  }
  startTime_ = Clock::now();
  retryTimes_.store(0);
  const int64_t startsecs = config_->GetInt("startsecs", 1);
  const int64_t restartpause = config_->GetInt("restartpause", 0);
  while (!stopByUser_ && !closing_) {
    if (restartpause > 0 && retryTimes_.load() > 0) {
      plog(*this).Info("don't restart the program, start it after ", restartpause, " seconds");
      if (!pauseFor(lock, seconds(restartpause))) break;
    }
    if (!attempt(lock, seq, startsecs)) break;
  }
  report(seq);
}

// One start attempt; true when another attempt is to follow.
bool Process::attempt(Lock& lock, uint64_t seq, int64_t startsecs) {
  // The deadline is fixed before spawning, so preparing and launching count toward startsecs.
  const auto deadline = Steady::now() + seconds(startsecs);
  changeStateTo(State::kStarting);
  retryTimes_.fetch_add(1);
  if (Error err = createProgramCommand(); err.failed()) {
    failToStartProgram("fail to create program", seq);
    return false;
  }
  // A spawn failure counts as an attempt: with startretries 3, the first two failures go to
  // BACKOFF and return true, and the third is fatal.
  if (Error err = spawn(); err.failed()) {
    const int64_t startretries = config_->GetInt("startretries", 3);
    if (retryTimes_.load() >= startretries) {
      failToStartProgram("fail to start program with error:" + err.message(), seq);
      return false;
    }
    plog(*this).Info("fail to start program with error:", err);
    changeStateTo(State::kBackoff);
    return true;
  }
  // With startsecs of 0 or less, the child counts as running at once and Start's waiter is
  // released before the wait.
  if (startsecs <= 0) {
    plog(*this).Info("success to start program");
    changeStateTo(State::kRunning);
    report(seq);
  }
  plog(*this).Debug("wait program exit");
  waitChild(lock, deadline, startsecs > 0, seq);
  waitForExit();
  // Only a child that reached RUNNING counts as exited and ends this run; any other state leads to
  // BACKOFF and possibly another attempt.
  const bool exited = state_.load() == State::kRunning;
  if (exited) {
    changeStateTo(State::kExited);
    plog(*this).Info("program exited");
  } else {
    changeStateTo(State::kBackoff);
  }
  childActive_ = false;
  if (stop_) {
    stop_->done = true;
    stop_.reset();
  }
  cond_.notify_all();
  if (exited) return false;
  const int64_t startretries = config_->GetInt("startretries", 3);
  if (retryTimes_.load() >= startretries) {
    failToStartProgram("fail to start program because retry times is greater than " +
                           std::to_string(startretries),
                       seq);
    return false;
  }
  return true;
}

// Waits (lock released) until the child has ended; meanwhile judges the
// start-up at `deadline` when `watch` is set, and carries out stop requests.
void Process::waitChild(Lock& lock, Steady::time_point deadline, bool watch, uint64_t seq) {
  bool judged = !watch;
  while (!childEnded_) {
    // The start-up is judged at the deadline or as soon as the child is collected. With startsecs
    // 1, a child collected after 0.5 s is never promoted and stays STARTING, so attempt puts it in
    // BACKOFF.
    if (!judged && (Steady::now() >= deadline || childExited_)) {
      judged = true;
      if (!childExited_ && state_.load() == State::kStarting) {
        plog(*this).Info("success to start program");
        changeStateTo(State::kRunning);
      }
      report(seq);
      continue;
    }
    if (stop_ && !stop_->done) stepStop(lock);
    auto wake = Steady::time_point::max();
    if (!judged) wake = deadline;
    // The thread sleeps until the start-up deadline or the next stop step, whichever comes first;
    // with neither, only a notification wakes it.
    if (stop_ && !stop_->killed && !childExited_) wake = std::min(wake, stop_->due);
    if (wake == Steady::time_point::max()) {
      cond_.wait(lock);
    } else {
      cond_.wait_until(lock, wake);
    }
  }
  if (!judged) report(seq);
}

// Sends the stop signal that is due, or the final kill after the last one.
void Process::stepStop(Lock& /*lock*/) {
  // Each call sends at most one signal: the next configured stop signal once it is due, pushing
  // the due time back by the stop wait, then a single SIGKILL after the list runs out.
  StopRequest& s = *stop_;
  if (childExited_ || s.killed || Steady::now() < s.due) return;
  if (s.next < s.signals.size()) {
    const std::string& name = s.signals[s.next++];
    applog::WithField("program", GetName()).WithField("signal", name).Info("send stop signal to program");
    [[maybe_unused]] Error e = signalLocked(stopSignalNumber(name), s.stopasgroup);
    s.due = Steady::now() + s.wait;
    return;
  }
  plog(*this).Info("force to kill the program");
  [[maybe_unused]] Error e = signalLocked(SIGKILL, s.killasgroup);
  s.killed = true;
}

void Process::onChildExited(const ChildExit& exit) {
  Lock lock(lock_);
  childExited_ = true;
  lastExit_ = exit;
  hasLastExit_ = exit.has_status;
  cond_.notify_all();
}

void Process::onChildEnded() {
  Lock lock(lock_);
  childEnded_ = true;
  cond_.notify_all();  // under the lock: the destructor may follow at once
}

// The child has ended and its output is read: log its status, record the
// stop time and close the loggers.
void Process::waitForExit() {
  if (hasLastExit_) {
    plog(*this).Info("program stopped with status:" + describeStatus(lastExit_.wait_status));
  } else {
    plog(*this).Info("program stopped");
  }
  stopTime_ = Clock::now();
  stopMono_ = Steady::now();
  stdin_.reset();
  if (stdoutLog_) [[maybe_unused]] Error e = stdoutLog_->Close();
  if (stderrLog_) [[maybe_unused]] Error e = stderrLog_->Close();
}

void Process::failToStartProgram(const std::string& reason, uint64_t seq) {
  plog(*this).Error(reason);
  changeStateTo(State::kFatal);
  report(seq);
}

// Signal 0 only probes that the pid can be signalled; childExited_ is tested first so a collected
// child's pid is not probed.
bool Process::isRunning() const {
  const pid_t pid = pid_.load();
  return pid > 0 && !childExited_ && ::kill(pid, 0) == 0;
}

// "false" and "true" decide alone. Any other value, including the default "unexpected", restarts
// only when the last exit carried a status whose code is not in exitcodes; a death by signal gives
// -1, so it restarts unless -1 is listed.
bool Process::isAutoRestart() const {
  const std::string autorestart = config_->GetString("autorestart", "unexpected");
  if (autorestart == "false") return false;
  if (autorestart == "true") return true;
  std::shared_lock<std::shared_mutex> lock(lock_);
  if (!hasLastExit_) return false;
  return !isExpectedExitCode(*config_, exitCodeOf(lastExit_.wait_status));
}

}  // namespace orvane::process
