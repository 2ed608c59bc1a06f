/*
 * Owns the running HTTP servers and the threads that run them. startHTTPServer records one
 * listener per protocol and serves on the caller's thread, Stop closes the listeners, and Spawn
 * runs bodies on threads the holder tracks. The destructor shuts down in a fixed order: it raises
 * the closing flag, closes the listeners, ends live connections, waits until every worker has
 * finished, then joins them. The listener map, the weak server list and the workers are guarded by
 * mu_, which is released before the server calls that may block.
 */
#include "supervisor/control/xmlrpc.h"

#include "base/log.h"

namespace orvane::supervisor {

void StartNotification::Raise() {
  std::lock_guard<std::mutex> lock(mu_);
  raised_ = true;
  cv_.notify_all();
}

void StartNotification::Wait() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [this] { return raised_; });
}

XMLRPC::~XMLRPC() {
  // Raised before anything is closed, so streaming handlers can end while their connections are
  // being torn down.
  closing_->store(true);
  Stop();
  // Connections kept alive by clients (a dashboard polling every few
  // seconds) would otherwise hold the servers, and this destructor, forever.
  std::vector<std::weak_ptr<HttpServer>> servers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The list is swapped out so that EndConnections runs without mu_ held.
    servers.swap(servers_);
  }
  for (auto& weak : servers)
    if (auto server = weak.lock()) server->EndConnections();
  std::unique_lock<std::mutex> lock(mu_);
  workers_cv_.wait(lock, [this] {
    for (const Worker& w : workers_)
      if (!*w.done) return false;
    return true;
  });
  // Workers are moved out and joined after unlocking; each has already set its done flag, so a
  // join only waits for its thread to exit.
  std::vector<Worker> workers = std::move(workers_);
  lock.unlock();
  for (Worker& w : workers) w.thread.join();
}

void XMLRPC::Stop() {
  applog::Info("stop listening");
  std::map<std::string, std::shared_ptr<HttpServer>> closing;
  {
    std::lock_guard<std::mutex> lock(mu_);
    closing.swap(listeners_);
  }
  for (auto& [protocol, server] : closing) server->CloseListener();
}

bool XMLRPC::isHTTPServerStartedOnProtocol(const std::string& protocol) {
  std::lock_guard<std::mutex> lock(mu_);
  return listeners_.count(protocol) > 0;
}

std::string XMLRPC::BoundAddress(const std::string& protocol) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = listeners_.find(protocol);
  return it == listeners_.end() ? "" : it->second->bound_address();
}

void XMLRPC::startHTTPServer(const std::string& protocol, const std::string& address, HttpHandler handler,
                             const std::shared_ptr<StartNotification>& started) {
  std::shared_ptr<HttpServer> server;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A protocol already listening is left unchanged, and the starter is still notified so its
    // Wait returns.
    if (listeners_.count(protocol)) {
      started->Raise();
      return;
    }
    server = std::make_shared<HttpServer>(std::move(handler));
    if (Error e = server->Listen(protocol, address); e.failed()) {
      // Raised before the fatal log so that the starter's Wait does not stay pending.
      started->Raise();
      applog::WithField("addr", address).WithField("protocol", protocol).WithField("error", e)
          .Fatal("fail to listen on address");
    }
    applog::WithField("addr", address).WithField("protocol", protocol).Info("success to listen on address");
    listeners_[protocol] = server;
    // Expired entries are dropped here so the weak list does not grow across reloads.
    std::erase_if(servers_, [](const std::weak_ptr<HttpServer>& w) { return w.expired(); });
    servers_.push_back(server);
  }
  started->Raise();
  // Serve runs outside mu_, after the notification, and blocks until the server ends.
  server->Serve();
}

void XMLRPC::ReapLocked() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (*it->done) {
      // done is the body's last step and is set under mu_, so this join only waits for the thread
      // to exit.
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void XMLRPC::Spawn(std::function<void()> body) {
  std::lock_guard<std::mutex> lock(mu_);
  ReapLocked();
  auto done = std::make_shared<bool>(false);
  workers_.push_back({std::thread([this, done, body = std::move(body)] {
                        body();
                        // The flag is set under mu_ so that the destructor's wait predicate and
                        // ReapLocked read it consistently with workers_cv_.
                        std::lock_guard<std::mutex> l(mu_);
                        *done = true;
                        workers_cv_.notify_all();
                      }),
                      done});
}

}  // namespace orvane::supervisor
