/*
 * Runs a port-check service. An httplib server takes POSTed JSON naming a protocol, a port and a
 * nonce, then connects back to the requester's own address on that port. It sends the nonce, reads
 * a 32-byte answer and sends that answer back. Handle validates the request, caps concurrent
 * checks with the running counter and reports the outcome as JSON. Start binds and runs the accept
 * loop on its own thread, and Stop closes the listening socket and joins that thread; the
 * destructor calls Stop.
 */
#include "portchecker/check_server.h"

#include <httplib.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/log.h"
#include "nat/cancel.h"

namespace orvane::portchecker {
namespace {

using nat::Clock;
using nat::WaitFd;
using nat::WaitResult;

// A timeout is named as such. Otherwise the current errno is described, so this must be called
// before anything else changes errno.
std::string Failure(WaitResult w, const std::string& what) {
  if (w == WaitResult::kTimeout) return what + ": timed out";
  return what + ": " + std::strerror(errno);
}

// Connects a socket of `type` to address:port within the deadline.
Result<nat::UniqueFd> Dial(int type, const std::string& address, int port, Clock::time_point deadline) {
  addrinfo hints{};
  // No name or service lookup happens: address must be a numeric IPv4 or IPv6 literal.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = type;
  addrinfo* res = nullptr;
  if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &res) != 0 || !res)
    return Error::Msg("invalid requester address " + address);
  nat::UniqueFd fd(::socket(res->ai_family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  int rc = fd ? ::connect(fd.get(), res->ai_addr, res->ai_addrlen) : -1;
  // errno is saved right after connect because freeaddrinfo may change it. When socket failed, err
  // holds the error from socket.
  int err = errno;
  ::freeaddrinfo(res);
  const std::string what = "connect to port " + std::to_string(port);
  if (!fd) return Error::Errno("socket", err);
  if (rc != 0 && err != EINPROGRESS) return Error::Msg(what + ": " + std::strerror(err));
  // A non-blocking TCP connect reports EINPROGRESS and becomes writable when it finishes; SO_ERROR
  // then gives its outcome. A UDP connect only sets the peer and returns at once.
  if (rc != 0) {
    WaitResult w = WaitFd(fd.get(), POLLOUT, deadline, nullptr);
    if (w != WaitResult::kReady) return Error::Msg(Failure(w, what));
    socklen_t len = sizeof err;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return Error::Msg(what + ": " + std::strerror(err));
  }
  return fd;
}

// Returns "" once every byte is sent, or an error text. Each round first waits for the socket to
// be writable. MSG_NOSIGNAL keeps a peer that closed from raising SIGPIPE.
std::string Send(int fd, const std::string& data, Clock::time_point deadline) {
  size_t off = 0;
  while (off < data.size()) {
    WaitResult w = WaitFd(fd, POLLOUT, deadline, nullptr);
    if (w != WaitResult::kReady) return Failure(w, "send");
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) return std::string("send: ") + std::strerror(errno);
    off += static_cast<size_t>(n);
  }
  return "";
}

// Reads the 32 answer bytes: until 32 arrived (stream) or one datagram.
Result<std::string> Read32(int fd, bool datagram, Clock::time_point deadline) {
  std::string got;
  while (got.size() < 32) {
    WaitResult w = WaitFd(fd, POLLIN, deadline, nullptr);
    if (w != WaitResult::kReady) return Error::Msg(Failure(w, "read answer"));
    char buf[64];
    // For a stream, each recv asks only for the bytes still missing, so at most 32 are read, for
    // example 20 then 12. A datagram is read whole, up to 64 bytes, so any other length fails the
    // size check below; for example, 40 bytes gives "answer is 40 bytes, not 32".
    ssize_t n = ::recv(fd, buf, datagram ? sizeof buf : 32 - got.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) return Error::Msg(std::string("read answer: ") + std::strerror(errno));
    // A stream closed before 32 bytes is an error. For a datagram, n == 0 is an empty datagram and
    // fails the size check.
    if (n == 0 && !datagram) return Error::Msg("read answer: connection closed");
    got.append(buf, static_cast<size_t>(n));
    if (datagram) break;
  }
  if (got.size() != 32) return Error::Msg("answer is " + std::to_string(got.size()) + " bytes, not 32");
  return got;
}

}  // namespace

std::string RunServerExchange(const std::string& protocol, const std::string& address, int port,
                              const std::string& nonce, std::chrono::milliseconds timeout) {
  // One deadline covers dialing, sending the nonce, reading and echoing, so `timeout` bounds the
  // whole exchange. The result is "" on success, else the first error's text.
  const Clock::time_point deadline = Clock::now() + timeout;
  const bool datagram = protocol == "udp";
  auto fd = Dial(datagram ? SOCK_DGRAM : SOCK_STREAM, address, port, deadline);
  if (!fd.ok()) return fd.error().message();
  if (std::string e = Send(fd->get(), nonce, deadline); !e.empty()) return e;
  auto answer = Read32(fd->get(), datagram, deadline);
  if (!answer.ok()) return answer.error().message();
  // The 32 bytes received are echoed back unchanged.
  return Send(fd->get(), *answer, deadline);
}

// An httplib server whose listening socket can be closed whether or not its
// accept loop has started: the loop ends at once or never starts.
class ClosableServer : public httplib::Server {
 public:
  void CloseSocket() {
    // exchange makes the close happen at most once. A server that was never bound, or was already
    // closed, holds INVALID_SOCKET and is left alone.
    socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock == INVALID_SOCKET) return;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
  }
};

