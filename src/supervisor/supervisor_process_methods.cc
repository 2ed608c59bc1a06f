// The Supervisor's process control methods: inspect, start, stop, signal,
// feed and read the logs of the processes the manager holds.
#include <fmt/format.h>

#include <chrono>
#include <csignal>

#include "supervisor/events/event.h"
#include "supervisor/events/event_listener_manager.h"
#include "supervisor/logging/null_logger.h"
#include "supervisor/process/process_queue.h"
#include "supervisor/process/process_state.h"
#include "supervisor/supervisor.h"

namespace orvane::supervisor {
namespace {

using ProcessPtr = std::shared_ptr<process::Process>;

int64_t UnixSeconds(process::Clock::time_point t) {
  // This truncates to whole seconds since the clock's epoch; 1500 ms gives 1.
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// "HUP", "INT", "QUIT", "KILL", "USR1", "USR2"; anything else terminates.
int SignalByName(const std::string& name) {
  static const std::pair<const char*, int> kSignals[] = {{"HUP", SIGHUP},   {"INT", SIGINT},
                                                         {"QUIT", SIGQUIT}, {"KILL", SIGKILL},
                                                         {"USR1", SIGUSR1}, {"USR2", SIGUSR2}};
  // The match is exact and case-sensitive, so "hup" or "SIGHUP" yields SIGTERM.
  for (const auto& [n, sig] : kSignals)
    if (name == n) return sig;
  return SIGTERM;
}

// Every bulk result carries the fixed code 80 and "OK", whatever the action did.
RPCTaskResult TaskOK(const process::Process& p) { return {p.GetName(), p.GetGroup(), 80, "OK"}; }

// A process's log, or a null logger before its first start (no log yet).
std::shared_ptr<logging::Logger> LogOf(const process::Process& p, bool stdout_log) {
  std::shared_ptr<logging::Logger> log = stdout_log ? p.StdoutLog() : p.StderrLog();
  // A fresh null logger is made on each call when the process has no log.
  return log ? log : logging::NewNullLogger(std::make_shared<logging::NullLogEventEmitter>());
}

}  // namespace

ProcessInfo getProcessInfo(const process::Process& p) {
  ProcessInfo info;
  info.Name = p.GetName();
  info.Group = p.GetGroup();
  info.Description = p.GetDescription();
  info.Start = UnixSeconds(p.GetStartTime());
  info.Stop = UnixSeconds(p.GetStopTime());
  info.Now = UnixSeconds(process::Clock::now());
  info.State = static_cast<int>(p.GetState());
  info.Statename = process::StateText(p.GetState());
  info.Exitstatus = p.GetExitstatus();
  info.StdoutLogfile = p.GetStdoutLogfile();
  // Logfile repeats the stdout log path.
  info.Logfile = info.StdoutLogfile;
  info.StderrLogfile = p.GetStderrLogfile();
  info.Pid = p.GetPid();
  return info;
}

Error Supervisor::GetProcessInfo(const ServerRequest*, const ProcessName& args, ProcessInfoReply* reply) {
  applog::Info("Get process info of: ", args.Name);
  // Find takes an exact name; an unknown name is an error and the reply stays untouched.
  ProcessPtr p = procMgr_->Find(args.Name);
  if (!p) return Error::Msg("no process named " + args.Name);
  reply->ProcInfo = getProcessInfo(*p);
  return Error();
}

Error Supervisor::GetAllProcessInfo(const ServerRequest*, const NoArgs&, AllProcessInfoReply* reply) {
  reply->AllProcessInfo.clear();
  // The processes are collected in the manager's iteration order, then sorted by
  // ProcessNameSorter.
  procMgr_->ForEachProcess([reply](const ProcessPtr& p) { reply->AllProcessInfo.push_back(getProcessInfo(*p)); });
  ProcessNameSorter(&reply->AllProcessInfo);
  return Error();
}

Error Supervisor::StartProcess(const ServerRequest*, const StartProcessArgs& args, BooleanReply* reply) {
  // FindMatch can return several processes. They are started one after another, and with Wait each
  // start is waited for before the next.
  std::vector<ProcessPtr> procs = procMgr_->FindMatch(args.Name);
  if (procs.empty()) return Error::Msg("fail to find process " + args.Name);
  for (const ProcessPtr& p : procs) p->Start(args.Wait);
  reply->Success = true;
  return Error();
}

Error Supervisor::StopProcess(const ServerRequest*, const StartProcessArgs& args, BooleanReply* reply) {
  applog::WithField("program", args.Name).Info("stop process");
  std::vector<ProcessPtr> procs = procMgr_->FindMatch(args.Name);
  if (procs.empty()) return Error::Msg("fail to find process " + args.Name);
  for (const ProcessPtr& p : procs) p->Stop(args.Wait);
  reply->Success = true;
  return Error();
}

// Runs `action` on every process on a thread each; the results come in the
// order the threads finish.
std::vector<RPCTaskResult> Supervisor::bulk(const ProcessAction& action) {
  process::ProcessQueue queue;
  // n is the number of processes the action was dispatched to, so exactly n entries are popped.
  size_t n = procMgr_->AsyncForEachProcess(action, queue);
  std::vector<RPCTaskResult> results;
  for (size_t i = 0; i < n; ++i) results.push_back(TaskOK(*queue.Pop()));
  return results;
}

Error Supervisor::StartAllProcesses(const ServerRequest*, const WaitArgs& args, RPCTaskResults* reply) {
  bool wait = args.Wait;
  // wait is copied into the lambda because the action runs on other threads.
  reply->RPCTaskResults = bulk([wait](const ProcessPtr& p) { p->Start(wait); });
  return Error();
}

Error Supervisor::StopAllProcesses(const ServerRequest*, const WaitArgs& args, RPCTaskResults* reply) {
  bool wait = args.Wait;
  reply->RPCTaskResults = bulk([wait](const ProcessPtr& p) { p->Stop(wait); });
  return Error();
}

std::vector<ProcessInfo> Supervisor::groupBulk(const std::string& group, bool start, bool wait) {
  process::ProcessQueue queue;
  size_t n = procMgr_->AsyncForEachProcess(
      [&group, start, wait](const ProcessPtr& p) {
        // The action is dispatched to every process, and other groups return here untouched, so
        // they still come back through the queue.
        if (p->GetGroup() != group) return;
        start ? p->Start(wait) : p->Stop(wait);
      },
      queue);
  std::vector<ProcessInfo> infos;
  for (size_t i = 0; i < n; ++i) {
    ProcessPtr p = queue.Pop();
    // The group filter is applied again on collection. For example, 5 processes with 2 in the
    // group give 5 pops and 2 infos.
    if (p->GetGroup() == group) infos.push_back(getProcessInfo(*p));
  }
  return infos;
}

Error Supervisor::StartProcessGroup(const ServerRequest*, const StartProcessArgs& args, AllProcessInfoReply* reply) {
  applog::WithField("group", args.Name).Info("start process group");
  // An unknown group gives an empty list and no error.
  reply->AllProcessInfo = groupBulk(args.Name, true, args.Wait);
  return Error();
}

Error Supervisor::StopProcessGroup(const ServerRequest*, const StartProcessArgs& args, AllProcessInfoReply* reply) {
  applog::WithField("group", args.Name).Info("stop process group");
  reply->AllProcessInfo = groupBulk(args.Name, false, args.Wait);
  return Error();
}

Error Supervisor::SignalProcess(const ServerRequest*, const ProcessSignal& args, BooleanReply* reply) {
  std::vector<ProcessPtr> procs = procMgr_->FindMatch(args.Name);
  if (procs.empty()) {
    reply->Success = false;
    return Error::Msg("No process named " + args.Name);
  }
  int sig = SignalByName(args.Signal);
  // Signal results are ignored, so Success is true whenever at least one process matched.
  for (const ProcessPtr& p : procs) (void)p->Signal(sig, false);
  reply->Success = true;
  return Error();
}

Error Supervisor::SignalProcessGroup(const ServerRequest*, const ProcessSignal& args, AllProcessInfoReply* reply) {
  int sig = SignalByName(args.Signal);
  reply->AllProcessInfo.clear();
  procMgr_->ForEachProcess([&](const ProcessPtr& p) {
    if (p->GetGroup() != args.Name) return;
    (void)p->Signal(sig, false);
    // Each info is taken right after its signal is sent.
    reply->AllProcessInfo.push_back(getProcessInfo(*p));
  });
  return Error();
}

Error Supervisor::SignalAllProcesses(const ServerRequest*, const ProcessSignal& args, AllProcessInfoReply* reply) {
  int sig = SignalByName(args.Signal);
  reply->AllProcessInfo.clear();
  procMgr_->ForEachProcess([&](const ProcessPtr& p) {
    (void)p->Signal(sig, false);
    reply->AllProcessInfo.push_back(getProcessInfo(*p));
  });
  return Error();
}

Error Supervisor::SendProcessStdin(const ServerRequest*, const ProcessStdin& args, BooleanReply* reply) {
  ProcessPtr p = procMgr_->Find(args.Name);
  if (!p) {
    applog::WithField("program", args.Name).Error("program does not exist");
    // A missing process and one not in kRunning both report "NOT_RUNNING".
    return Error::Msg("NOT_RUNNING");
  }
  if (p->GetState() != process::State::kRunning) {
    applog::WithField("program", args.Name).Error("program does not run");
    return Error::Msg("NOT_RUNNING");
  }
  Error e = p->SendProcessStdin(args.Chars);
  reply->Success = e.ok();
  return e;
}

Error Supervisor::SendRemoteCommEvent(const ServerRequest*, const RemoteCommEvent& args, BooleanReply* reply) {
  // The event is emitted and Success is set with no check of the outcome.
  events::EmitEvent(events::NewRemoteCommunicationEvent(args.Type, args.Data));
  reply->Success = true;
  return Error();
}

Error Supervisor::ReloadConfig(const ServerRequest*, const NoArgs&, ReloadConfigResult* reply) {
  applog::Info("start to reload config");
  // Reload takes reload_mu_ itself. Its error is returned only after the group lists are filled,
  // so they arrive even when the load failed.
  ReloadResult r = Reload();
  auto logGroups = [](const char* what, const std::vector<std::string>& groups) {
    // fmt::join writes {"a", "b"} as "a,b"; empty lists are not logged.
    if (!groups.empty()) applog::WithField("groups", fmt::format("{}", fmt::join(groups, ","))).Info(what);
  };
  logGroups("added groups", r.addedGroups);
  logGroups("changed groups", r.changedGroups);
  logGroups("removed groups", r.removedGroups);
  reply->AddedGroup = std::move(r.addedGroups);
  reply->ChangedGroup = std::move(r.changedGroups);
  reply->RemovedGroup = std::move(r.removedGroups);
  return r.error;
}

Error Supervisor::AddProcessGroup(const ServerRequest*, const ProcessName&, BooleanReply* reply) {
  // Adding a group always reports Success false with no error.
  reply->Success = false;
  return Error();
}

Error Supervisor::RemoveProcessGroup(const ServerRequest*, const ProcessName&, BooleanReply* reply) {
  // Removing a group likewise always reports Success false with no error.
  reply->Success = false;
  return Error();
}

Error Supervisor::readProcessLog(const ProcessLogReadInfo& args, bool stdout_log, LogDataReply* reply) {
  ProcessPtr p = procMgr_->Find(args.Name);
  if (!p) return Error::Msg("No such process " + args.Name);
  // Offset and Length go unchanged to the log's ReadLog.
  Result<std::string> text = LogOf(*p, stdout_log)->ReadLog(args.Offset, args.Length);
  if (!text.ok()) return text.error();
  reply->LogData = std::move(*text);
  return Error();
}

Error Supervisor::ReadProcessStdoutLog(const ServerRequest*, const ProcessLogReadInfo& args, LogDataReply* reply) {
  return readProcessLog(args, true, reply);
}

Error Supervisor::ReadProcessStderrLog(const ServerRequest*, const ProcessLogReadInfo& args, LogDataReply* reply) {
  return readProcessLog(args, false, reply);
}

Error Supervisor::tailProcessLog(const ProcessLogReadInfo& args, bool stdout_log, ProcessTailLog* reply) {
  ProcessPtr p = procMgr_->Find(args.Name);
  if (!p) return Error::Msg("No such process " + args.Name);
  logging::TailRead tail = LogOf(*p, stdout_log)->ReadTailLog(args.Offset, args.Length);
  // The text, next offset and overflow flag are copied even when tail.error is set.
  reply->LogData = std::move(tail.text);
  reply->Offset = tail.next_offset;
  reply->Overflow = tail.overflow;
  return tail.error;
}

Error Supervisor::TailProcessStdoutLog(const ServerRequest*, const ProcessLogReadInfo& args, ProcessTailLog* reply) {
  return tailProcessLog(args, true, reply);
}

Error Supervisor::TailProcessStderrLog(const ServerRequest*, const ProcessLogReadInfo& args, ProcessTailLog* reply) {
  return tailProcessLog(args, false, reply);
}

Error Supervisor::ClearProcessLogs(const ServerRequest*, const ProcessName& args, BooleanReply* reply) {
  ProcessPtr p = procMgr_->Find(args.Name);
  if (!p) return Error::Msg("No such process " + args.Name);
  Error out = LogOf(*p, true)->ClearAllLogFile();
  // The stderr log is cleared even if clearing stdout failed; the stdout error is returned first.
  Error err = LogOf(*p, false)->ClearAllLogFile();
  reply->Success = out.ok() && err.ok();
  return out.failed() ? out : err;
}

Error Supervisor::ClearAllProcessLogs(const ServerRequest*, const NoArgs&, RPCTaskResults* reply) {
  reply->RPCTaskResults.clear();
  procMgr_->ForEachProcess([reply](const ProcessPtr& p) {
    (void)LogOf(*p, true)->ClearAllLogFile();
    (void)LogOf(*p, false)->ClearAllLogFile();
    reply->RPCTaskResults.push_back(TaskOK(*p));
  });
  return Error();
}

}  // namespace orvane::supervisor
