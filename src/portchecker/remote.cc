// The remote side of a port check: the request to the port-check server.
#include <nlohmann/json.hpp>

#include "base/http_client.h"
#include "portchecker/exchange.h"

namespace orvane::portchecker {
namespace {

struct Resp {
  bool success = false;
  std::string error;
};

// A missing or null field keeps its default (success false, error empty); a field of the wrong
// type fails the decode.
Result<Resp> DecodeResp(const std::string& body) {
  nlohmann::json j = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return Error::Msg("decode port-check response: not a JSON object");
  Resp r;
  if (auto it = j.find("success"); it != j.end() && !it->is_null()) {
    if (!it->is_boolean()) return Error::Msg("decode port-check response: \"success\" is not a boolean");
    r.success = it->get<bool>();
  }
  if (auto it = j.find("error"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return Error::Msg("decode port-check response: \"error\" is not a string");
    r.error = it->get<std::string>();
  }
  return r;
}

}  // namespace

checkError remoteSide(const std::string& server, const std::string& protocol, uint16_t port,
                      const std::string& nonce, Clock::time_point deadline) {
  // ordered_json keeps the fields in insertion order: protocol, port, nonce.
  nlohmann::ordered_json req;
  req["protocol"] = protocol;
  req["port"] = port;
  req["nonce"] = nonce;
  HttpRequest http;
  http.method = "POST";
  http.url = server;
  http.headers = {{"Content-Type", "application/json"}};
  http.body = req.dump();
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // The HTTP timeout is whatever remains of the whole check, but at least 1 ms: a deadline already
  // 3 ms past gives 1 ms.
  http.timeout = std::max(left, std::chrono::milliseconds(1));
  http.max_body_bytes = 64 * 1024;
  auto resp = HttpDo(http);
  if (!resp.ok()) return {{}, resp.error()};
  // A 500 fails without the body being read; any other status needs a body that decodes.
  if (resp->status == 500) return {{}, Error::Msg("server error")};
  auto r = DecodeResp(resp->body);
  if (!r.ok()) return {{}, r.error()};
  // Other non-200 answers, such as 400, are a failed check carrying the server's error text. A 200
  // with success false means the port was not reachable, and it is reported as the reason.
  if (resp->status != 200) return {{}, Error::Msg(r->error)};
  if (!r->success) return {Error::Msg(r->error), {}};
  return {};
}

}  // namespace orvane::portchecker
