// Process: state changes with their events, Stop, Signal and standard input.
#include <signal.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <ctime>

#include "base/log.h"
#include "supervisor/events/event.h"
#include "supervisor/events/event_listener_manager.h"
#include "supervisor/process/process.h"

namespace orvane::process {
namespace {

using Steady = std::chrono::steady_clock;

// Cuts `s` at runs of whitespace and drops empty pieces, so "  TERM  KILL " gives {"TERM",
// "KILL"}, and an empty or all-blank string gives an empty vector.
std::vector<std::string> splitBlanks(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    const size_t start = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// Writes all of `data` to a pipe; a reader that has gone gives EPIPE rather
// than a SIGPIPE for the whole supervisor.
Error writeAll(int fd, std::string_view data) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  // Notes whether a SIGPIPE was already pending before the write. Only a SIGPIPE raised by this
  // write is then taken away below; one that was already queued is left alone.
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  Error err;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    // An interrupted write retries the same remaining range. Partial writes advance `done`: 10
    // bytes written 4 at a time go on from offset 4, then 8.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = Error::Errno("write", errno);
      if (errno == EPIPE && !was_pending) {
        const struct timespec zero {};
        // Takes the SIGPIPE this failed write raised with a zero timeout, so restoring the old
        // mask does not deliver it to the process.
        sigtimedwait(&pipe_set, nullptr, &zero);
      }
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The caller's signal mask is restored on success and on failure alike.
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  return err;
}

}  // namespace

// Emits the event of the new state before storing it, so the event's "from" text is still the old
// state. An event listener's own changes emit nothing. The notify wakes TEST_WaitForState and the
// waits in Stop.
void Process::changeStateTo(State newState) {
  if (!isEventListener()) {
    const std::string name = GetName();
    const std::string group = GetGroup();
    const std::string from = StateText(state_.load());
    const int pid = pid_.load();
    switch (newState) {
      case State::kStopped:
        events::EmitEvent(events::CreateProcessStoppedEvent(name, group, from, pid));
        break;
      case State::kStarting:
        events::EmitEvent(events::CreateProcessStartingEvent(name, group, from, retryTimes_.load()));
        break;
      case State::kRunning:
        events::EmitEvent(events::CreateProcessRunningEvent(name, group, from, pid));
        break;
      case State::kBackoff:
        events::EmitEvent(events::CreateProcessBackoffEvent(name, group, from, retryTimes_.load()));
        break;
      case State::kStopping:
        events::EmitEvent(events::CreateProcessStoppingEvent(name, group, from, pid));
        break;
      case State::kExited: {
        // The exit counts as expected only when an exit was recorded and the configuration accepts
        // its exit code.
        const bool expected =
            hasLastExit_ && isExpectedExitCode(*config_, exitCodeOf(lastExit_.wait_status));
        events::EmitEvent(events::CreateProcessExitedEvent(name, group, from, expected, pid));
        break;
      }
      case State::kFatal:
        events::EmitEvent(events::CreateProcessFatalEvent(name, group, from));
        break;
      default:
        events::EmitEvent(events::CreateProcessUnknownEvent(name, group, from));
        break;
    }
  }
  state_.store(newState);
  cond_.notify_all();
}

bool Process::TEST_WaitForState(State state, std::chrono::milliseconds timeout) {
  Lock lock(lock_);
  // Returns true once the state matches, or false when the timeout passes first.
  return cond_.wait_for(lock, timeout, [&] { return state_.load() == state; });
}

void Process::Stop(bool wait) {
  Lock lock(lock_);
  stopByUser_ = true;
  cond_.notify_all();  // ends a restart pause
  // The flag and the notify come before the running check, so even a process that is not running
  // sees the user stop.
  if (!isRunning()) {
    applog::WithField("program", GetName()).Info("program is not running");
    // A child that has exited but whose end the start task has not handled
    // yet, or a start task pausing before its next attempt: wait until the
    // task has ended, so the state is settled and a Start that follows works.
    // A later Start (a new task) also ends the wait.
    const uint64_t task = startSeq_;
    if (wait) cond_.wait(lock, [&] { return (!childActive_ && !inStart_) || startSeq_ != task; });
    return;
  }
  applog::WithField("program", GetName()).Info("stop the program");
  // A Stop that finds a request already in `stop_` reuses it. Concurrent callers therefore all
  // wait on the same `done`.
  std::shared_ptr<StopRequest> request = stop_;
  if (!request) {
    request = std::make_shared<StopRequest>();
    // "stopsignal" is a blank-separated list, and an empty value gives no signals. "killasgroup"
    // defaults to the "stopasgroup" value.
    request->signals = splitBlanks(config_->GetString("stopsignal", ""));
    request->wait = seconds(config_->GetInt("stopwaitsecs", 10));
    request->stopasgroup = config_->GetBool("stopasgroup", false);
    request->killasgroup = config_->GetBool("killasgroup", request->stopasgroup);
    // This contradictory combination is only logged; the request keeps both values as read.
    if (request->stopasgroup && !request->killasgroup) {
      applog::WithField("program", GetName()).Error("Cannot set stopasgroup=true and killasgroup=false");
    }
    stop_ = request;
    cond_.notify_all();
  }
  if (wait) cond_.wait(lock, [&] { return request->done; });
}

Error Process::Signal(int sig, bool toGroup) {
  std::shared_lock<std::shared_mutex> lock(lock_);
  return signalLocked(sig, toGroup);
}

Error Process::signalLocked(int sig, bool toGroup) const {
  const pid_t pid = pid_.load();
  // A pid of 0 or below means no child was spawned. Once the child has exited, no signal is sent
  // to its old pid.
  if (pid <= 0) return Error::Msg("process is not started");
  if (childExited_) return Error::Msg("os: process already finished");
  // With `toGroup` the signal goes to the process group: pid 4321 becomes kill(-4321, sig).
  if (::kill(toGroup ? -pid : pid, sig) != 0) return Error::Errno("kill", errno);
  return Error();
}

Error Process::SendProcessStdin(std::string_view chars) {
  // The pipe is copied under the lock and written outside it, so a full pipe never holds `lock_`.
  // The copy also keeps the descriptor open even if `stdin_` is reset meanwhile.
  std::shared_ptr<UniqueFd> in;
  {
    std::shared_lock<std::shared_mutex> lock(lock_);
    in = stdin_;
  }
  // There is no pipe for event listeners or when pipe creation failed.
  if (!in || !in->valid()) return Error::Msg("NO_FILE");
  return writeAll(in->get(), chars);
}

}  // namespace orvane::process
