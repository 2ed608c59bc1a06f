// Process: preparing the child command of the next start attempt.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "base/child_registry.h"
#include "base/log.h"
#include "supervisor/events/event_listener.h"
#include "supervisor/events/event_listener_manager.h"
#include "supervisor/events/log_capture_logger.h"
#include "supervisor/events/std_log_event_emitter.h"
#include "supervisor/logging/factory.h"
#include "supervisor/process/command_parser.h"
#include "supervisor/process/process.h"

namespace orvane::process {
namespace {

// Default for the "_logfile_maxbytes" settings: 50 × 1024 × 1024 bytes.
constexpr int64_t kDefaultLogBytes = 52428800;

// A pipe whose both ends close at exec; false when none could be made.
bool makePipe(UniqueFd* read_end, UniqueFd* write_end) {
  int fds[2];
  // With O_CLOEXEC, the supervisor's copies of both ends are not inherited when a child execs.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end->reset(fds[0]);
  write_end->reset(fds[1]);
  return true;
}

// Strips ASCII whitespace at both ends; an all-blank string gives "".
std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) return "";
  const size_t e = s.find_last_not_of(" \t\r\n\v\f");
  return s.substr(b, e - b + 1);
}

}  // namespace

// The command is parsed before anything is reset, so a parse error leaves the previous attempt's
// state as it was. Then all per-attempt fields are cleared and rebuilt: user, change monitors,
// environment, directory, log pipes and, for programs, the stdin pipe.
Error Process::createProgramCommand() {
  Result<std::vector<std::string>> args = parseCommand(config_->GetStringExpression("command"));
  if (!args.ok()) return args.error();
  cmd_ = SpawnRequest{};
  childFds_.clear();
  stdoutRead_.reset();
  stderrRead_.reset();
  stdin_.reset();
  pid_.store(0);
  hasLastExit_ = false;
  cmd_.path = (*args)[0];
  cmd_.argv = *args;
  // The lookup error itself is replaced by a generic message; only the user setting is logged.
  if (Error err = setUser(); err.failed()) {
    applog::WithField("user", config_->GetString("user", "")).Error("fail to run as user");
    return Error::Msg("fail to set user");
  }
  setProgramRestartChangeMonitor((*args)[0]);
  setEnv();
  cmd_.dir = config_->GetStringExpression("directory");
  setLog();
  if (!isEventListener()) {
    // If pipe creation fails, `stdin_` stays null and SendProcessStdin reports "NO_FILE". The
    // parent end is shared so a writer can hold it past a reset.
    UniqueFd child_end;
    auto parent_end = std::make_shared<UniqueFd>();
    if (makePipe(&child_end, parent_end.get())) {
      cmd_.stdin_fd = child_end.get();
      // Child ends stay in `childFds_` until spawn, which closes them once the child has its
      // copies.
      childFds_.push_back(std::move(child_end));
      stdin_ = std::move(parent_end);
    }
  }
  return Error();
}

Error Process::setUser() {
  Result<std::optional<UserIds>> ids = lookupUserIds(config_->GetString("user", ""));
  if (!ids.ok()) return ids.error();
  cmd_.user = *ids;
  if (cmd_.user) {
    const std::string setting = config_->GetString("user", "");
    // The user name is the part before the first ':', so "www:staff" gives "www".
    cmd_.user_name = setting.substr(0, setting.find(':'));
  }
  return Error();
}

void Process::setEnv() {
  // The configured "environment" is merged over the supervisor's current environment.
  cmd_.env = mergeEnvironment(currentEnvironment(), config_->GetEnv("environment"));
}

void Process::setLog() {
  if (isEventListener()) {
    setEventListenerLog();
  } else {
    setProgramLog();
  }
}

void Process::setProgramLog() {
  const std::string name = GetName();
  stdoutComposite_ = createLogger(GetStdoutLogfile(),
                                  config_->GetBytes("stdout_logfile_maxbytes", kDefaultLogBytes),
                                  static_cast<int>(config_->GetInt("stdout_logfile_backups", 10)),
                                  createStdoutLogEventEmitter());
  // The composite writes the log files. `stdoutLog_` may wrap it in a capture logger, and that
  // wrapper is what the child monitor gets.
  stdoutLog_ = stdoutComposite_;
  if (const int64_t cap = config_->GetBytes("stdout_capture_maxbytes", 0); cap > 0) {
    applog::WithField("program", name).Info("capture stdout process communication");
    stdoutLog_ = events::NewLogCaptureLogger(stdoutLog_, cap, "PROCESS_COMMUNICATION_STDOUT", name, GetGroup());
  }
  UniqueFd out_write;
  if (makePipe(&stdoutRead_, &out_write)) {
    cmd_.stdout_fd = out_write.get();
    childFds_.push_back(std::move(out_write));
  }
  if (config_->GetBool("redirect_stderr", false)) {
    // With "redirect_stderr" both streams share one logger, unless stderr capture below wraps it
    // separately.
    stderrComposite_ = stdoutComposite_;
    stderrLog_ = stdoutLog_;
  } else {
    stderrComposite_ = createLogger(GetStderrLogfile(),
                                    config_->GetBytes("stderr_logfile_maxbytes", kDefaultLogBytes),
                                    static_cast<int>(config_->GetInt("stderr_logfile_backups", 10)),
                                    createStderrLogEventEmitter());
    stderrLog_ = stderrComposite_;
  }
  if (const int64_t cap = config_->GetBytes("stderr_capture_maxbytes", 0); cap > 0) {
    applog::WithField("program", name).Info("capture stderr process communication");
    stderrLog_ = events::NewLogCaptureLogger(stderrLog_, cap, "PROCESS_COMMUNICATION_STDERR", name, GetGroup());
  }
  // The same logger means one pipe: the child's stderr gets the stdout write end. With
  // "redirect_stderr" plus stderr capture, the loggers differ and stderr gets its own pipe.
  if (stderrLog_ == stdoutLog_) {
    cmd_.stderr_fd = cmd_.stdout_fd;  // one pipe carries both streams
    return;
  }
  UniqueFd err_write;
  if (makePipe(&stderrRead_, &err_write)) {
    cmd_.stderr_fd = err_write.get();
    childFds_.push_back(std::move(err_write));
  }
}

