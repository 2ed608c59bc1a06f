// The shared HTTP(S) client, on libcurl.
//
// Follows redirects, verifies TLS, and takes its proxy from the environment by
// the usual rules (HTTP_PROXY/http_proxy, HTTPS_PROXY/https_proxy,
// NO_PROXY/no_proxy; loopback is never proxied). A status other than 2xx is
// not an error here: callers look at `status`. Safe to call from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace orvane {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // e.g. {"Content-Type", "application/json"}
  std::string body;
  // Limit of the whole exchange (connect, request, headers, body); 0 = none.
  std::chrono::milliseconds timeout{0};
  // A transfer that moves fewer than `low_speed_bytes` per second for
  // `low_speed_time` fails; 0 = no such limit.
  long low_speed_bytes = 0;
  std::chrono::seconds low_speed_time{0};
  // Largest body accepted; 0 = no limit.
  uint64_t max_body_bytes = 0;
};

struct HttpResponse {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // empty when the body went to a sink
};

// Receives the body as it arrives; returning false aborts the transfer.
using HttpBodySink = std::function<bool(std::string_view chunk)>;

// Performs `request`. Transport failures (DNS, connect, TLS, time-out, body
// over the limit) are errors; any HTTP status is a response.
Result<HttpResponse> HttpDo(const HttpRequest& request);
// As HttpDo, but the body goes to `sink` instead of HttpResponse::body.
Result<HttpResponse> HttpDo(const HttpRequest& request, const HttpBodySink& sink);

// The proxy URL libcurl is to use for `url` under the current environment,
// or "" for a direct connection. Exposed for tests.
std::string ProxyForURL(const std::string& url);

}  // namespace orvane
