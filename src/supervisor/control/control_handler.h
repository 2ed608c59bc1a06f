// The handler tree every control server carries: "/RPC2" (XML-RPC),
// "/program/" and "/supervisor/" (REST), "/logtail/" (live output) and "/"
// (static pages), each behind the server's basic authentication; and the
// XML-RPC service of the Supervisor with its protocol alias table.
// Built once per server start; immutable afterwards, safe from many threads.
#pragma once

#include "supervisor/control/basic_auth.h"

#include <atomic>
#include <memory>
#include <string>

#include "supervisor/control/router.h"
#include "supervisor/control/rpc_server.h"

namespace orvane::supervisor {

class Supervisor;

// The XML-RPC endpoint of `s`: service "Supervisor" with all control
// methods, and the "supervisor.*" alias table.
RpcServer NewSupervisorRpc(Supervisor* s);

// The whole handler tree. `closing` ends live tails when it turns true.
HttpHandler NewControlHandler(Supervisor* s, std::shared_ptr<const BasicCredentials> credentials,
                              std::shared_ptr<std::atomic<bool>> closing);

}  // namespace orvane::supervisor
