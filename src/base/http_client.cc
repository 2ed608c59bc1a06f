/*
 * Performs one HTTP request through libcurl on a single easy handle per call, wrapped in Exchange.
 * HttpDo initializes libcurl once, then Run sets the options that last for the whole exchange and
 * loops over hops. Each hop runs through Perform, and Run itself follows any 301/302/303/307/308
 * answer that carries a Location header. During a transfer, libcurl's header and write callbacks
 * feed Header and Body, which fill the per-hop response or pass body chunks to the caller's sink.
 * Perform resets that per-hop state before each transfer and turns the flags those callbacks
 * raised into errors afterwards.
 */
#include "base/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace orvane {
namespace {

// Run follows this many redirects, which means at most 11 transfers; a redirect answer to the 11th
// transfer is an error.
constexpr int kMaxRedirects = 10;

// call_once runs curl_global_init a single time even when several threads enter HttpDo together,
// and the others wait until it has finished.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Deleters so unique_ptr releases the easy handle and the header list with libcurl's own free
// functions.
struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

// Only these statuses are followed; 300 or 304 reaches the caller as an ordinary response.
bool IsRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Header lines reach the callback with their line ending, which this strips; input of white space
// only gives "".
std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// "Get", "Post": the method as error messages show it.
std::string MethodWord(const std::string& method) {
  // For example "POST" gives "Post" and "get" gives "Get"; an empty method stays empty.
  std::string w = Lower(method);
  if (!w.empty()) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
  return w;
}

// Returns the lower-cased host as libcurl's URL parser reads it, or "" when the URL cannot be
// parsed or has no host.
std::string HostOf(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  char* host = nullptr;
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    return "";
  }
  std::string h = Lower(host);
  curl_free(host);
  return h;
}

// One request with its redirects, on one easy handle. Redirects are
// followed here rather than by libcurl so that each hop gets the proxy its
// own URL calls for and a redirect cannot switch to another protocol.
class Exchange {
 public:
  // request_ keeps a reference, so the request must outlive the Exchange; curl_easy_init can
  // return null, which Run checks first.
  Exchange(const HttpRequest& request, const HttpBodySink* sink)
      : request_(request), sink_(sink), curl_(curl_easy_init()) {}

  Result<HttpResponse> Run();

 private:
  // What one transfer sends; Run rewrites the URL, method, body and headers between redirects.
  struct Hop {
    std::string url, method, body;
    std::vector<std::pair<std::string, std::string>> headers;
  };

  Error Perform(const Hop& hop, bool first);
  Error Fail(const std::string& url, const std::string& detail) const {
    return Error::Msg(fmt::format("{} \"{}\": {}", MethodWord(request_.method), url, detail));
  }
  void SetRequestOptions(const Hop& hop, bool first, Slist* headers);
  // Negative once deadline_ has passed.
  std::chrono::milliseconds Remaining() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ -
                                                                 std::chrono::steady_clock::now());
  }
  // Reads the status of the latest response on the handle. A redirect also needs a non-empty
  // Location in the final header block. Body calls this mid-transfer and Run calls it afterwards.
  bool FollowsRedirect() const {
    long status = 0;
    curl_easy_getinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &status);
    return IsRedirectStatus(status) && has_location_;
  }

  // libcurl passes the Exchange back as HEADERDATA or WRITEDATA, and the data length as size * n.
  static size_t OnHeader(char* data, size_t size, size_t n, void* self);
  static size_t OnBody(char* data, size_t size, size_t n, void* self);
  size_t Header(std::string_view line);
  size_t Body(std::string_view chunk);

  const HttpRequest& request_;
  const HttpBodySink* sink_;
  std::unique_ptr<CURL, EasyFree> curl_;
  // Set once in Run, so the timeout covers all hops together rather than each one.
  std::chrono::steady_clock::time_point deadline_;
  // libcurl writes its detailed error text here; Perform empties it before every transfer so that
  // an earlier hop's message is not reported.
  char errbuf_[CURL_ERROR_SIZE] = {};

  // State of the current hop.
  HttpResponse response_;
  bool has_location_ = false;
  // Decided at the first body chunk, when the status and headers are complete.
  bool body_started_ = false;
  bool discard_body_ = false;
  uint64_t body_bytes_ = 0;
  bool over_limit_ = false;
  bool sink_refused_ = false;
};

