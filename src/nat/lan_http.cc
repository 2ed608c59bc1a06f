/*
 * LanHttp connects over IPv4 (Connect) and sends the whole request (SendAll). It reads until the
 * peer closes or Complete finds the Content-Length satisfied, then splits status and body
 * (ParseResponse, Dechunk). Every blocking step waits through WaitFd with the same deadline and
 * Cancel, so one deadline bounds the whole exchange. ParseHttpURL and ResolveURL are string
 * helpers for the router's URLs.
 */
#include "nat/lan_http.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace orvane::nat {
namespace {

constexpr size_t kMaxResponse = 1 << 20;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Timeouts and cancellation get their own wording; any other result carries the errno left by the
// failed poll.
Error WaitError(WaitResult w, const std::string& what) {
  if (w == WaitResult::kTimeout) return Error::Msg(what + ": i/o timeout");
  if (w == WaitResult::kCancelled) return Error::Msg(what + ": cancelled");
  return Error::Errno(what, errno);
}

Result<UniqueFd> Connect(const HttpURL& url, Clock::time_point deadline, const Cancel* cancel) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(url.port));
  if (::inet_pton(AF_INET, url.host.c_str(), &sa.sin_addr) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    if (::getaddrinfo(url.host.c_str(), nullptr, &hints, &res) != 0 || !res)
      return Error::Msg("lookup " + url.host + ": no IPv4 address");
    // Only the first address returned is used.
    sa.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    ::freeaddrinfo(res);
  }
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return Error::Errno("socket", errno);
  const std::string what = "dial tcp " + url.host + ":" + std::to_string(url.port);
  // A non-blocking connect normally fails with EINPROGRESS. Writability then marks completion, and
  // SO_ERROR holds the outcome, which is 0 on success.
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    if (errno != EINPROGRESS) return Error::Errno(what, errno);
    WaitResult w = WaitFd(fd.get(), POLLOUT, deadline, cancel);
    if (w != WaitResult::kReady) return WaitError(w, what);
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return Error::Errno(what, err);
  }
  return fd;
}

Error SendAll(int fd, const std::string& data, Clock::time_point deadline, const Cancel* cancel) {
  size_t off = 0;
  while (off < data.size()) {
    // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE.
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n > 0) {
      off += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return Error::Errno("write", errno);
    WaitResult w = WaitFd(fd, POLLOUT, deadline, cancel);
    if (w != WaitResult::kReady) return WaitError(w, "write");
  }
  return Error();
}

// Decodes a chunked body; false when it is malformed or incomplete.
bool Dechunk(const std::string& in, std::string* out) {
  size_t pos = 0;
  for (;;) {
    size_t eol = in.find("\r\n", pos);
    if (eol == std::string::npos) return false;
    // Each chunk is a hex size line, then that many bytes and CRLF. For example,
    // "5\r\nhello\r\n0\r\n\r\n" yields "hello". Anything after the zero-size chunk is ignored.
    size_t size = std::strtoul(in.substr(pos, eol - pos).c_str(), nullptr, 16);
    pos = eol + 2;
    if (size == 0) return true;
    if (pos + size > in.size()) return false;
    out->append(in, pos, size);
    pos += size + 2;
  }
}

// Whether `raw` holds a whole response by its Content-Length (a router may
// keep the connection open after answering).
bool Complete(const std::string& raw) {
  size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  std::string head = Lower(raw.substr(0, end));
  size_t cl = head.find("\r\ncontent-length:");
  // Without a Content-Length, the response ends only when the peer closes.
  if (cl == std::string::npos) return false;
  // 17 is the length of "\r\ncontent-length:", and strtoul skips the space after the colon. For
  // example, with the header ending at 100 and 150 bytes read, the body has 46 bytes, which
  // satisfies any length up to 46.
  return raw.size() - end - 4 >= std::strtoul(head.c_str() + cl + 17, nullptr, 10);
}

Result<LanResponse> ParseResponse(const std::string& raw) {
  size_t end = raw.find("\r\n\r\n");
  if (raw.compare(0, 5, "HTTP/") != 0 || end == std::string::npos)
    return Error::Msg("malformed HTTP response");
  LanResponse r;
  size_t sp = raw.find(' ');
  // The status is the number after the first space, for example 200 from "HTTP/1.1 200 OK".
  r.status = std::atoi(raw.c_str() + sp + 1);
  std::string head = Lower(raw.substr(0, end));
  std::string body = raw.substr(end + 4);
  if (head.find("\r\ntransfer-encoding: chunked") != std::string::npos) {
    if (!Dechunk(body, &r.body)) return Error::Msg("malformed chunked HTTP body");
  } else {
    r.body = std::move(body);
  }
  return r;
}

}  // namespace

Result<HttpURL> ParseHttpURL(const std::string& url) {
  if (Lower(url.substr(0, 7)) != "http://") return Error::Msg("not an http URL: " + url);
  HttpURL u;
  std::string rest = url.substr(7);
  size_t slash = rest.find('/');
  std::string hostport = rest.substr(0, slash);
  if (slash != std::string::npos) u.path = rest.substr(slash);
  size_t colon = hostport.rfind(':');
  if (colon != std::string::npos && hostport.find(']') == std::string::npos) {
    u.port = std::atoi(hostport.c_str() + colon + 1);
    hostport.resize(colon);
  }
  u.host = hostport;
  // atoi gives 0 for a non-number, so a bad port is rejected here along with ports above 65535.
  if (u.host.empty() || u.port <= 0 || u.port > 65535) return Error::Msg("invalid URL: " + url);
  return u;
}

std::string ResolveURL(const std::string& base, const std::string& ref) {
  if (Lower(ref.substr(0, 7)) == "http://" || Lower(ref.substr(0, 8)) == "https://") return ref;
  size_t scheme = base.find("://");
  size_t root = scheme == std::string::npos ? std::string::npos : base.find('/', scheme + 3);
  std::string origin = root == std::string::npos ? base : base.substr(0, root);
  if (!ref.empty() && ref[0] == '/') return origin + ref;
  std::string dir = root == std::string::npos ? origin + "/" : base.substr(0, base.rfind('/') + 1);
  return dir + ref;
}

Result<LanResponse> LanHttp(const HttpURL& url, const std::string& method,
                            const std::vector<std::string>& headers, const std::string& body,
                            Clock::time_point deadline, const Cancel* cancel) {
  auto fd = Connect(url, deadline, cancel);
  if (!fd.ok()) return fd.error();
  std::string req = method + " " + url.path + " HTTP/1.1\r\nHost: " + url.host + ":" +
                    std::to_string(url.port) + "\r\nConnection: close\r\n";
  for (const std::string& h : headers) req += h + "\r\n";
  // A POST always carries Content-Length, even when it is 0.
  if (!body.empty() || method == "POST") req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n" + body;
  if (Error e = SendAll(fd->get(), req, deadline, cancel); e.failed()) return e;
  std::string raw;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd->get(), buf, sizeof buf, 0);
    if (n == 0) break;
    if (n > 0) {
      raw.append(buf, static_cast<size_t>(n));
      if (raw.size() > kMaxResponse) return Error::Msg("HTTP response too large");
      if (Complete(raw)) break;
      continue;
    }
    if (errno != EAGAIN && errno != EINTR) return Error::Errno("read", errno);
    WaitResult w = WaitFd(fd->get(), POLLIN, deadline, cancel);
    if (w != WaitResult::kReady) return WaitError(w, "read");
  }
  return ParseResponse(raw);
}

}  // namespace orvane::nat
