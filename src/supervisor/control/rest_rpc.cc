/*
 * Turns each REST request into a call on the Supervisor's RPC methods and renders the reply as
 * JSON or plain text. Each Create function builds an HttpRouter whose entries hold a shared copy
 * of this object, so routes keep working after the creator is gone. The Supervisor pointer itself
 * must stay valid while the handlers are served. Router path variables such as {name} become the
 * process-name argument, and ordered JSON keeps record field order in replies.
 */
#include "supervisor/control/rest_rpc.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "supervisor/supervisor.h"

namespace orvane::supervisor {
namespace {

using Json = nlohmann::ordered_json;

// Always status 200: success or failure is carried inside the JSON body, not in the HTTP status.
void ReplyJson(httplib::Response& res, const Json& j) {
  res.status = 200;
  res.set_content(j.dump() + "\n", "application/json");
}

Json SuccessJson(bool success) { return Json{{"success", success}}; }

// Builds one object per process, keyed by the record's wire names in field order, so the keys
// match the XML-RPC struct members.
Json ToJson(const ProcessInfo& info) {
  Json j = Json::object();
  ForEachField<ProcessInfo>([&](const auto& f) { j[f.WireName()] = info.*(f.member); });
  return j;
}

}  // namespace

HttpHandler SupervisorRestful::CreateProgramHandler() {
  auto router = std::make_shared<HttpRouter>();
  auto self = std::make_shared<SupervisorRestful>(*this);  // handlers outlive this object
  // Turns a member-function pointer into an HttpHandler bound to the shared copy.
  auto bind = [self](void (SupervisorRestful::*m)(ServerRequest&, httplib::Response&)) {
    return [self, m](ServerRequest& q, httplib::Response& r) { ((*self).*m)(q, r); };
  };
  // An empty method list accepts any HTTP method. The start and stop routes answer 405 to anything
  // but POST or PUT.
  router->Route("/program/list", {}, bind(&SupervisorRestful::ListProgram));
  router->Route("/program/start/{name}", {"POST", "PUT"}, bind(&SupervisorRestful::StartProgram));
  router->Route("/program/stop/{name}", {"POST", "PUT"}, bind(&SupervisorRestful::StopProgram));
  router->Route("/program/log/{name}/stdout", {}, bind(&SupervisorRestful::ReadStdoutLog));
  router->Route("/program/startPrograms", {"POST", "PUT"}, bind(&SupervisorRestful::StartPrograms));
  router->Route("/program/stopPrograms", {"POST", "PUT"}, bind(&SupervisorRestful::StopPrograms));
  return [router](ServerRequest& q, httplib::Response& r) { router->Serve(q, r); };
}

HttpHandler SupervisorRestful::CreateSupervisorHandler() {
  auto router = std::make_shared<HttpRouter>();
  auto self = std::make_shared<SupervisorRestful>(*this);  // handlers outlive this object
  auto bind = [self](void (SupervisorRestful::*m)(ServerRequest&, httplib::Response&)) {
    return [self, m](ServerRequest& q, httplib::Response& r) { ((*self).*m)(q, r); };
  };
  router->Route("/supervisor/shutdown", {"PUT", "POST"}, bind(&SupervisorRestful::Shutdown));
  router->Route("/supervisor/reload", {"PUT", "POST"}, bind(&SupervisorRestful::Reload));
  return [router](ServerRequest& q, httplib::Response& r) { router->Serve(q, r); };
}

void SupervisorRestful::ListProgram(ServerRequest& req, httplib::Response& res) {
  AllProcessInfoReply reply;
  // A failed lookup still answers 200, with {"success": false} in place of a list.
  if (supervisor_->GetAllProcessInfo(&req, NoArgs{}, &reply).failed()) return ReplyJson(res, SuccessJson(false));
  Json list = Json::array();
  for (const ProcessInfo& info : reply.AllProcessInfo) list.push_back(ToJson(info));
  ReplyJson(res, list);
}

void SupervisorRestful::startOrStop(ServerRequest& req, httplib::Response& res, bool start) {
  // The path variable is the process name; the second argument is set to true for both start and
  // stop.
  StartProcessArgs args{req.vars["name"], true};
  BooleanReply reply;
  Error e = start ? supervisor_->StartProcess(&req, args, &reply) : supervisor_->StopProcess(&req, args, &reply);
  // Reports success only when the call returned no error and its reply's Success is true.
  ReplyJson(res, SuccessJson(e.ok() && reply.Success));
}

void SupervisorRestful::StartProgram(ServerRequest& req, httplib::Response& res) { startOrStop(req, res, true); }
void SupervisorRestful::StopProgram(ServerRequest& req, httplib::Response& res) { startOrStop(req, res, false); }

void SupervisorRestful::ReadStdoutLog(ServerRequest&, httplib::Response& res) { res.status = 200; }

void SupervisorRestful::startOrStopAll(ServerRequest& req, httplib::Response& res, bool start) {
  // Parses without exceptions, so malformed JSON becomes a discarded value; that is not an array
  // and yields 400. The body must be an array of strings such as ["web","db"]; ["web",1] is
  // refused before any program is touched.
  Json names = Json::parse(req.body, nullptr, false);
  bool valid = names.is_array();
  for (const Json& n : names) valid = valid && n.is_string();
  if (!valid) return ReplyText(res, 400, "not a valid request");
  // Every name is tried in order. Per-name results are not reported, and the reply text is the
  // same whatever each call returned.
  for (const Json& n : names) {
    StartProcessArgs args{n.get<std::string>(), true};
    BooleanReply reply;
    (void)(start ? supervisor_->StartProcess(&req, args, &reply) : supervisor_->StopProcess(&req, args, &reply));
  }
  ReplyText(res, 200, start ? "Success to start the programs" : "Success to stop the programs");
}

void SupervisorRestful::StartPrograms(ServerRequest& req, httplib::Response& res) { startOrStopAll(req, res, true); }
void SupervisorRestful::StopPrograms(ServerRequest& req, httplib::Response& res) { startOrStopAll(req, res, false); }

void SupervisorRestful::Shutdown(ServerRequest& req, httplib::Response& res) {
  RetReply reply;
  (void)supervisor_->Shutdown(&req, NoArgs{}, &reply);
  // The reply text is sent whatever the shutdown call returned.
  ReplyText(res, 200, "Shutdown...");
}

void SupervisorRestful::Reload(ServerRequest&, httplib::Response& res) {
  Supervisor::ReloadResult r = supervisor_->Reload();
  // Only the error inside the reload result decides the success flag.
  ReplyJson(res, SuccessJson(r.error.ok()));
}

}  // namespace orvane::supervisor