void Process::setEventListenerLog() {
  const std::string name = GetName();
  UniqueFd out_read, out_write, in_read, in_write;
  // On failure no descriptor of `cmd_` is set and the listener is not registered. Any pipe already
  // made is closed when its UniqueFd goes out of scope.
  if (!makePipe(&out_read, &out_write) || !makePipe(&in_read, &in_write)) {
    applog::WithField("eventListener", name).Error("fail to create pipes of the event listener:",
                                                   Error::Errno("pipe", errno));
    return;
  }
  std::vector<std::string> kinds;
  const std::string events_value = config_->GetString("events", "");
  size_t start = 0;
  // The "events" value splits at commas, each piece trimmed. The `<=` keeps a final piece even
  // when it is empty: "A, B" gives {"A", "B"}, and "" gives {""}.
  while (start <= events_value.size()) {
    size_t end = events_value.find(',', start);
    if (end == std::string::npos) end = events_value.size();
    kinds.push_back(trim(events_value.substr(start, end - start)));
    start = end + 1;
  }
  // The listener's stderr is the supervisor's own. Its stdout goes to `out_read` and its stdin
  // comes from `in_write`, both held by the listener.
  cmd_.stderr_fd = STDERR_FILENO;
  cmd_.stdout_fd = out_write.get();
  cmd_.stdin_fd = in_read.get();
  childFds_.push_back(std::move(out_write));
  childFds_.push_back(std::move(in_read));
  // release() hands ownership of both parent ends to the listener.
  registerEventListener(name, kinds, out_read.release(), in_write.release());
}

void Process::registerEventListener(const std::string& name, const std::vector<std::string>& kinds,
                                    int read_fd, int write_fd) {
  listener_ = events::NewEventListener(name, supervisorID_, read_fd, write_fd,
                                       static_cast<int>(config_->GetInt("buffer_size", 100)));
  events::RegisterEventListener(name, kinds, listener_);
}

std::shared_ptr<logging::CompositeLogger> Process::createLogger(
    const std::string& path, int64_t maxBytes, int backups,
    std::shared_ptr<logging::LogEventEmitter> emitter) {
  // Each logger gets its own NullLocker.
  return logging::NewLogger(GetName(), path, std::make_shared<logging::NullLocker>(), maxBytes,
                            backups, std::move(emitter));
}

// The emitters read the pid through a raw pointer: they are called only by the
// child monitor while this process's child is watched, and the process
// outlives its child's watch (its destructor waits for the child's end).
std::shared_ptr<logging::LogEventEmitter> Process::createStdoutLogEventEmitter() {
  // Stdout events are emitted only when capture is off and "stdout_events_enabled" is set.
  // Otherwise a null emitter is returned.
  if (config_->GetBytes("stdout_capture_maxbytes", 0) <= 0 &&
      config_->GetBool("stdout_events_enabled", false)) {
    return events::NewStdoutLogEventEmitter(GetName(), GetGroup(), [this] { return GetPid(); });
  }
  return std::make_shared<logging::NullLogEventEmitter>();
}

std::shared_ptr<logging::LogEventEmitter> Process::createStderrLogEventEmitter() {
  if (config_->GetBytes("stderr_capture_maxbytes", 0) <= 0 &&
      config_->GetBool("stderr_events_enabled", false)) {
    return events::NewStderrLogEventEmitter(GetName(), GetGroup(), [this] { return GetPid(); });
  }
  return std::make_shared<logging::NullLogEventEmitter>();
}

// Starts the prepared command and hands the child to the child monitor.
Error Process::spawn() {
  Result<pid_t> pid = spawnChild(cmd_);
  // Closing the parent's copies of the child ends lets the read ends see end-of-file once the
  // child closes its own.
  childFds_.clear();  // the child has its copies
  if (!pid.ok()) {
    // On failure the parent ends and both loggers are closed, so a new attempt starts from nothing
    // open.
    stdoutRead_.reset();
    stderrRead_.reset();
    stdin_.reset();
    if (stdoutLog_) [[maybe_unused]] Error e = stdoutLog_->Close();
    if (stderrLog_) [[maybe_unused]] Error e = stderrLog_->Close();
    return pid.error();
  }
  // The pid and flags are set before Watch so the callbacks see this child's values.
  pid_.store(*pid);
  childExited_ = false;
  childEnded_ = false;
  childActive_ = true;
  if (stdoutLog_) stdoutLog_->SetPid(*pid);
  if (stderrLog_) stderrLog_->SetPid(*pid);
  // Event listeners hand no loggers to the child monitor.
  const bool program = !isEventListener();
  Error watched = childMonitor().Watch(
      *pid, stdoutRead_.release(), program ? stdoutLog_ : nullptr, stderrRead_.release(),
      program ? stderrLog_ : nullptr, [this](const ChildExit& exit) { onChildExited(exit); },
      [this] { onChildEnded(); });
  if (watched.failed()) {
    // Without a watch nobody would see the child end: take it back at once.
    ::kill(-*pid, SIGKILL);
    int status = 0;
    ChildRegistry::Get().WaitOwned(*pid, &status);
    childExited_ = childEnded_ = true;
    childActive_ = false;
    return watched;
  }
  return Error();
}

}  // namespace orvane::process
