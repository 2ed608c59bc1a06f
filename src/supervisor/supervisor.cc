/*
 * Implements the Supervisor: construction and teardown, the Reload sequence that brings processes,
 * event listeners, control servers and logging in line with the configuration, and the
 * supervisor-wide control methods. Reload runs under reload_mu_, and its private helpers read the
 * configuration on the assumption that this lock is held. The application log is routed through a
 * SupervisorLogSink created on the first reload that names a log file; later reloads only swap the
 * logger inside it. Shutdown and Restart hand work to other threads through exit_mu_/exit_cv_ and
 * restart_mu_/restart_cv_, which the destructor and WaitForExit wait on.
 */
#include "supervisor/supervisor.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "supervisor/logging/factory.h"
#include "supervisor/logging/null_logger.h"
#include "supervisor/process/path.h"
#include "supervisor/rlimit.h"

namespace orvane::supervisor {

// Where the application log goes once [supervisord] names a log file. The
// logger is replaced under the sink's lock, so each line goes whole to the
// old or to the new logger; the old one is closed after the swap.
class SupervisorLogSink {
 public:
  void Write(std::string_view line) {
    std::lock_guard<std::mutex> lock(mu_);
    // A null logger, as left by the destructor's Swap(nullptr), silently drops the line.
    if (logger_) (void)logger_->Write(line);
  }
  std::shared_ptr<logging::Logger> Swap(std::shared_ptr<logging::Logger> logger) {
    std::lock_guard<std::mutex> lock(mu_);
    // The previous logger is handed back so the caller can close it outside this lock.
    logger_.swap(logger);
    return logger;
  }

 private:
  std::mutex mu_;
  std::shared_ptr<logging::Logger> logger_;  // guarded by mu_
};

namespace {

// 50 * 1024 * 1024 = 52,428,800 bytes, the default for logfileMaxbytes.
constexpr int64_t kDefaultLogMaxBytes = 50 * 1024 * 1024;

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::shared_ptr<logging::Logger> NewNullSupervisorLog() {
  return logging::NewNullLogger(std::make_shared<logging::NullLogEventEmitter>());
}

// Writes the program's process id (decimal, no line end); silent on failure.
void writePidFile(const std::string& path) {
  // O_TRUNC replaces an older id; O_CLOEXEC keeps the descriptor out of spawned children; mode
  // 0666 is still reduced by the umask.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  std::string pid = std::to_string(getpid());
  (void)!::write(fd, pid.data(), pid.size());
  ::close(fd);
}

}  // namespace

applog::Level toLogLevel(const std::string& name) {
  std::string lower;
  // The cast to unsigned char keeps std::tolower defined for negative char values. "WARN" matches
  // "warn", but "warning" falls through to debug.
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "critical") return applog::Level::kFatal;
  if (lower == "error") return applog::Level::kError;
  if (lower == "warn") return applog::Level::kWarning;
  if (lower == "info") return applog::Level::kInfo;
  return applog::Level::kDebug;
}

// Members are initialised in declaration order, and options_ is declared first, so procMgr_ reads
// options_.process after it has been moved in.
Supervisor::Supervisor(std::string configFile, SupervisorOptions options)
    : options_(std::move(options)),
      config_(std::move(configFile)),
      procMgr_(std::make_unique<process::Manager>(options_.process)),
      logger_(NewNullSupervisorLog()),
      xmlRPC_(std::make_unique<XMLRPC>()) {}

std::unique_ptr<Supervisor> NewSupervisor(std::string configFile, SupervisorOptions options) {
  return std::make_unique<Supervisor>(std::move(configFile), std::move(options));
}

Supervisor::~Supervisor() {
  {
    // destroying_ is set under exit_mu_ so that a pending Shutdown exit thread sees it in its wait
    // predicate and returns without exiting.
    std::lock_guard<std::mutex> lock(exit_mu_);
    destroying_ = true;
  }
  exit_cv_.notify_all();
  if (exit_thread_.joinable()) exit_thread_.join();
  // The control servers go first so no request reaches the retired processes or the manager while
  // these are torn down.
  xmlRPC_.reset();
  retired_.clear();
  procMgr_.reset();
  if (log_sink_) {
    // The application log output is detached before the sink's logger is swapped out, so no line
    // is written through a closed logger.
    applog::ResetOutput();
    std::shared_ptr<logging::Logger> last = log_sink_->Swap(nullptr);
    if (last) (void)last->Close();
  }
}

