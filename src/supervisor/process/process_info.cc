// Process: the getters and the description shown to control clients.
#include <fmt/format.h>
#include <sys/wait.h>

#include <ctime>

#include "supervisor/process/path.h"
#include "supervisor/process/process.h"

namespace orvane::process {
namespace {

// When this program started, for the monotonic part of a described time.
const std::chrono::steady_clock::time_point kProgramStart = std::chrono::steady_clock::now();

// Starting, running and stopping count as active. GetStopTime and GetPid read the atomic state
// through this without taking the lock.
bool isActive(State s) {
  return s == State::kStarting || s == State::kRunning || s == State::kStopping;
}

// "2026-12-15 10:00:01.5 +0100 CET" and, for a time read from the running
// clock, " m=+12.000000001" (seconds since the program started).
std::string describeTime(Clock::time_point t, std::chrono::steady_clock::time_point mono) {
  const auto since_epoch = t.time_since_epoch();
  // Flooring keeps the remainder non-negative even for times before the epoch.
  const auto secs = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - secs).count();
  const time_t tt = static_cast<time_t>(secs.count());
  struct tm local {};
  localtime_r(&tt, &local);
  char date[64];
  std::strftime(date, sizeof(date), "%Y-%m-%d %H:%M:%S", &local);
  std::string out = date;
  // Trailing zeros of the fraction are stripped: 500000000 ns gives ".5", and a zero fraction
  // omits the dot.
  if (nanos != 0) {
    std::string frac = fmt::format("{:09d}", nanos);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  // The offset comes from tm_gmtoff: 3600 gives "+0100", and -19800 gives "-0530".
  const long off = local.tm_gmtoff;
  const long abs_off = off < 0 ? -off : off;
  out += fmt::format(" {}{:02d}{:02d} {}", off < 0 ? '-' : '+', abs_off / 3600, abs_off / 60 % 60,
                     local.tm_zone ? local.tm_zone : "");
  // A default monotonic time means none was recorded. Otherwise signed seconds since kProgramStart
  // are shown: 12000000001 ns gives " m=+12.000000001".
  if (mono != std::chrono::steady_clock::time_point{}) {
    const auto m = std::chrono::duration_cast<std::chrono::nanoseconds>(mono - kProgramStart).count();
    out += fmt::format(" m={}{}.{:09d}", m < 0 ? '-' : '+', (m < 0 ? -m : m) / 1000000000,
                       (m < 0 ? -m : m) % 1000000000);
  }
  return out;
}

}  // namespace

std::string Process::GetName() const {
  return isEventListener() ? config_->GetEventListenerName() : config_->GetProgramName();
}

std::string Process::GetGroup() const { return config_->Group(); }

Clock::time_point Process::GetStartTime() const {
  std::shared_lock<std::shared_mutex> lock(lock_);
  return startTime_;
}

Clock::time_point Process::GetStopTime() const {
  if (isActive(state_.load())) return Clock::time_point{};
  std::shared_lock<std::shared_mutex> lock(lock_);
  return stopTime_;
}

int Process::GetPid() const {
  if (!isActive(state_.load())) return 0;
  return pid_.load();
}

int Process::GetExitstatus() const {
  std::shared_lock<std::shared_mutex> lock(lock_);
  const State s = state_.load();
  // An exit code is reported only in the exited or backoff state and only when an exit was
  // recorded; otherwise 0.
  if ((s != State::kExited && s != State::kBackoff) || !hasLastExit_) return 0;
  return exitCodeOf(lastExit_.wait_status);
}

std::string Process::GetDescription() const {
  std::shared_lock<std::shared_mutex> lock(lock_);
  const State s = state_.load();
  // Stopped shows nothing, and other non-running states show the stop time. Running shows the
  // uptime, clamped to 0 if the wall clock moved back.
  if (s == State::kStopped) return "";
  if (s != State::kRunning) return describeTime(stopTime_, stopMono_);
  const int64_t up = std::chrono::floor<std::chrono::seconds>(Clock::now() - startTime_).count();
  return formatUptime(pid_.load(), up < 0 ? 0 : up);
}

// The uptime is split into days and h:mm:ss. 3725 gives "pid 7, uptime 1:02:05", and 90061 gives
// "pid 7, uptime 1 days, 1:01:01".
std::string formatUptime(int pid, int64_t up) {
  const int64_t days = up / 86400, hours = up / 3600 % 24, minutes = up / 60 % 60, secs = up % 60;
  if (days == 0) return fmt::format("pid {}, uptime {}:{:02d}:{:02d}", pid, hours, minutes, secs);
  return fmt::format("pid {}, uptime {} days, {}:{:02d}:{:02d}", pid, days, hours, minutes, secs);
}

int64_t Process::GetPriority() const { return config_->GetInt("priority", 999); }

std::string Process::GetStdoutLogfile() const {
  const std::string value = config_->GetStringExpression("stdout_logfile");
  Result<std::string> expanded = PathExpand(value);
  // Falls back to the unexpanded setting when expansion fails.
  return expanded.ok() ? *expanded : value;
}

std::string Process::GetStderrLogfile() const {
  const std::string value = config_->GetStringExpression("stderr_logfile");
  Result<std::string> expanded = PathExpand(value);
  return expanded.ok() ? *expanded : value;
}

std::shared_ptr<logging::Logger> Process::StdoutLog() const {
  std::shared_lock<std::shared_mutex> lock(lock_);
  // Returning a shared_ptr copy keeps the logger alive even if setProgramLog replaces the member
  // afterwards.
  return stdoutLog_;
}

std::shared_ptr<logging::Logger> Process::StderrLog() const {
  std::shared_lock<std::shared_mutex> lock(lock_);
  return stderrLog_;
}

std::shared_ptr<logging::CompositeLogger> Process::StdoutCompositeLog() const {
  std::shared_lock<std::shared_mutex> lock(lock_);
  return stdoutComposite_;
}

std::shared_ptr<logging::CompositeLogger> Process::StderrCompositeLog() const {
  std::shared_lock<std::shared_mutex> lock(lock_);
  return stderrComposite_;
}

}  // namespace orvane::process
