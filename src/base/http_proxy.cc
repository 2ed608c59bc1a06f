// Proxy selection from the environment for the shared HTTP client.
//
// The conventional rules: HTTP_PROXY/http_proxy for http URLs,
// HTTPS_PROXY/https_proxy for https URLs (the upper-case name first; the
// upper-case HTTP_PROXY is ignored when REQUEST_METHOD is set, as in a CGI
// program), NO_PROXY/no_proxy listing exceptions, and loopback hosts never
// proxied. libcurl's own environment handling differs, so the client sets the
// proxy we compute here explicitly.
#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "base/http_client.h"

namespace orvane {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The first non-empty of the named variables.
std::string EnvAny(std::initializer_list<const char*> names) {
  for (const char* n : names) {
    std::string v = Env(n);
    if (!v.empty()) return v;
  }
  return "";
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// An IPv4 or IPv6 address in network byte order (4 or 16 bytes).
struct IpAddr {
  std::array<uint8_t, 16> bytes{};
  size_t len = 0;
  bool operator==(const IpAddr& o) const {
    return len == o.len && std::equal(bytes.begin(), bytes.begin() + len, o.bytes.begin());
  }
};

std::optional<IpAddr> ParseIp(const std::string& text) {
  IpAddr ip;
  if (inet_pton(AF_INET, text.c_str(), ip.bytes.data()) == 1) {
    ip.len = 4;
    return ip;
  }
  if (inet_pton(AF_INET6, text.c_str(), ip.bytes.data()) == 1) {
    ip.len = 16;
    return ip;
  }
  return std::nullopt;
}

bool IsLoopback(const IpAddr& ip) {
  if (ip.len == 4) return ip.bytes[0] == 127;
  static const std::array<uint8_t, 16> kV6Loopback = {0, 0, 0, 0, 0, 0, 0, 0,
                                                      0, 0, 0, 0, 0, 0, 0, 1};
  static const std::array<uint8_t, 12> kV4Mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (ip.bytes == kV6Loopback) return true;
  return std::equal(kV4Mapped.begin(), kV4Mapped.end(), ip.bytes.begin()) && ip.bytes[12] == 127;
}

bool InPrefix(const IpAddr& ip, const IpAddr& net, int bits) {
  if (ip.len != net.len || bits < 0 || static_cast<size_t>(bits) > ip.len * 8) return false;
  for (int i = 0; i < bits; ++i) {
    int mask = 0x80 >> (i % 8);
    if ((ip.bytes[i / 8] & mask) != (net.bytes[i / 8] & mask)) return false;
  }
  return true;
}

// Splits "host:port" or "[v6]:port"; nullopt when there is no port part.
std::optional<std::pair<std::string, std::string>> SplitHostPort(const std::string& s) {
  if (!s.empty() && s[0] == '[') {
    size_t close = s.find(']');
    if (close == std::string::npos || close + 1 >= s.size() || s[close + 1] != ':')
      return std::nullopt;
    return std::make_pair(s.substr(1, close - 1), s.substr(close + 2));
  }
  size_t colon = s.find(':');
  if (colon == std::string::npos || s.find(':', colon + 1) != std::string::npos)
    return std::nullopt;
  return std::make_pair(s.substr(0, colon), s.substr(colon + 1));
}

// Whether one NO_PROXY entry exempts host:port (`ip` set when the host is one).
bool EntryMatches(std::string entry, const std::string& host, const std::string& port,
                  const std::optional<IpAddr>& ip) {
  if (size_t slash = entry.find('/'); slash != std::string::npos) {
    std::optional<IpAddr> net = ParseIp(entry.substr(0, slash));
    char* end = nullptr;
    long bits = std::strtol(entry.c_str() + slash + 1, &end, 10);
    if (!net || end == entry.c_str() + slash + 1 || *end != '\0') return false;
    return ip && InPrefix(*ip, *net, static_cast<int>(bits));
  }
  std::string entry_port;
  if (auto hp = SplitHostPort(entry)) {
    if (hp->first.empty()) return false;
    entry = hp->first;
    entry_port = hp->second;
  }
  const bool port_ok = entry_port.empty() || entry_port == port;
  if (std::optional<IpAddr> eip = ParseIp(entry)) return ip && *eip == *ip && port_ok;
  if (entry.empty()) return false;
  if (entry.rfind("*.", 0) == 0) entry = entry.substr(1);
  // "foo.com" matches foo.com and its subdomains; ".foo.com" subdomains only.
  const bool match_host = entry[0] != '.';
  if (match_host) entry = "." + entry;
  bool suffix = host.size() >= entry.size() &&
                host.compare(host.size() - entry.size(), entry.size(), entry) == 0;
  return (suffix || (match_host && host == entry.substr(1))) && port_ok;
}

bool Exempt(const std::string& host, const std::string& port) {
  if (host == "localhost") return true;
  std::optional<IpAddr> ip = ParseIp(host);
  if (ip && IsLoopback(*ip)) return true;
  std::string list = EnvAny({"NO_PROXY", "no_proxy"});
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string entry = Lower(Trim(std::string_view(list).substr(start, comma - start)));
    if (entry == "*") return true;
    if (!entry.empty() && EntryMatches(entry, host, port, ip)) return true;
    start = comma + 1;
  }
  return false;
}

struct UrlParts {
  std::string scheme, host, port;
};

std::optional<UrlParts> ParseUrl(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  UrlParts parts;
  auto get = [&](CURLUPart part, unsigned flags, std::string* out) {
    char* v = nullptr;
    if (curl_url_get(u.get(), part, &v, flags) != CURLUE_OK) return false;
    *out = v;
    curl_free(v);
    return true;
  };
  if (!get(CURLUPART_SCHEME, 0, &parts.scheme)) return std::nullopt;
  get(CURLUPART_HOST, 0, &parts.host);
  get(CURLUPART_PORT, CURLU_DEFAULT_PORT, &parts.port);
  parts.scheme = Lower(parts.scheme);
  parts.host = Lower(parts.host);
  if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']') {
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  }
  if (size_t zone = parts.host.find('%'); zone != std::string::npos) parts.host.resize(zone);
  return parts;
}

}  // namespace

std::string ProxyForURL(const std::string& url) {
  std::optional<UrlParts> parts = ParseUrl(url);
  if (!parts) return "";
  std::string proxy;
  if (parts->scheme == "http") {
    proxy =
        Env("REQUEST_METHOD").empty() ? EnvAny({"HTTP_PROXY", "http_proxy"}) : Env("http_proxy");
  } else if (parts->scheme == "https") {
    proxy = EnvAny({"HTTPS_PROXY", "https_proxy"});
  }
  if (proxy.empty() || Exempt(parts->host, parts->port)) return "";
  // A proxy given without a scheme ("proxy:3128") is an HTTP proxy.
  if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
  return proxy;
}

}  // namespace orvane