void Supervisor::exitProgram(int status) {
  if (options_.exit) return options_.exit(status);
  // _exit skips atexit handlers and destructors, so buffered stdio output is flushed here first.
  std::fflush(nullptr);
  _exit(status);
}

std::shared_ptr<logging::Logger> Supervisor::logger() {
  std::lock_guard<std::mutex> lock(logger_mu_);
  // A copy of the pointer is returned, so the logger stays alive for the caller even if setLogger
  // replaces it meanwhile.
  return logger_;
}

void Supervisor::setLogger(std::shared_ptr<logging::Logger> logger) {
  std::lock_guard<std::mutex> lock(logger_mu_);
  logger_ = std::move(logger);
}

// The caller must hold reload_mu_. Calling GetSupervisorID from inside Reload would deadlock,
// because std::mutex is not recursive.
std::string Supervisor::supervisorIdLocked() {
  config::EntryPtr sd = config_.GetSupervisord();
  return sd ? sd->GetString("identifier", "supervisor") : "supervisor";
}

std::string Supervisor::GetSupervisorID() {
  std::lock_guard<std::mutex> lock(reload_mu_);
  return supervisorIdLocked();
}

// Reload, in order: note the programs and groups before; load the file;
// check resource minimums (fatal); apply the [supervisord] settings, start
// event listeners, create new program processes (dropping vanished names),
// restart the control servers, start autostart programs; stop and forget
// programs the load no longer defines; compare the groups.
Supervisor::ReloadResult Supervisor::Reload() {
  std::lock_guard<std::mutex> lock(reload_mu_);
  // The program names and a clone of the groups are captured before Load changes config_, so the
  // removal and the group comparison can diff against them.
  std::vector<std::string> prevPrograms = config_.GetProgramNames();
  config::ProcessGroup prevGroups = config_.ProgramGroup().Clone();
  Result<std::vector<std::string>> loaded = config_.Load();
  ReloadResult result;
  // The resource check runs even when the load failed, using whatever [supervisord] section
  // config_ holds.
  if (Error e = checkRequiredResources(); e.failed()) {
    applog::Error(e);
    exitProgram(1);
    result.error = e;  // only reached when the exit is intercepted (tests)
    return result;
  }
  std::vector<std::string> loadedNames;
  if (loaded.ok()) {
    loadedNames = *loaded;
    setSupervisordInfo();
    startEventListeners();
    createPrograms(prevPrograms);
    startHTTPServer();
    procMgr_->StartAutoStartPrograms();
  } else {
    // On a failed load, loadedNames stays empty, so removePrograms stops and forgets every
    // previous program. For example, previous {a, b} with a failed load removes both.
    result.error = loaded.error();
  }
  removePrograms(prevPrograms, loadedNames);
  // Sub compares the groups after this reload with the snapshot taken before Load.
  config::ProcessGroup::Changes changes = config_.ProgramGroup().Sub(prevGroups);
  result.addedGroups = std::move(changes.added);
  result.changedGroups = std::move(changes.changed);
  result.removedGroups = std::move(changes.removed);
  return result;
}

Error Supervisor::checkRequiredResources() {
  config::EntryPtr sd = config_.GetSupervisord();
  if (!sd) return Error();  // "No supervisord section": no minimum
  // When minfds is above 0, its check result is returned at once and minprocs is not examined.
  int64_t minfds = sd->GetInt("minfds", 0);
  if (minfds > 0) return checkMinLimit(RLIMIT_NOFILE, "NOFILE", static_cast<uint64_t>(minfds));
  int64_t minprocs = sd->GetInt("minprocs", 0);
  if (minprocs > 0) return checkMinLimit(RLIMIT_NPROC, "NPROC", static_cast<uint64_t>(minprocs));
  return Error();
}

