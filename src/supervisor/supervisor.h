// Supervisor: the process supervisor's central object. It owns the loaded
// configuration, the process manager, the HTTP control servers and its own
// log; Reload brings running programs, event listeners and control servers
// in line with the configuration file; the control methods (supervisor-wide
// and per process) are reached over XML-RPC and REST or called directly.
//
// Thread-safety: every public member may be called from any thread. Reloads
// are serialised by a reload lock (GetIdentification takes it too); the
// manager and each process serialise themselves. Control methods follow one
// convention: (request or null, argument record, reply record) -> error.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/log.h"
#include "supervisor/config/config.h"
#include "supervisor/control/comm_types.h"
#include "supervisor/control/router.h"
#include "supervisor/control/xmlrpc.h"
#include "supervisor/logging/logger.h"
#include "supervisor/process/process.h"
#include "supervisor/process/process_manager.h"

namespace orvane::supervisor {

class SupervisorLogSink;

// Waits and exits a Supervisor uses; tests shorten the waits and catch exits.
struct SupervisorOptions {
  process::ProcessOptions process;
  // Ends the program (Shutdown, failed resource check). Default: exit.
  std::function<void(int status)> exit;
  // Pause after starting event listeners, and before Shutdown's exit.
  std::chrono::milliseconds listener_settle{1000};
  std::chrono::milliseconds shutdown_delay{1000};
};

class Supervisor {
 public:
  // Groups that a reload added, changed and removed, and the loading error.
  struct ReloadResult {
    std::vector<std::string> addedGroups;
    std::vector<std::string> changedGroups;
    std::vector<std::string> removedGroups;
    Error error;
  };

  explicit Supervisor(std::string configFile, SupervisorOptions options = {});
  // Closes the control servers, then ends the owned processes.
  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  // Re-reads the configuration file and applies it (see supervisor.cc).
  ReloadResult Reload();

  // The "identifier" of [supervisord], "supervisor" when absent.
  std::string GetSupervisorID();
  config::Config& GetConfig() { return config_; }
  process::Manager& GetManager() { return *procMgr_; }
  XMLRPC& GetXMLRPC() { return *xmlRPC_; }
  // Program names in start order.
  std::vector<std::string> GetPrograms() { return config_.GetProgramNames(); }
  bool IsRestarting() const { return restarting_.load(); }
  // Blocks until Restart was asked for, then stops all processes.
  void WaitForExit();
  // The supervisor's own log (null logger until a log file is configured).
  std::shared_ptr<logging::Logger> logger();

  // ---- supervisor-wide control methods ----
  Error GetVersion(const ServerRequest* r, const NoArgs& args, VersionReply* reply);
  Error GetSupervisorVersion(const ServerRequest* r, const NoArgs& args, VersionReply* reply);
  Error GetIdentification(const ServerRequest* r, const NoArgs& args, IdentificationReply* reply);
  Error GetState(const ServerRequest* r, const NoArgs& args, StateReply* reply);
  Error GetPID(const ServerRequest* r, const NoArgs& args, PidReply* reply);
  Error ReadLog(const ServerRequest* r, const LogReadInfo& args, LogReply* reply);
  Error ClearLog(const ServerRequest* r, const NoArgs& args, RetReply* reply);
  // Stops every process (waiting), then ends the program after the delay.
  Error Shutdown(const ServerRequest* r, const NoArgs& args, RetReply* reply);
  Error Restart(const ServerRequest* r, const NoArgs& args, RetReply* reply);

