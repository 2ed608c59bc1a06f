// The remote port check: proves that a TCP or UDP port of this host is
// reachable from outside. CheckPort opens the port, asks the port-check
// server (an HTTP endpoint) to connect to it, and exchanges a challenge
// over that connection: the server sends the nonce of the request, we
// answer 32 random bytes, the server sends them back.
//
// CheckPort is thread-safe; each call uses its own sockets and threads,
// which have all ended when it returns. A first failure stops the local side
// at once; the request to the server, which cannot be interrupted, still
// ends within the time limit, so a call never outlasts it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace orvane::portchecker {

// Options of a check.
struct Config {
  std::string ServerAddr;              // full URL of the server's check endpoint; required
  std::chrono::nanoseconds Timeout{0};  // limit of the whole check; <= 0 means 10 seconds
};

// The outcome: reachable; or not, with the reason why; or the check itself
// failed, with its error.
struct CheckPortResult {
  bool ok = false;
  Error reason;
  Error error;
};

// `protocol` is "tcp" or "udp" in any letter case; only the first config is used.
CheckPortResult CheckPort(const std::string& protocol, uint16_t port,
                          const std::vector<Config>& configs = {});

// The time limit a config gives.
std::chrono::nanoseconds checkTimeout(const Config& config);

// 32 random bytes from a cryptographic source, in standard Base64 (44 characters).
std::string newNonce();

}  // namespace orvane::portchecker