// The supervisor log (and with it the whole application log) and the pid
// file, from [supervisord]; "/dev/stdout" leaves both alone.
void Supervisor::setSupervisordInfo() {
  config::EntryPtr sd = config_.GetSupervisord();
  // Without a [supervisord] section, neither the supervisor log nor the pid file is touched.
  if (!sd) return;
  Result<std::string> logfile = process::PathExpand(sd->GetString("logfile", "supervisord.log"));
  // "/dev/stdout" also returns before the pid file is written.
  if (logfile.ok() && *logfile == "/dev/stdout") return;
  // The logger is reset to a null one first, so a log path that fails to expand leaves a null log
  // rather than the previous file.
  setLogger(NewNullSupervisorLog());
  if (logfile.ok()) {
    std::shared_ptr<logging::Logger> log = logging::NewLogger(
        "supervisord", *logfile, std::make_shared<logging::MutexLocker>(),
        sd->GetBytes("logfileMaxbytes", kDefaultLogMaxBytes), static_cast<int>(sd->GetInt("logfileBackups", 10)),
        std::make_shared<logging::NullLogEventEmitter>());
    setLogger(log);
    applog::SetLevel(toLogLevel(sd->GetString("loglevel", "info")));
    // The sink and the applog output are installed once. Later reloads swap the new logger into
    // the sink and close the old one unless it is the same instance. The lambda holds its own
    // shared_ptr to the sink.
    if (!log_sink_) {
      log_sink_ = std::make_shared<SupervisorLogSink>();
      log_sink_->Swap(log);
      std::shared_ptr<SupervisorLogSink> sink = log_sink_;
      applog::SetOutput([sink](std::string_view line) { sink->Write(line); }, false);
    } else if (std::shared_ptr<logging::Logger> old = log_sink_->Swap(log); old && old != log) {
      (void)old->Close();
    }
  }
  writePidFile(sd->GetString("pidfile", "supervisord.pid"));
}

void Supervisor::startEventListeners() {
  std::string id = supervisorIdLocked();
  size_t started = 0;
  for (const config::EntryPtr& entry : config_.GetEventListeners()) {
    // CreateProcess may return null; only the processes it does return are started, without
    // waiting for them.
    if (std::shared_ptr<process::Process> p = procMgr_->CreateProcess(id, entry)) {
      p->Start(false);
      ++started;
    }
  }
  // The pause happens once per reload, only if some listener started, and runs while reload_mu_ is
  // held.
  if (started > 0) std::this_thread::sleep_for(options_.listener_settle);
}

void Supervisor::createPrograms(const std::vector<std::string>& prevPrograms) {
  std::string id = supervisorIdLocked();
  for (const config::EntryPtr& entry : config_.GetPrograms()) (void)procMgr_->CreateProcess(id, entry);
  std::vector<std::string> current = config_.GetProgramNames();
  // Names that existed before but are gone now are dropped from the manager here; the returned
  // process is discarded.
  for (const std::string& name : prevPrograms)
    if (!Contains(current, name)) (void)procMgr_->Remove(name);
}

void Supervisor::removePrograms(const std::vector<std::string>& prevPrograms,
                                const std::vector<std::string>& loaded) {
  // Stopped processes whose child has ended can go now.
  std::erase_if(retired_, [](const std::shared_ptr<process::Process>& p) { return p->GetPid() == 0; });
  for (const std::string& name : prevPrograms) {
    if (Contains(loaded, name)) continue;
    applog::WithField("program", name).Info("the program is removed and will be stopped");
    config_.RemoveProgram(name);
    // Stop(false) does not wait; the Process stays in retired_ until a later reload finds its pid
    // at 0.
    if (std::shared_ptr<process::Process> p = procMgr_->Remove(name)) {
      p->Stop(false);
      retired_.push_back(std::move(p));  // kept until its child has ended
    }
  }
}

// The [inet_http_server] and [unix_http_server] listeners, reopened.
void Supervisor::startHTTPServer() {
  // The previous listeners are stopped before new ones are spawned with the reloaded settings.
  xmlRPC_->Stop();
  // Credentials are taken as written: an expression error must not turn a
  // password into an empty one, which would switch authentication off.
  auto raw = [](const config::EntryPtr& e, const std::string& key) {
    // KeyValues gives the raw stored text, unlike GetString.
    std::map<std::string, std::string> kv = e->KeyValues();
    auto it = kv.find(key);
    return it == kv.end() ? std::string() : it->second;
  };
  if (config::EntryPtr inet = config_.GetInetHTTPServer()) {
    std::string port = inet->GetString("port", "");
    // Without a port, no inet server is started; the unix server below only needs its section.
    if (!port.empty()) {
      auto started = std::make_shared<StartNotification>();
      std::string user = raw(inet, "username"), password = raw(inet, "password");
      // The values are captured by copy because the lambda runs on another thread. `started` is
      // shared with that call and waited on below, so Reload goes on only after the call signals
      // it.
      xmlRPC_->Spawn([this, user, password, port, started] {
        xmlRPC_->StartInetHTTPServer(user, password, port, this, started);
      });
      started->Wait();
    }
  }
  if (config::EntryPtr unix_server = config_.GetUnixHTTPServer()) {
    std::string file = unix_server->GetString("file", "/tmp/supervisord.sock");
    auto started = std::make_shared<StartNotification>();
    std::string user = raw(unix_server, "username"), password = raw(unix_server, "password");
    xmlRPC_->Spawn([this, user, password, file, started] {
      xmlRPC_->StartUnixHTTPServer(user, password, file, this, started);
    });
    started->Wait();
  }
}

