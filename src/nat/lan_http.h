// A minimal HTTP/1.1 client for the router on the local network: the device
// description and SOAP calls made while discovering. No proxy (the router is
// on our own link), plain http only, every wait bounded by a deadline and
// ended early by a Cancel. Thread-safe (no shared state).
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "nat/cancel.h"

namespace orvane::nat {

// The parts of an "http://host[:port]/path" URL.
struct HttpURL {
  std::string host;
  int port = 80;
  std::string path = "/";  // with the query, if any
};

Result<HttpURL> ParseHttpURL(const std::string& url);
// `ref` resolved against `base` (an absolute http URL).
std::string ResolveURL(const std::string& base, const std::string& ref);

struct LanResponse {
  int status = 0;
  std::string body;
};

// Sends one request (method, path, extra header lines without the final
// CRLF pair, body) and reads the whole response (at most 1 MiB).
Result<LanResponse> LanHttp(const HttpURL& url, const std::string& method,
                            const std::vector<std::string>& headers, const std::string& body,
                            Clock::time_point deadline, const Cancel* cancel);

}  // namespace orvane::nat