struct PortCheckServer::Impl {
  ServerOptions options;
  ClosableServer server;
  // Checks in progress, compared with options.max_checks.
  std::atomic<int> running{0};
  // Set when the accept loop returns.
  std::atomic<bool> ended{false};
  // 0 until Start binds, and -1 after a failed bind.
  int bound_port = 0;
  std::thread thread;

  void Answer(httplib::Response& res, int status, const std::string& error) {
    nlohmann::ordered_json j;
    // success is true only for status 200 with no error, so a failed exchange is reported as 200
    // with success false and its error text.
    j["success"] = status == 200 && error.empty();
    if (!error.empty()) j["error"] = error;
    res.status = status;
    res.set_content(j.dump(), "application/json");
  }

  // The request's fields, or a refusal text.
  std::string Validate(const nlohmann::json& j, std::string* proto, int* port, std::string* nonce) {
    if (!j.is_object()) return "malformed JSON request";
    auto p = j.find("protocol"), n = j.find("port"), c = j.find("nonce");
    if (p == j.end() || !p->is_string()) return "protocol missing or not a string";
    *proto = p->get<std::string>();
    if (*proto != "tcp" && *proto != "udp") return "unknown protocol: " + *proto;
    if (n == j.end() || !n->is_number_integer()) return "port missing or not an integer";
    // The range is checked on the 64-bit value before narrowing, so 70000 or 2^40 is refused
    // instead of wrapping into a valid port.
    if (n->get<int64_t>() < 1 || n->get<int64_t>() > 65535)
      return "port out of range: " + n->dump();
    *port = static_cast<int>(n->get<int64_t>());
    // Ports 1 to 1023 pass only when allow_low_ports is set.
    if (*port < 1024 && !options.allow_low_ports) return "port " + std::to_string(*port) + " below 1024 refused";
    if (c == j.end() || !c->is_string() || c->get<std::string>().empty() || c->get<std::string>().size() > 128)
      return "nonce missing or not a string of 1 to 128 bytes";
    *nonce = c->get<std::string>();
    return "";
  }

  void Handle(const httplib::Request& req, httplib::Response& res) {
    // With exceptions off, bad JSON yields a discarded value, which becomes a 400 answer.
    nlohmann::json j = nlohmann::json::parse(req.body, nullptr, /*allow_exceptions=*/false);
    std::string proto, nonce;
    int port = 0;
    if (std::string why = j.is_discarded() ? "malformed JSON request" : Validate(j, &proto, &port, &nonce);
        !why.empty())
      return Answer(res, 400, why);
    // Reserve, then check: fetch_add counts this request first, so two concurrent requests cannot
    // both pass a full cap, and the one over it gives its slot back. For example, with max_checks
    // 2 and 2 running, fetch_add returns 2 and the request gets a 503.
    if (running.fetch_add(1) >= options.max_checks) {
      running.fetch_sub(1);
      return Answer(res, 503, "too many checks in progress");
    }
    // Dials the requester's remote address, never an address from the body, and blocks this worker
    // thread for up to exchange_timeout.
    std::string err = RunServerExchange(proto, req.remote_addr, port, nonce, options.exchange_timeout);
    running.fetch_sub(1);
    applog::WithField("addr", req.remote_addr).Infof("check {} {}: {}", proto, port, err.empty() ? "ok" : err);
    Answer(res, 200, err);
  }
};

PortCheckServer::PortCheckServer(ServerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

// Stop joins the server thread while impl_ still exists, so the handler's raw Impl pointer never
// outlives it.
PortCheckServer::~PortCheckServer() { Stop(); }

Error PortCheckServer::Start() {
  Impl* d = impl_.get();
  auto& svr = d->server;
  // One request per connection, one thread per running request (plus room
  // to refuse the ones over the cap).
  const size_t threads = static_cast<size_t>(std::max(1, d->options.max_checks)) + 4;
  // For example, max_checks 8 gives a pool of 12 threads.
  svr.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  svr.set_keep_alive_max_count(1);
  // Five-second read and write timeouts and a 4096-byte body limit bound slow or large requests.
  svr.set_read_timeout(5, 0);
  svr.set_write_timeout(5, 0);
  svr.set_payload_max_length(4096);
  // SO_REUSEADDR lets a restarted server bind the port while old connections linger.
  svr.set_socket_options([](socket_t s) {
    int yes = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // The handler holds a raw Impl pointer; it stays valid because Stop, called by the destructor,
  // joins the thread first.
  svr.Post(d->options.path, [d](const httplib::Request& q, httplib::Response& r) { d->Handle(q, r); });
  // Port 0 lets the system pick a port, which bind_to_any_port returns. A fixed port is kept on
  // success, and both kinds of failure become -1.
  d->bound_port = d->options.port == 0 ? svr.bind_to_any_port(d->options.host)
                                       : (svr.bind_to_port(d->options.host, d->options.port) ? d->options.port : -1);
  if (d->bound_port < 0)
    return Error::Msg("listen " + d->options.host + ":" + std::to_string(d->options.port) + ": cannot bind");
  // listen_after_bind runs the accept loop on the already-bound socket until CloseSocket ends it.
  d->thread = std::thread([d] {
    d->server.listen_after_bind();
    d->ended = true;
  });
  return Error();
}

void PortCheckServer::Stop() {
  // The thread is not joinable when Start was never called, when binding failed, or after an
  // earlier Stop, so Stop may run more than once.
  if (!impl_->thread.joinable()) return;
  // The socket is closed before the join; the join waits until the accept loop has ended.
  impl_->server.CloseSocket();
  impl_->thread.join();
}

// 0 before Start, -1 after a failed bind, otherwise the listening port.
int PortCheckServer::port() const { return impl_->bound_port; }

}  // namespace orvane::portchecker
