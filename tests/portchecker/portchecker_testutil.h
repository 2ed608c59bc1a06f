// Helpers for the port-check tests: free ports on 127.0.0.1 and stand-in
// check servers that answer what a test tells them to.
#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace orvane::portchecker {

// A port that nothing uses right now, for `type` (SOCK_STREAM, SOCK_DGRAM).
int FreePort(int type);

// An HTTP server on 127.0.0.1 whose check endpoint runs `handler`.
class StandIn {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  explicit StandIn(Handler handler);
  ~StandIn();
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/check"; }
  int requests() const { return requests_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// The fields of a check request.
struct CheckRequest {
  std::string protocol;
  int port = 0;
  std::string nonce;
};
CheckRequest ParseRequest(const std::string& body);

// Connects (TCP) or sends (UDP) to 127.0.0.1:port, sends `first`, and when
// `answer` is set waits up to `wait_ms` for the 32 bytes and sends
// `answer(bytes)` back.
void Talk(const std::string& protocol, int port, const std::string& first,
          const std::function<std::string(const std::string&)>& answer = nullptr, int wait_ms = 3000);

}  // namespace orvane::portchecker
