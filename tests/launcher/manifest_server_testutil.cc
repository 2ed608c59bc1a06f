/*
 * Implements ManifestServer. A single catch-all GET handler looks up the request path in routes_,
 * which Serve and Redirect fill under mu_, while two fixed paths stall or break off. The
 * constructor binds a loopback port, starts the accept loop on thread_ and waits for one answered
 * request. The destructor releases stalled handlers, stops the server and joins the thread.
 */
#include "manifest_server_testutil.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

namespace orvane::launcher {

ManifestServer::ManifestServer() {
  server_.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  server_.Get(".*",
              [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); });
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  Serve("/ready", 200, "ready");
  // The socket already listens; one answered request shows the accept loop
  // runs, so the destructor's stop() cannot come before it.
  EXPECT_TRUE(httplib::Client("127.0.0.1", port_).Get("/ready"));
}

ManifestServer::~ManifestServer() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
  }
  released_cv_.notify_all();
  server_.stop();
  thread_.join();
}

void ManifestServer::Serve(const std::string& path, int status, const std::string& body) {
  std::lock_guard<std::mutex> lock(mu_);
  routes_[path] = Route{status, body, ""};
}

void ManifestServer::Redirect(const std::string& path, const std::string& location) {
  std::lock_guard<std::mutex> lock(mu_);
  routes_[path] = Route{302, "", location};
}

std::string ManifestServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void ManifestServer::Handle(const httplib::Request& req, httplib::Response& res) {
  // The wait releases mu_ while blocked, so other routes keep working. The request gets no
  // response until the destructor sets released_, so the client only ever sees its own timeout.
  if (req.path == kStallPath) {
    std::unique_lock<std::mutex> lock(mu_);
    released_cv_.wait(lock, [this] { return released_; });
    return;
  }
  if (req.path == kBrokenPath) {
    // Promises 1000 bytes, sends 10, then drops the connection.
    res.set_content_provider(1000, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
      sink.write("{\"Service", 10);
      return false;
    });
    return;
  }
  // Routes are read under mu_ because Serve may run on the test thread while handlers run on the
  // server thread.
  std::lock_guard<std::mutex> lock(mu_);
  auto it = routes_.find(req.path);
  // Unknown paths get a plain-text 404 page instead of JSON.
  if (it == routes_.end()) {
    res.status = 404;
    res.set_content("404 page not found\n", "text/plain");
  } else if (!it->second.location.empty()) {
    res.set_redirect(it->second.location);
  } else {
    res.status = it->second.status;
    res.set_content(it->second.body, "application/json");
  }
}

}  // namespace orvane::launcher
