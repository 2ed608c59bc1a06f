/*
 * Serves XML-RPC over HTTP. A POST body is parsed into a method call, and the method name is
 * resolved through the alias table and split into service and method. The matching invoker's
 * outcome is then encoded as an XML response or a fault. Invoke gives the same resolution to
 * callers that already hold decoded parameters. Serve and Invoke only read the service and alias
 * tables.
 */
#include "supervisor/control/rpc_server.h"

#include <fmt/format.h>
#include <httplib.h>

#include <cctype>

#include "supervisor/control/xmlrpc_codec.h"

namespace orvane::supervisor {
namespace {

std::string ContentTypeOf(const httplib::Request& req) {
  std::string ct = req.get_header_value("Content-Type");
  // Drops parameters such as "; charset=utf-8", so "text/xml; charset=utf-8" becomes "text/xml".
  size_t semi = ct.find(';');
  return semi == std::string::npos ? ct : ct.substr(0, semi);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void ReplyXml(httplib::Response& res, const std::string& body) {
  res.status = 200;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(body, "text/xml; charset=utf-8");
}

std::string FaultBody(const RpcOutcome& out) {
  // There are three cases. Bad parameters get the invalid-params code, an error that already
  // carries a fault code keeps it, and any other error becomes an application error.
  if (out.kind == RpcOutcome::Kind::kBadParams)
    return EncodeFault(kFaultInvalidParams, "Invalid Method Parameters: " + out.error.message());
  if (out.error.is_fault()) return EncodeFault(out.error.fault_code(), out.error.message());
  return EncodeFault(kFaultApplicationError, "Application Error: " + out.error.message());
}

}  // namespace

void RpcServer::RegisterService(std::string name, RpcService service) {
  // Registering a name again replaces the earlier service.
  services_[std::move(name)] = std::move(service);
}

void RpcServer::RegisterAlias(std::string name, std::string target) {
  aliases_[std::move(name)] = std::move(target);
}

Result<const RpcService::Invoker*> RpcServer::Resolve(const std::string& method) const {
  auto alias = aliases_.find(method);
  // An alias is followed once; its target is not looked up again as an alias.
  const std::string& name = alias == aliases_.end() ? method : alias->second;
  size_t dot = name.find('.');
  // The name needs exactly one dot. "supervisor.getState" splits into service "supervisor" and
  // method "getState", while "getState" and "a.b.c" are rejected.
  if (dot == std::string::npos || name.find('.', dot + 1) != std::string::npos)
    return Error::Msg("rpc: service/method request ill-formed: " + QuoteGo(name));
  auto service = services_.find(name.substr(0, dot));
  if (service == services_.end()) return Error::Msg("rpc: can't find service " + QuoteGo(name));
  const RpcService::Invoker* invoker = service->second.Find(name.substr(dot + 1));
  if (!invoker) return Error::Msg("rpc: can't find method " + QuoteGo(name));
  return invoker;
}

Result<RpcOutcome> RpcServer::Invoke(const ServerRequest* req, const std::string& method,
                                     const std::vector<XmlRpcValue>& params) const {
  Result<const RpcService::Invoker*> invoker = Resolve(method);
  if (!invoker.ok()) return invoker.error();
  return (**invoker)(req, params);
}

void RpcServer::Serve(ServerRequest& req, httplib::Response& res) const {
  if (req.http.method != "POST")
    return ReplyText(res, 405, "rpc: POST method required, received " + req.http.method);
  std::string ct = ContentTypeOf(req.http);
  // A missing Content-Type is accepted. Any other type except text/xml, compared
  // case-insensitively, gets 415.
  if (!ct.empty() && Lower(ct) != "text/xml") return ReplyText(res, 415, "rpc: unrecognized Content-Type: " + ct);
  Result<XmlRpcCall> call = ParseMethodCall(req.body);
  if (!call.ok()) return ReplyText(res, 400, call.error().message());
  Result<const RpcService::Invoker*> invoker = Resolve(call->method);
  // Resolution failures answer as plain-text 400, not as an XML-RPC fault. They are checked before
  // parameter errors, so an unknown method takes precedence over malformed parameters.
  if (!invoker.ok()) return ReplyText(res, 400, invoker.error().message());
  if (call->params_error.failed())
    return ReplyXml(res, EncodeFault(kFaultNotWellFormed, "Parsing error: not well formed"));
  RpcOutcome out = (**invoker)(&req, call->params);
  ReplyXml(res, out.kind == RpcOutcome::Kind::kOk ? EncodeResponse(out.params) : FaultBody(out));
}

}  // namespace orvane::supervisor