size_t Exchange::OnHeader(char* data, size_t size, size_t n, void* self) {
  return static_cast<Exchange*>(self)->Header(std::string_view(data, size * n));
}

size_t Exchange::OnBody(char* data, size_t size, size_t n, void* self) {
  return static_cast<Exchange*>(self)->Body(std::string_view(data, size * n));
}

size_t Exchange::Header(std::string_view line) {
  // Each status line starts a new header block, for example a 100 Continue followed by the real
  // answer. Clearing here keeps only the last block's headers and Location flag.
  if (line.rfind("HTTP/", 0) == 0) {  // a new response (also after 1xx)
    response_.headers.clear();
    has_location_ = false;
    return line.size();
  }
  size_t colon = line.find(':');
  // Lines without a colon, such as the blank line that ends the headers, are not stored. Every
  // path returns the full length, because any other count makes libcurl abort.
  if (colon == std::string_view::npos) return line.size();
  std::string name = Trim(line.substr(0, colon));
  std::string value = Trim(line.substr(colon + 1));
  if (Lower(name) == "location" && !value.empty()) has_location_ = true;
  response_.headers.emplace_back(std::move(name), std::move(value));
  return line.size();
}

size_t Exchange::Body(std::string_view chunk) {
  // A redirect's body is dropped instead of counting against the limit or reaching the sink.
  if (!body_started_) {
    body_started_ = true;
    discard_body_ = FollowsRedirect();
  }
  if (discard_body_) return chunk.size();
  body_bytes_ += chunk.size();
  // The check uses the running total, so a body of exactly max_body_bytes passes. For example,
  // with a limit of 100, chunks of 60 and 50 total 110 and the second is refused unstored.
  // Returning 0 makes libcurl stop with a write error, which Perform replaces with the flag's
  // message.
  if (request_.max_body_bytes != 0 && body_bytes_ > request_.max_body_bytes) {
    over_limit_ = true;
    return 0;  // aborts the transfer
  }
  // With a sink, response_.body stays empty.
  if (sink_ != nullptr) {
    if (!(*sink_)(chunk)) {
      sink_refused_ = true;
      return 0;
    }
  } else {
    response_.body.append(chunk);
  }
  return chunk.size();
}

void Exchange::SetRequestOptions(const Hop& hop, bool first, Slist* headers) {
  CURL* c = curl_.get();
  // Options persist on the handle between hops, so each hop sets every per-hop option again.
  curl_easy_setopt(c, CURLOPT_URL, hop.url.c_str());
  // The first URL may be a local file; a redirect may only go to HTTP(S).
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, first ? "http,https,file" : "http,https");
  const std::string proxy = ProxyForURL(hop.url);
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());  // "" = direct, whatever the environment says
  // An empty exception list leaves the choice entirely to the proxy set above.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);  // also clears NOBODY and a previous body
  if (hop.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (hop.method != "GET" || !hop.body.empty()) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body.size()));
    curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, hop.body.c_str());
  }
  // Any method other than these, such as PUT, DELETE or a GET with a body, goes out as a custom
  // verb over the POST setup. Passing nullptr clears a custom verb left by an earlier hop.
  const bool builtin =
      hop.method == "HEAD" || hop.method == "POST" || (hop.method == "GET" && hop.body.empty());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, builtin ? nullptr : hop.method.c_str());
  // The list must stay alive until the transfer ends, which is why ownership goes to the Slist
  // that Perform holds across curl_easy_perform.
  curl_slist* list = nullptr;
  for (const auto& [name, value] : hop.headers) {
    list = curl_slist_append(list, (name + ": " + value).c_str());
  }
  headers->reset(list);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
}

