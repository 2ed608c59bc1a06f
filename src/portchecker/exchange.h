// The two sides of a port check on this host (internal to the port
// checker): the local TCP and UDP sides that answer the server's challenge,
// the remote side that asks the server, and the two-place queue they report
// into. Thread-safe where noted.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "base/error.h"
#include "nat/cancel.h"

namespace orvane::portchecker {

using Clock = std::chrono::steady_clock;

// The outcome of one side: both empty is success.
struct checkError {
  Error reason;
  Error error;
  bool isEmpty() const { return reason.ok() && error.ok(); }
};

// A queue of two places; Post never waits (a side posts at most twice and
// the reader takes at most two). Thread-safe.
class ResultQueue {
 public:
  void Post(checkError e);
  checkError Take();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<checkError> items_;
};

// The exchange on a connected stream socket or a datagram socket (replying
// to the first sender), every read and write bounded by `deadline`.
checkError exchangeTCP(int fd, const std::string& nonce, Clock::time_point deadline,
                       const nat::Cancel* cancel);
checkError exchangeUDP(int fd, const std::string& nonce, Clock::time_point deadline,
                       const nat::Cancel* cancel);

// Accepts connections on `listen_fd` until one completes the exchange
// (success) or accepting fails (the deadline, or cancelled: a reason).
checkError localTCPSide(int listen_fd, const std::string& what, const std::string& nonce,
                        Clock::time_point deadline, const nat::Cancel* cancel);

// Posts the request to the server and reads its answer.
checkError remoteSide(const std::string& server, const std::string& protocol, uint16_t port,
                      const std::string& nonce, Clock::time_point deadline);

}  // namespace orvane::portchecker
