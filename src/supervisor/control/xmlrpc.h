// XMLRPC: the holder of the running control servers, at most one listener
// per protocol ("tcp", "unix"). A server runs on a thread of the holder
// until its listener is closed by Stop (a reload) and its connections have
// ended; the start notification tells the starter when the server listens,
// found one running, or failed. Thread-safe: the listener map is guarded by
// the holder's lock, which is never held while a server serves.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "supervisor/control/basic_auth.h"
#include "supervisor/control/http_server.h"

namespace orvane::supervisor {

class Supervisor;

// A one-shot signal: the first Raise counts, Wait returns once raised (also
// when Raise came first).
class StartNotification {
 public:
  void Raise();
  void Wait();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool raised_ = false;
};

class XMLRPC {
 public:
  XMLRPC() = default;
  // Closes every listener, ends live streams and waits for every server.
  ~XMLRPC();
  XMLRPC(const XMLRPC&) = delete;
  XMLRPC& operator=(const XMLRPC&) = delete;

  // Serves the control handlers of `s` on TCP at `listenAddr`; returns when
  // the server ends. A listen failure is fatal (exit status 1).
  void StartInetHTTPServer(const std::string& user, const std::string& password, const std::string& listenAddr,
                           Supervisor* s, std::shared_ptr<StartNotification> started);
  // The same on a Unix-domain socket; any file at `path` is deleted first.
  void StartUnixHTTPServer(const std::string& user, const std::string& password, const std::string& path,
                           Supervisor* s, std::shared_ptr<StartNotification> started);
  // Closes every listener (removing Unix socket files) and empties the map.
  void Stop();
  bool isHTTPServerStartedOnProtocol(const std::string& protocol);

  // Serves `handler` on `protocol` at `address` (the common part of the two
  // starts above); returns when the server ends.
  void startHTTPServer(const std::string& protocol, const std::string& address, HttpHandler handler,
                       const std::shared_ptr<StartNotification>& started);
  // Runs `body` on a thread that this holder owns and joins.
  void Spawn(std::function<void()> body);
  // The bound address of the protocol's listener ("" when none): for tests
  // that listen on port 0.
  std::string BoundAddress(const std::string& protocol);
  // Set when the holder is being destroyed: streaming handlers end then.
  const std::shared_ptr<std::atomic<bool>>& closing() const { return closing_; }

 private:
  void ReapLocked();
  // The protocol's credentials, shared by every server it ever had and set
  // to `user`/`password`: connections kept open across a reload follow the
  // reloaded credentials.
  std::shared_ptr<const BasicCredentials> credentialsFor(const std::string& protocol, const std::string& user,
                                                         const std::string& password);
  std::map<std::string, std::shared_ptr<BasicCredentials>> credentials_;  // guarded by mu_

  std::mutex mu_;
  std::map<std::string, std::shared_ptr<HttpServer>> listeners_;  // guarded by mu_
  std::vector<std::weak_ptr<HttpServer>> servers_;  // every server still serving; guarded by mu_
  std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
  struct Worker {
    std::thread thread;
    std::shared_ptr<bool> done;  // set under mu_ when the body returned
  };
  std::vector<Worker> workers_;  // guarded by mu_
  std::condition_variable workers_cv_;
};

// A holder with no listeners.
inline std::unique_ptr<XMLRPC> NewXMLRPC() { return std::make_unique<XMLRPC>(); }

}  // namespace orvane::supervisor
