#include "supervisor/control/http_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <limits>
#include <condition_variable>
#include <map>
#include <thread>
#include <vector>

namespace orvane::supervisor {
namespace {

// Runs every connection on a thread of its own; shutdown waits for them all.
class ThreadPerConnection final : public httplib::TaskQueue {
 public:
  ~ThreadPerConnection() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::lock_guard<std::mutex> lock(mu_);
    ReapLocked();
    uint64_t id = next_id_++;
    threads_.emplace(id, std::thread([this, id, fn = std::move(fn)] {
                       fn();
                       std::lock_guard<std::mutex> l(mu_);
                       finished_.push_back(id);
                       cv_.notify_all();
                     }));
  }

  void shutdown() override {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      ReapLocked();
      if (threads_.empty()) return;
      cv_.wait(lock);
    }
  }

 private:
  // Joins the threads that said they are done (they no longer need mu_).
  void ReapLocked() {
    for (uint64_t id : finished_) {
      auto it = threads_.find(id);
      if (it == threads_.end()) continue;
      it->second.join();
      threads_.erase(it);
    }
    finished_.clear();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<uint64_t, std::thread> threads_;  // guarded by mu_
  std::vector<uint64_t> finished_;           // guarded by mu_
  uint64_t next_id_ = 0;                     // guarded by mu_
};

bool MethodHasBody(const std::string& m) {
  return m == "POST" || m == "PUT" || m == "PATCH" || m == "DELETE";
}

// Answers with "Connection: close". (httplib itself keeps the connection
// until the client sends something else or the keep-alive time ends; the
// unread body then fails to parse as a request, which ends it.)
void RefuseBody(httplib::Response& res, int status, const std::string& text) {
  ReplyText(res, status, text);
  res.set_header("Connection", "close");
}

}  // namespace

// The httplib server, with access to its listening socket.
class HttpServer::Impl final : public httplib::Server {
 public:
  int listen_socket() const { return svr_sock_; }
  // Before serving: closes the socket outright.
  void CloseListenSocket() {
    int sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock == INVALID_SOCKET) return;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
  }
  // While serving: stops the accept loop, which then closes the socket
  // itself. httplib ends live streams and keep-alive loops once the socket
  // field is invalid, so the field is left alone: connections already
  // accepted are served to their end.
  void StopAccepting() { ::shutdown(svr_sock_.load(), SHUT_RDWR); }
  // After StopAccepting: marks the socket field invalid, which ends the
  // keep-alive loops. (The accept loop has closed the socket by then.)
  void EndKeepAlive() { svr_sock_.store(INVALID_SOCKET); }
};

HttpServer::HttpServer(HttpHandler handler, size_t max_body_bytes) : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.new_task_queue = [] { return new ThreadPerConnection(); };
  s.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  s.set_tcp_nodelay(true);  // headers and body go out in separate writes
  s.set_keep_alive_max_count(std::numeric_limits<size_t>::max());  // no cap on a connection's requests
  s.set_payload_max_length(max_body_bytes);
  s.set_pre_routing_handler([max_body_bytes](const httplib::Request& req, httplib::Response& res) {
    bool chunked = req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
    if (req.get_header_value<uint64_t>("Content-Length") > max_body_bytes ||
        (chunked && !MethodHasBody(req.method))) {
      RefuseBody(res, 413, "request body too large\n");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  auto plain = [handler](const httplib::Request& req, httplib::Response& res) {
    ServerRequest sr{req, req.body, {}};
    handler(sr, res);
  };
  auto with_reader = [handler, max_body_bytes](const httplib::Request& req, httplib::Response& res,
                                               const httplib::ContentReader& reader) {
    ServerRequest sr{req, {}, {}};
    // A request with neither a length nor chunks has no body (httplib's
    // reader would wait for the connection to end).
    if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) return handler(sr, res);
    bool too_big = false;
    bool ok = reader([&](const char* data, size_t len) {
      if (sr.body.size() + len > max_body_bytes) return !(too_big = true);
      sr.body.append(data, len);
      return true;
    });
    if (too_big) return RefuseBody(res, 413, "request body too large\n");
    if (!ok) return RefuseBody(res, 400, "unreadable request body\n");
    handler(sr, res);
  };
  const std::string any = ".*";
  s.Get(any, plain);
  s.Options(any, plain);
  s.Post(any, with_reader);
  s.Put(any, with_reader);
  s.Patch(any, with_reader);
  s.Delete(any, with_reader);
}

HttpServer::~HttpServer() { CloseListener(); }

Error HttpServer::Listen(const std::string& protocol, const std::string& address) {
  Impl& s = *impl_;
  if (protocol == "unix") {
    if (address.empty() || address.size() >= sizeof(sockaddr_un{}.sun_path))
      return Error::Msg("listen unix " + address + ": invalid socket path");
    s.set_address_family(AF_UNIX);
    if (!s.bind_to_port(address, 1)) return Error::Errno("listen unix " + address, errno);  // port unused, but 0 fails
    std::lock_guard<std::mutex> lock(mu_);
    unix_path_ = address;
    bound_ = address;
  } else {
    std::string host;
    int port = 0;
    if (Error e = SplitHostPort(address, &host, &port); e.failed()) return e.Wrap("listen tcp " + address);
    if (!s.bind_to_port(host.empty() ? "0.0.0.0" : host, port))
      return Error::Errno("listen tcp " + address, errno);
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    getsockname(s.listen_socket(), reinterpret_cast<sockaddr*>(&ss), &len);
    int real_port = ss.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                                             : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    bound_ = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(real_port);
  }
  ::listen(s.listen_socket(), SOMAXCONN);  // httplib's backlog of 5 is too short
  return Error();
}

void HttpServer::Serve() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (state_ != State::kBound) return;
    state_ = State::kServing;
  }
  impl_->listen_after_bind();
  std::lock_guard<std::mutex> lock(mu_);
  state_ = State::kDone;  // the accept loop has closed the socket
}

void HttpServer::CloseListener() {
  std::lock_guard<std::mutex> lock(mu_);
  if (state_ == State::kBound) {
    impl_->CloseListenSocket();
    state_ = State::kDone;
  } else if (state_ == State::kServing) {
    impl_->StopAccepting();
    state_ = State::kStopping;
  }
  if (!unix_path_.empty()) {
    ::unlink(unix_path_.c_str());
    unix_path_.clear();
  }
}

void HttpServer::EndConnections() {
  std::lock_guard<std::mutex> lock(mu_);
  if (state_ == State::kBound || state_ == State::kServing) {
    impl_->CloseListenSocket();
    state_ = state_ == State::kBound ? State::kDone : State::kStopping;
  } else {
    impl_->EndKeepAlive();
  }
}

Error SplitHostPort(const std::string& address, std::string* host, int* port) {
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) return Error::Msg("missing port in address");
  std::string h = address.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  std::string p = address.substr(colon + 1);
  int value = -1;
  auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
  if (p.empty() || ec != std::errc() || end != p.data() + p.size() || value < 0 || value > 65535)
    return Error::Msg("invalid port \"" + p + "\"");
  *host = h;
  *port = value;
  return Error();
}

bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

}  // namespace orvane::supervisor
