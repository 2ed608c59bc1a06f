/*
 * Test helpers that find free ports, run a StandIn HTTP server on a background thread, and play
 * the checking side of a port check. StandIn counts each POST to /check and then runs the test's
 * handler. ParseRequest reads the fields of a check request, and Talk connects to a port, sends
 * bytes, and may reply to what comes back.
 */
#include "portchecker_testutil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace orvane::portchecker {

// Binds an IPv6 wildcard socket to port 0, reads the port the kernel chose, closes the socket and
// returns that port.
int FreePort(int type) {
  int fd = ::socket(AF_INET6, type, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin6_port);
}

StandIn::StandIn(Handler handler) {
  server_.Post("/check", [this, handler](const httplib::Request& q, httplib::Response& r) {
    ++requests_;
    handler(q, r);
  });
  // Binding before the thread starts makes url() correct as soon as the constructor returns.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

StandIn::~StandIn() {
  // stop() makes listen_after_bind return on the server thread, so the join completes.
  server_.stop();
  thread_.join();
}

CheckRequest ParseRequest(const std::string& body) {
  // Parsing without exceptions: a body that is not a JSON object gives an empty request with port
  // 0.
  auto j = nlohmann::json::parse(body, nullptr, false);
  CheckRequest r;
  if (!j.is_object()) return r;
  r.protocol = j.value("protocol", "");
  r.port = j.value("port", 0);
  r.nonce = j.value("nonce", "");
  return r;
}

void Talk(const std::string& protocol, int port, const std::string& first,
          const std::function<std::string(const std::string&)>& answer, int wait_ms) {
  // Any protocol other than "udp" uses TCP; for UDP, connect only fixes the peer that send and
  // recv use.
  int fd = ::socket(AF_INET, protocol == "udp" ? SOCK_DGRAM : SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    (void)!::send(fd, first.data(), first.size(), MSG_NOSIGNAL);
    if (answer) {
      pollfd p{fd, POLLIN, 0};
      char buf[64];
      // Replies only if data arrives within wait_ms; a failed recv hands answer an empty string.
      if (::poll(&p, 1, wait_ms) == 1) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        std::string back = answer(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0));
        (void)!::send(fd, back.data(), back.size(), MSG_NOSIGNAL);
      }
    }
  }
  ::close(fd);
}

}  // namespace orvane::portchecker