void Supervisor::WaitForExit() {
  {
    std::unique_lock<std::mutex> lock(restart_mu_);
    // The predicate covers a Restart that happened before this wait began, as well as spurious
    // wakeups.
    restart_cv_.wait(lock, [this] { return restarting_.load(); });
  }
  procMgr_->StopAllProcesses();
}

Error Supervisor::GetVersion(const ServerRequest*, const NoArgs&, VersionReply* reply) {
  reply->Version = "3.0";
  return Error();
}

Error Supervisor::GetSupervisorVersion(const ServerRequest*, const NoArgs&, VersionReply* reply) {
  reply->Version = "3.0";
  return Error();
}

Error Supervisor::GetIdentification(const ServerRequest*, const NoArgs&, IdentificationReply* reply) {
  // This takes reload_mu_, so it blocks while a Reload runs.
  reply->ID = GetSupervisorID();
  return Error();
}

Error Supervisor::GetState(const ServerRequest*, const NoArgs&, StateReply* reply) {
  applog::Debug("Get state");
  // The reply is always state code 1, "RUNNING".
  reply->StateInfo.Statecode = 1;
  reply->StateInfo.Statename = "RUNNING";
  return Error();
}

Error Supervisor::GetPID(const ServerRequest*, const NoArgs&, PidReply* reply) {
  reply->Pid = static_cast<int>(getpid());
  return Error();
}

Error Supervisor::ReadLog(const ServerRequest*, const LogReadInfo& args, LogReply* reply) {
  // This reads the supervisor's own log, which is a null logger until a log file is configured.
  Result<std::string> text = logger()->ReadLog(args.Offset, args.Length);
  if (!text.ok()) return text.error();
  reply->Log = std::move(*text);
  return Error();
}

Error Supervisor::ClearLog(const ServerRequest*, const NoArgs&, RetReply* reply) {
  Error e = logger()->ClearAllLogFile();
  reply->Ret = e.ok();
  return e;
}

Error Supervisor::Shutdown(const ServerRequest*, const NoArgs&, RetReply* reply) {
  applog::Info("received rpc request to stop all processes & exit");
  procMgr_->StopAllProcesses();
  {
    std::lock_guard<std::mutex> lock(exit_mu_);
    // Only one exit thread is ever started: a second Shutdown finds it joinable, and none starts
    // once destruction has begun.
    if (!exit_thread_.joinable() && !destroying_) {
      exit_thread_ = std::thread([this] {
        std::unique_lock<std::mutex> l(exit_mu_);
        // wait_for returns true when the destructor sets destroying_ within shutdown_delay; the
        // thread then leaves without exiting.
        if (exit_cv_.wait_for(l, options_.shutdown_delay, [this] { return destroying_; })) return;
        // exit_mu_ is released before exiting so that neither the exit hook nor _exit runs while
        // holding it.
        l.unlock();
        exitProgram(0);
      });
    }
  }
  // The reply is set at once; the exit follows on the thread after the delay.
  reply->Ret = true;
  return Error();
}

Error Supervisor::Restart(const ServerRequest*, const NoArgs&, RetReply* reply) {
  applog::Info("Receive instruction to restart");
  {
    std::lock_guard<std::mutex> lock(restart_mu_);
    // The flag is stored under restart_mu_ so WaitForExit cannot miss the notification between
    // checking its predicate and starting to wait.
    restarting_.store(true);
  }
  restart_cv_.notify_all();
  reply->Ret = true;
  return Error();
}

}  // namespace orvane::supervisor