  // ---- process control methods ----
  Error GetProcessInfo(const ServerRequest* r, const ProcessName& args, ProcessInfoReply* reply);
  Error GetAllProcessInfo(const ServerRequest* r, const NoArgs& args, AllProcessInfoReply* reply);
  Error StartProcess(const ServerRequest* r, const StartProcessArgs& args, BooleanReply* reply);
  Error StopProcess(const ServerRequest* r, const StartProcessArgs& args, BooleanReply* reply);
  Error StartAllProcesses(const ServerRequest* r, const WaitArgs& args, RPCTaskResults* reply);
  Error StopAllProcesses(const ServerRequest* r, const WaitArgs& args, RPCTaskResults* reply);
  Error StartProcessGroup(const ServerRequest* r, const StartProcessArgs& args, AllProcessInfoReply* reply);
  Error StopProcessGroup(const ServerRequest* r, const StartProcessArgs& args, AllProcessInfoReply* reply);
  Error SignalProcess(const ServerRequest* r, const ProcessSignal& args, BooleanReply* reply);
  Error SignalProcessGroup(const ServerRequest* r, const ProcessSignal& args, AllProcessInfoReply* reply);
  Error SignalAllProcesses(const ServerRequest* r, const ProcessSignal& args, AllProcessInfoReply* reply);
  Error SendProcessStdin(const ServerRequest* r, const ProcessStdin& args, BooleanReply* reply);
  Error SendRemoteCommEvent(const ServerRequest* r, const RemoteCommEvent& args, BooleanReply* reply);
  Error ReloadConfig(const ServerRequest* r, const NoArgs& args, ReloadConfigResult* reply);
  Error AddProcessGroup(const ServerRequest* r, const ProcessName& args, BooleanReply* reply);
  Error RemoveProcessGroup(const ServerRequest* r, const ProcessName& args, BooleanReply* reply);
  Error ReadProcessStdoutLog(const ServerRequest* r, const ProcessLogReadInfo& args, LogDataReply* reply);
  Error ReadProcessStderrLog(const ServerRequest* r, const ProcessLogReadInfo& args, LogDataReply* reply);
  Error TailProcessStdoutLog(const ServerRequest* r, const ProcessLogReadInfo& args, ProcessTailLog* reply);
  Error TailProcessStderrLog(const ServerRequest* r, const ProcessLogReadInfo& args, ProcessTailLog* reply);
  Error ClearProcessLogs(const ServerRequest* r, const ProcessName& args, BooleanReply* reply);
  Error ClearAllProcessLogs(const ServerRequest* r, const NoArgs& args, RPCTaskResults* reply);

 private:
  std::string supervisorIdLocked();
  Error checkRequiredResources();
  void setSupervisordInfo();
  void setLogger(std::shared_ptr<logging::Logger> logger);
  void startEventListeners();
  void createPrograms(const std::vector<std::string>& prevPrograms);
  void startHTTPServer();
  void removePrograms(const std::vector<std::string>& prevPrograms, const std::vector<std::string>& loaded);
  void exitProgram(int status);

  // Process control helpers (supervisor_process_methods.cc).
  using ProcessAction = std::function<void(const std::shared_ptr<process::Process>&)>;
  std::vector<RPCTaskResult> bulk(const ProcessAction& action);
  std::vector<ProcessInfo> groupBulk(const std::string& group, bool start, bool wait);
  Error readProcessLog(const ProcessLogReadInfo& args, bool stdout_log, LogDataReply* reply);
  Error tailProcessLog(const ProcessLogReadInfo& args, bool stdout_log, ProcessTailLog* reply);

  const SupervisorOptions options_;
  config::Config config_;
  std::unique_ptr<process::Manager> procMgr_;
  std::mutex reload_mu_;  // held for a whole Reload
  // Removed programs still stopping: kept until their child has ended, as
  // dropping a Process kills its child at once.
  std::vector<std::shared_ptr<process::Process>> retired_;  // guarded by reload_mu_

  std::mutex logger_mu_;
  std::shared_ptr<logging::Logger> logger_;  // guarded by logger_mu_
  std::shared_ptr<SupervisorLogSink> log_sink_;  // where the application log goes, once redirected

  std::atomic<bool> restarting_{false};
  std::mutex restart_mu_;
  std::condition_variable restart_cv_;

  std::mutex exit_mu_;
  std::condition_variable exit_cv_;
  bool destroying_ = false;   // guarded by exit_mu_
  std::thread exit_thread_;   // guarded by exit_mu_: Shutdown's delayed exit

  // Declared last: destroyed first, so no request runs once the rest goes.
  std::unique_ptr<XMLRPC> xmlRPC_;
};

// Makes the one Supervisor of the program over `configFile` (the launcher
// passes "supervisord_temp.conf" in its data directory).
std::unique_ptr<Supervisor> NewSupervisor(std::string configFile, SupervisorOptions options = {});

// Maps "critical", "error", "warn", "info" (any letter case) to the
// application log's levels; anything else is debug.
applog::Level toLogLevel(const std::string& name);

// The status record of one process, made fresh.
ProcessInfo getProcessInfo(const process::Process& proc);

}  // namespace orvane::supervisor
