// HttpServer: one control-server listener (TCP "host:port" or a Unix-domain
// socket path) on cpp-httplib. Every connection runs on its own thread, the
// listening socket sets SO_REUSEADDR only, request bodies are read whole up
// to a cap (413 above it, chunked bodies included), and the Unix socket file
// is removed when the listener closes. Closing the listener refuses new
// connections while those already accepted are served to their end.
// Thread-safe: CloseListener may be called from any thread while Serve runs
// on another.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"
#include "supervisor/control/router.h"

namespace orvane::supervisor {

class HttpServer {
 public:
  static constexpr size_t kDefaultMaxBodyBytes = 8 << 20;

  // `handler` receives every request whose body was read.
  explicit HttpServer(HttpHandler handler, size_t max_body_bytes = kDefaultMaxBodyBytes);
  ~HttpServer();  // closes the listener; Serve must have returned
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Opens the listener. `protocol` is "tcp" (address "host:port", an empty
  // host meaning every interface) or "unix" (address: the socket path).
  Error Listen(const std::string& protocol, const std::string& address);
  // Accepts and serves connections until the listener is closed and every
  // accepted connection has ended. Call once, after a successful Listen.
  void Serve();
  // Closes the listening socket (and removes a Unix socket file). Idempotent.
  void CloseListener();
  // Closes the listener if still open and ends keep-alive connections after
  // their current request, so Serve returns. For the holder's destruction.
  void EndConnections();
  // The bound address: "host:port" for TCP (the real port when 0 was
  // asked for), the path for Unix.
  const std::string& bound_address() const { return bound_; }

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
  // kBound: listening, not yet accepting; kServing: in the accept loop;
  // kStopping: accept loop told to end; kDone: socket closed.
  enum class State { kBound, kServing, kStopping, kDone };
  std::mutex mu_;
  State state_ = State::kBound;  // guarded by mu_
  std::string unix_path_;        // guarded by mu_; cleared once unlinked
  std::string bound_;
};

// Splits "host:port" ("[v6]:port" too). Port must be a number 0-65535.
Error SplitHostPort(const std::string& address, std::string* host, int* port);
// Whether `host` (as in a listen address) names only the loopback interface.
bool IsLoopbackHost(const std::string& host);

}  // namespace orvane::supervisor
