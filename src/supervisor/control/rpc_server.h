// RpcServer: the XML-RPC endpoint of the control server. Holds services of
// named methods (each a function of an argument record to a reply record),
// an alias table from protocol names to "Service.Method" names, and answers
// HTTP requests: 405/415/400 in plain text for requests it cannot take,
// otherwise a method response or a fault (-32500 application error, -32700
// unreadable parameters, -32602 parameters of the wrong type; an error that
// is itself a fault goes out unchanged). Built once, then read-only: safe
// to serve from many threads.
#pragma once

#include "base/quote.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "supervisor/control/record.h"
#include "supervisor/control/router.h"
#include "supervisor/control/xmlrpc_value.h"

namespace orvane::supervisor {

inline constexpr int kFaultApplicationError = -32500;
inline constexpr int kFaultNotWellFormed = -32700;
inline constexpr int kFaultInvalidParams = -32602;

// What invoking one method gave.
struct RpcOutcome {
  enum class Kind { kOk, kBadParams, kFailed };
  Kind kind = Kind::kOk;
  std::vector<XmlRpcValue> params;  // kOk: the reply record's fields
  Error error;                      // otherwise
};

// One service: methods by name.
class RpcService {
 public:
  using Invoker = std::function<RpcOutcome(const ServerRequest* req, const std::vector<XmlRpcValue>& params)>;

  // `fn` is callable as Error(const ServerRequest*, const Args&, Reply*).
  template <Record Args, Record Reply, typename Fn>
  void Register(std::string method, Fn fn) {
    methods_[std::move(method)] = [fn](const ServerRequest* req, const std::vector<XmlRpcValue>& params) {
      RpcOutcome out;
      Args args;
      if (Error e = FromParams(params, &args); e.failed()) {
        out.kind = RpcOutcome::Kind::kBadParams;
        out.error = e;
        return out;
      }
      Reply reply;
      out.error = fn(req, args, &reply);
      if (out.error.failed()) {
        out.kind = RpcOutcome::Kind::kFailed;
      } else {
        out.params = ToParams(reply);
      }
      return out;
    };
  }

  const Invoker* Find(const std::string& method) const {
    auto it = methods_.find(method);
    return it == methods_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Invoker> methods_;
};

class RpcServer {
 public:
  void RegisterService(std::string name, RpcService service);
  // A protocol name ("supervisor.getState") and its target ("Supervisor.GetState").
  void RegisterAlias(std::string name, std::string target);

  // The HTTP handler of the endpoint.
  void Serve(ServerRequest& req, httplib::Response& res) const;

  // Resolves and invokes a call (no HTTP); the error text is what the HTTP
  // endpoint would answer with status 400.
  Result<RpcOutcome> Invoke(const ServerRequest* req, const std::string& method,
                            const std::vector<XmlRpcValue>& params) const;

 private:
  Result<const RpcService::Invoker*> Resolve(const std::string& method) const;

  std::map<std::string, RpcService> services_;
  std::map<std::string, std::string> aliases_;
};


}  // namespace orvane::supervisor
