// Our own port-check server: the peer CheckPort talks to. It takes a JSON
// request {"protocol","port","nonce"} by POST, connects (TCP) or sends a
// datagram (UDP) to the requester's address on that port, sends the nonce,
// reads 32 bytes, sends them back, and answers {"success":true} or
// {"success":false,"error":...}. Bad requests get status 400 with an error
// and the server keeps serving; over the cap of concurrent checks, 503.
//
// Thread-safe: Start and Stop from one owner thread; requests run on the
// server's own threads, which have ended when Stop (or the destructor) returns.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/error.h"

namespace orvane::portchecker {

struct ServerOptions {
  std::string host = "0.0.0.0";
  int port = 8080;                // 0: any free port (see PortCheckServer::port)
  std::string path = "/check";
  std::chrono::milliseconds exchange_timeout{5000};  // per check, connect to last byte
  int max_checks = 16;            // checks running at once
  bool allow_low_ports = false;   // ports below 1024
};

class PortCheckServer {
 public:
  explicit PortCheckServer(ServerOptions options);
  ~PortCheckServer();
  PortCheckServer(const PortCheckServer&) = delete;
  PortCheckServer& operator=(const PortCheckServer&) = delete;

  // Binds and starts serving on a thread of its own.
  Error Start();
  void Stop();
  // The bound port (after Start).
  int port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The check itself, for the address and port of a request: "" on success,
// otherwise what went wrong.
std::string RunServerExchange(const std::string& protocol, const std::string& address, int port,
                              const std::string& nonce, std::chrono::milliseconds timeout);

}  // namespace orvane::portchecker
