/*
 * Builds the supervisor's control endpoints and starts the servers that carry them. Each control
 * method of Supervisor is registered under service "Supervisor", and the lowercase "supervisor.*"
 * names are aliased onto those entries. The resulting RpcServer answers "/RPC2" beside the REST,
 * live-tail and web-page handlers in one path mux. Every route is wrapped in basic authentication
 * over a BasicCredentials object kept per protocol, so a later start on the same protocol updates
 * the credentials that earlier handlers still read.
 */
#include "supervisor/control/control_handler.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/log.h"
#include "supervisor/control/basic_auth.h"
#include "supervisor/control/http_server.h"
#include "supervisor/control/logtail.h"
#include "supervisor/control/rest_rpc.h"
#include "supervisor/control/webgui.h"
#include "supervisor/control/xmlrpc.h"
#include "supervisor/supervisor.h"

namespace orvane::supervisor {
namespace {

// Adapts a Supervisor member function to the callable RpcService::Register takes, deducing Args
// and Reply from the member's signature so each registration below needs no explicit types.
template <typename Args, typename Reply>
void Add(RpcService* svc, Supervisor* s, const char* name,
         Error (Supervisor::*method)(const ServerRequest*, const Args&, Reply*)) {
  // The lambda keeps the raw Supervisor pointer, so s must outlive the service and every server
  // using it.
  svc->Register<Args, Reply>(name, [s, method](const ServerRequest* r, const Args& a, Reply* reply) {
    return (s->*method)(r, a, reply);
  });
}

// Each method is registered under its member name; the alias targets below are written as
// "Supervisor." followed by one of these names.
RpcService SupervisorService(Supervisor* s) {
  RpcService svc;
  Add(&svc, s, "GetVersion", &Supervisor::GetVersion);
  // This entry exists, yet the alias table sends "supervisor.getSupervisorVersion" to
  // Supervisor.GetVersion instead.
  Add(&svc, s, "GetSupervisorVersion", &Supervisor::GetSupervisorVersion);
  Add(&svc, s, "GetIdentification", &Supervisor::GetIdentification);
  Add(&svc, s, "GetState", &Supervisor::GetState);
  Add(&svc, s, "GetPID", &Supervisor::GetPID);
  Add(&svc, s, "ReadLog", &Supervisor::ReadLog);
  Add(&svc, s, "ClearLog", &Supervisor::ClearLog);
  Add(&svc, s, "Shutdown", &Supervisor::Shutdown);
  Add(&svc, s, "Restart", &Supervisor::Restart);
  Add(&svc, s, "GetProcessInfo", &Supervisor::GetProcessInfo);
  Add(&svc, s, "GetAllProcessInfo", &Supervisor::GetAllProcessInfo);
  Add(&svc, s, "StartProcess", &Supervisor::StartProcess);
  Add(&svc, s, "StopProcess", &Supervisor::StopProcess);
  Add(&svc, s, "StartAllProcesses", &Supervisor::StartAllProcesses);
  Add(&svc, s, "StopAllProcesses", &Supervisor::StopAllProcesses);
  Add(&svc, s, "StartProcessGroup", &Supervisor::StartProcessGroup);
  Add(&svc, s, "StopProcessGroup", &Supervisor::StopProcessGroup);
  Add(&svc, s, "SignalProcess", &Supervisor::SignalProcess);
  Add(&svc, s, "SignalProcessGroup", &Supervisor::SignalProcessGroup);
  Add(&svc, s, "SignalAllProcesses", &Supervisor::SignalAllProcesses);
  Add(&svc, s, "SendProcessStdin", &Supervisor::SendProcessStdin);
  Add(&svc, s, "SendRemoteCommEvent", &Supervisor::SendRemoteCommEvent);
  Add(&svc, s, "ReloadConfig", &Supervisor::ReloadConfig);
  Add(&svc, s, "AddProcessGroup", &Supervisor::AddProcessGroup);
  Add(&svc, s, "RemoveProcessGroup", &Supervisor::RemoveProcessGroup);
  Add(&svc, s, "ReadProcessStdoutLog", &Supervisor::ReadProcessStdoutLog);
  Add(&svc, s, "ReadProcessStderrLog", &Supervisor::ReadProcessStderrLog);
  Add(&svc, s, "TailProcessStdoutLog", &Supervisor::TailProcessStdoutLog);
  Add(&svc, s, "TailProcessStderrLog", &Supervisor::TailProcessStderrLog);
  Add(&svc, s, "ClearProcessLogs", &Supervisor::ClearProcessLogs);
  Add(&svc, s, "ClearAllProcessLogs", &Supervisor::ClearAllProcessLogs);
  return svc;
}

// Maps each lowercase protocol name to a "Supervisor.<Method>" entry; several names, such as
// getVersion and getAPIVersion, share one target.
constexpr std::pair<const char*, const char*> kAliases[] = {
    {"supervisor.getVersion", "Supervisor.GetVersion"},
    {"supervisor.getAPIVersion", "Supervisor.GetVersion"},
    {"supervisor.getSupervisorVersion", "Supervisor.GetVersion"},
    {"supervisor.getIdentification", "Supervisor.GetIdentification"},
    {"supervisor.getState", "Supervisor.GetState"},
    {"supervisor.getPID", "Supervisor.GetPID"},
    {"supervisor.readLog", "Supervisor.ReadLog"},
    {"supervisor.clearLog", "Supervisor.ClearLog"},
    {"supervisor.shutdown", "Supervisor.Shutdown"},
    {"supervisor.restart", "Supervisor.Restart"},
    {"supervisor.getProcessInfo", "Supervisor.GetProcessInfo"},
    {"supervisor.getAllProcessInfo", "Supervisor.GetAllProcessInfo"},
    {"supervisor.startProcess", "Supervisor.StartProcess"},
    {"supervisor.startAllProcesses", "Supervisor.StartAllProcesses"},
    {"supervisor.startProcessGroup", "Supervisor.StartProcessGroup"},
    {"supervisor.stopProcess", "Supervisor.StopProcess"},
    {"supervisor.stopProcessGroup", "Supervisor.StopProcessGroup"},
    {"supervisor.stopAllProcesses", "Supervisor.StopAllProcesses"},
    {"supervisor.signalProcess", "Supervisor.SignalProcess"},
    {"supervisor.signalProcessGroup", "Supervisor.SignalProcessGroup"},
    {"supervisor.signalAllProcesses", "Supervisor.SignalAllProcesses"},
    {"supervisor.sendProcessStdin", "Supervisor.SendProcessStdin"},
    {"supervisor.sendRemoteCommEvent", "Supervisor.SendRemoteCommEvent"},
    {"supervisor.reloadConfig", "Supervisor.ReloadConfig"},
    {"supervisor.addProcessGroup", "Supervisor.AddProcessGroup"},
    {"supervisor.removeProcessGroup", "Supervisor.RemoveProcessGroup"},
    {"supervisor.readProcessStdoutLog", "Supervisor.ReadProcessStdoutLog"},
    {"supervisor.readProcessStderrLog", "Supervisor.ReadProcessStderrLog"},
    {"supervisor.tailProcessStdoutLog", "Supervisor.TailProcessStdoutLog"},
    {"supervisor.tailProcessStderrLog", "Supervisor.TailProcessStderrLog"},
    {"supervisor.clearProcessLogs", "Supervisor.ClearProcessLogs"},
    {"supervisor.clearAllProcessLogs", "Supervisor.ClearAllProcessLogs"},
};

}  // namespace

RpcServer NewSupervisorRpc(Supervisor* s) {
  RpcServer rpc;
  rpc.RegisterService("Supervisor", SupervisorService(s));
  for (const auto& [name, target] : kAliases) rpc.RegisterAlias(name, target);
  return rpc;
}

HttpHandler NewControlHandler(Supervisor* s, std::shared_ptr<const BasicCredentials> credentials,
                              std::shared_ptr<std::atomic<bool>> closing) {
  // Held by shared_ptr so the "/RPC2" lambda, once the mux stores it, keeps the RpcServer alive as
  // long as the handler tree exists.
  auto rpc = std::make_shared<RpcServer>(NewSupervisorRpc(s));
  auto mux = std::make_shared<HttpMux>();
  // guard captures credentials by reference and is used only inside this function; each wrapped
  // handler gets its own copy of the shared pointer, so every route reads the same credentials
  // object.
  auto guard = [&](HttpHandler h) { return newHTTPBasicAuth(credentials, std::move(h)); };
  mux->Handle("/RPC2", guard([rpc](ServerRequest& q, httplib::Response& r) { rpc->Serve(q, r); }));
  mux->Handle("/program/", guard(NewSupervisorRestful(s).CreateProgramHandler()));
  mux->Handle("/supervisor/", guard(NewSupervisorRestful(s).CreateSupervisorHandler()));
  // closing is moved into the live-tail handler, the only route here that uses it.
  mux->Handle("/logtail/", guard(NewLogtail(s, std::move(closing)).CreateHandler()));
  mux->Handle("/", guard(NewSupervisorWebgui(s).CreateHandler()));
  // The returned handler holds the mux by shared_ptr, keeping all routes and their captured state
  // alive while any copy of the handler exists.
  return [mux](ServerRequest& q, httplib::Response& r) { mux->Serve(q, r); };
}

void XMLRPC::StartInetHTTPServer(const std::string& user, const std::string& password, const std::string& listenAddr,
                                 Supervisor* s, std::shared_ptr<StartNotification> started) {
  std::string host;
  int port = 0;
  // Only warns and still starts the server. An address that fails to parse gives no warning, and
  // an empty host, as in ":9001", counts as beyond this host because IsLoopbackHost rejects it.
  if (SplitHostPort(listenAddr, &host, &port).ok() && !IsLoopbackHost(host) && (user.empty() || password.empty()))
    applog::WithField("addr", listenAddr)
        .Warn("the control server listens beyond this host without a username and password");
  // Credentials come from credentialsFor, so handlers built by an earlier tcp start see this user
  // and password too.
  startHTTPServer("tcp", listenAddr, NewControlHandler(s, credentialsFor("tcp", user, password), closing_),
                  started);
}

void XMLRPC::StartUnixHTTPServer(const std::string& user, const std::string& password, const std::string& path,
                                 Supervisor* s, std::shared_ptr<StartNotification> started) {
  // Only a stale socket is removed: never the socket of a server still
  // running, nor a file of another kind that the setting happens to name.
  struct stat st{};
  // The unlink is skipped while a unix server is reported started; lstat does not follow a
  // symlink, so a link to a socket is left in place.
  if (!isHTTPServerStartedOnProtocol("unix") && ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
    ::unlink(path.c_str());
  startHTTPServer("unix", path, NewControlHandler(s, credentialsFor("unix", user, password), closing_),
                  started);
}

// Returns the one BasicCredentials object per protocol, creating it on first use and overwriting
// its values afterwards; mu_ keeps concurrent starts from racing on the map.
std::shared_ptr<const BasicCredentials> XMLRPC::credentialsFor(const std::string& protocol,
                                                               const std::string& user,
                                                               const std::string& password) {
  std::lock_guard<std::mutex> lock(mu_);
  // operator[] inserts a null pointer for a protocol not yet seen, which the null test then fills.
  auto& c = credentials_[protocol];
  if (c == nullptr)
    c = std::make_shared<BasicCredentials>(user, password);
  else
    c->Set(user, password);
  return c;
}

}  // namespace orvane::supervisor