Error Exchange::Perform(const Hop& hop, bool first) {
  CURL* c = curl_.get();
  Slist headers;
  SetRequestOptions(hop, first, &headers);
  // Each hop gets only what is left of the overall time. For example, with a timeout of 5000 ms
  // and a first hop that took 3200 ms, the second hop gets about 1800 ms.
  if (request_.timeout.count() > 0) {
    std::chrono::milliseconds left = Remaining();
    if (left.count() <= 0) return Fail(hop.url, "time limit reached before the request");
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  }
  // The callbacks write into this state during the transfer, so it must start fresh for each hop.
  response_ = HttpResponse{};
  has_location_ = body_started_ = discard_body_ = over_limit_ = sink_refused_ = false;
  body_bytes_ = 0;
  errbuf_[0] = '\0';
  CURLcode rc = curl_easy_perform(c);
  // The flags are checked before rc because an aborted write leaves rc with a less specific error.
  if (over_limit_) {
    return Fail(hop.url, fmt::format("response body exceeds {} bytes", request_.max_body_bytes));
  }
  if (sink_refused_) return Fail(hop.url, "the body receiver stopped the transfer");
  if (rc != CURLE_OK) return Fail(hop.url, errbuf_[0] != '\0' ? errbuf_ : curl_easy_strerror(rc));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response_.status);
  return Error();
}

Result<HttpResponse> Exchange::Run() {
  if (!curl_) return Fail(request_.url, "cannot create a transfer");
  CURL* c = curl_.get();
  // Keeps libcurl from using signals, which matters when transfers run on several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf_);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps a proxy's CONNECT response headers out of Header, so they do not mix with the target's
  // headers.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // "" accepts every encoding libcurl supports and decodes the body before Body sees it, so
  // max_body_bytes counts decoded bytes.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_USERAGENT, "orvane");
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Exchange::OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Exchange::OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
  // Both values must be positive, otherwise no low-speed limit is set.
  if (request_.low_speed_bytes > 0 && request_.low_speed_time.count() > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, request_.low_speed_bytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request_.low_speed_time.count()));
  }
  // With a timeout of 0 this deadline is unused, because Perform checks request_.timeout first.
  deadline_ = std::chrono::steady_clock::now() + request_.timeout;

  // An empty method means GET.
  Hop hop{request_.url, request_.method.empty() ? "GET" : request_.method, request_.body,
          request_.headers};
  for (int redirects = 0;; ++redirects) {
    if (Error e = Perform(hop, redirects == 0); e.failed()) return e;
    if (!FollowsRedirect()) break;
    if (redirects == kMaxRedirects)
      return Fail(hop.url, fmt::format("stopped after {} redirects", kMaxRedirects));
    char* next = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
    if (next == nullptr) return Fail(hop.url, "redirect to an unusable location");
    const std::string next_url = next;
    // Cookie and Authorization headers are dropped once the host changes, and they stay dropped
    // for later hops.
    if (HostOf(next_url) != HostOf(hop.url)) {
      // Credentials are for the host they were given for.
      std::erase_if(hop.headers, [](const auto& h) {
        std::string n = Lower(h.first);
        return n == "authorization" || n == "cookie";
      });
    }
    // 301, 302 and 303 turn any method other than HEAD into GET and drop the body; 307 and 308
    // repeat the method and body unchanged.
    if (response_.status != 307 && response_.status != 308) {
      if (hop.method != "GET" && hop.method != "HEAD") hop.method = "GET";
      hop.body.clear();
    }
    hop.url = next_url;
  }
  if (response_.status == 0) response_.status = 200;  // a file:// URL read successfully
  return std::move(response_);
}

}  // namespace

// Both overloads build a fresh Exchange, so calls share no per-request state.
Result<HttpResponse> HttpDo(const HttpRequest& request) {
  InitCurlOnce();
  return Exchange(request, nullptr).Run();
}

Result<HttpResponse> HttpDo(const HttpRequest& request, const HttpBodySink& sink) {
  InitCurlOnce();
  return Exchange(request, &sink).Run();
}

}  // namespace orvane
