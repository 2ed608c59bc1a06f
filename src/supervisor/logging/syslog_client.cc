/*
 * Sends log blocks to a system logger over one socket per SyslogConn. DialLocal and Dial build a
 * connection and call connect(), which opens a Unix-domain socket on the first reachable local
 * path or resolves and connects a UDP or TCP address. Write formats each block with the local or
 * remote header, sends it under the connection's lock, and on failure reconnects once and retries.
 * Close marks the connection closed so later writes fail instead of reconnecting.
 */
#include "supervisor/logging/syslog_client.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace orvane::logging {
namespace {

std::mutex g_paths_mu;
std::vector<std::string> g_local_paths = {"/dev/log", "/var/run/syslog", "/var/run/log"};

// Returns a copy, so connect() walks the paths without holding g_paths_mu while it dials.
std::vector<std::string> LocalPaths() {
  std::lock_guard<std::mutex> lock(g_paths_mu);
  return g_local_paths;
}

// The last byte stays zero, so a name that gethostname truncates still ends in NUL; on failure the
// header carries "localhost".
std::string HostName() {
  char buf[256] = {0};
  if (::gethostname(buf, sizeof(buf) - 1) != 0) return "localhost";
  return buf;
}

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string_view LineEnd(std::string_view msg) {
  return (!msg.empty() && msg.back() == '\n') ? "" : "\n";
}

// Connects a Unix-domain socket of `type` to `path`; -1 on failure.
int DialUnix(int type, const std::string& path) {
  sockaddr_un addr{};
  // The path needs room for its terminating NUL, which the zero-initialised address supplies; a
  // longer path counts as unreachable.
  if (path.size() >= sizeof(addr.sun_path)) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct NetworkKind {
  int family;
  int socktype;
};

Result<NetworkKind> ParseNetwork(const std::string& network) {
  // "udp" and "tcp" leave the family to getaddrinfo (AF_UNSPEC), so they may resolve to IPv4 or
  // IPv6 addresses.
  if (network == "udp") return NetworkKind{AF_UNSPEC, SOCK_DGRAM};
  if (network == "udp4") return NetworkKind{AF_INET, SOCK_DGRAM};
  if (network == "udp6") return NetworkKind{AF_INET6, SOCK_DGRAM};
  if (network == "tcp") return NetworkKind{AF_UNSPEC, SOCK_STREAM};
  if (network == "tcp4") return NetworkKind{AF_INET, SOCK_STREAM};
  if (network == "tcp6") return NetworkKind{AF_INET6, SOCK_STREAM};
  return Error::Msg("dial " + network + ": unknown network " + network);
}

// Connects to "host:port" over `network`; the descriptor or the error.
Result<int> DialNet(const std::string& network, const std::string& raddr) {
  Result<NetworkKind> kind = ParseNetwork(network);
  if (!kind.ok()) return kind.error();
  // Splitting at the last colon keeps the rest as the host: "h:514" gives host "h" and port "514".
  size_t colon = raddr.rfind(':');
  if (colon == std::string::npos) return Error::Msg("dial " + network + " " + raddr + ": missing port");
  std::string host = raddr.substr(0, colon);
  std::string port = raddr.substr(colon + 1);
  addrinfo hints{};
  hints.ai_family = kind->family;
  hints.ai_socktype = kind->socktype;
  addrinfo* res = nullptr;
  // An empty host is passed as null, so getaddrinfo, without AI_PASSIVE, resolves to the loopback
  // address.
  int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &res);
  if (rc != 0) return Error::Msg("dial " + network + " " + raddr + ": " + ::gai_strerror(rc));
  Error last = Error::Msg("dial " + network + " " + raddr + ": no address");
  int fd = -1;
  // Tries each resolved address in order until one connects; `last` keeps the latest failure for
  // the caller.
  for (addrinfo* ai = res; ai != nullptr && fd < 0; ai = ai->ai_next) {
    fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last = Error::Errno("dial " + network + " " + raddr, errno);
      continue;
    }
    int crc;
    do {
      crc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    } while (crc != 0 && errno == EINTR);
    if (crc != 0) {
      last = Error::Errno("dial " + network + " " + raddr, errno);
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(res);
  if (fd < 0) return last;
  return fd;
}

}  // namespace

void TEST_SetLocalSyslogPaths(std::vector<std::string> paths) {
  std::lock_guard<std::mutex> lock(g_paths_mu);
  // Replaced under the mutex that LocalPaths copies under, so a connect already running keeps the
  // list it copied.
  g_local_paths = std::move(paths);
}

std::string FormatLocalSyslogMessage(int priority, std::time_t when, std::string_view tag,
                                     int pid, std::string_view msg) {
  std::tm tm{};
  ::localtime_r(&when, &tm);
  // The day is right-aligned in two places, so day 5 prints as " 5": priority 7, tag "web", pid 42
  // and msg "hi" give "<7>Mmm  5 hh:mm:ss web[42]: hi\n".
  return fmt::format("<{}>{} {:>2} {:02}:{:02}:{:02} {}[{}]: {}{}", priority, kMonths[tm.tm_mon],
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tag, pid, msg, LineEnd(msg));
}

std::string FormatRemoteSyslogMessage(int priority, std::time_t when, std::string_view hostname,
                                      std::string_view tag, int pid, std::string_view msg) {
  std::tm tm{};
  ::localtime_r(&when, &tm);
  std::string zone = "Z";
  // The UTC offset becomes a signed hh:mm: tm_gmtoff -18000 gives "-05:00" and 19800 gives
  // "+05:30"; only an offset of zero prints "Z".
  if (tm.tm_gmtoff != 0) {
    long off = tm.tm_gmtoff;
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    zone = fmt::format("{}{:02}:{:02}", sign, off / 3600, (off % 3600) / 60);
  }
  return fmt::format("<{}>{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{} {} {}[{}]: {}{}", priority,
                     tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                     tm.tm_sec, zone, hostname, tag, pid, msg, LineEnd(msg));
}

SyslogConn::SyslogConn(bool local, std::string network, std::string raddr, int priority,
                       std::string tag)
    : local_(local),
      network_(std::move(network)),
      raddr_(std::move(raddr)),
      priority_(priority),
      tag_(std::move(tag)),
      hostname_(HostName()) {}

SyslogConn::~SyslogConn() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<SyslogConn>> SyslogConn::DialLocal(int priority, std::string tag) {
  std::unique_ptr<SyslogConn> conn(new SyslogConn(true, "", "", priority, std::move(tag)));
  // connect() requires mu_; taking it keeps that rule although no other thread can see the
  // connection yet.
  std::lock_guard<std::mutex> lock(conn->mu_);
  Error err = conn->connect();
  if (err.failed()) return err;
  return conn;
}

Result<std::unique_ptr<SyslogConn>> SyslogConn::Dial(std::string network, std::string raddr,
                                                     int priority, std::string tag) {
  std::unique_ptr<SyslogConn> conn(
      new SyslogConn(false, std::move(network), std::move(raddr), priority, std::move(tag)));
  std::lock_guard<std::mutex> lock(conn->mu_);
  Error err = conn->connect();
  if (err.failed()) return err;
  return conn;
}

Error SyslogConn::connect() {
  // The old socket is dropped first, so Write can call connect() again to replace a broken
  // connection.
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (local_) {
    // Every path is tried as a datagram socket before any as a stream; the first that connects
    // wins, and stream_ records which kind it is.
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
      for (const std::string& path : LocalPaths()) {
        fd_ = DialUnix(type, path);
        if (fd_ >= 0) {
          stream_ = type == SOCK_STREAM;
          return Error();
        }
      }
    }
    return Error::Msg("Unix syslog delivery error");
  }
  Result<int> fd = DialNet(network_, raddr_);
  if (!fd.ok()) return fd.error();
  fd_ = *fd;
  // Only networks starting with "tcp" ("tcp", "tcp4", "tcp6") are streams.
  stream_ = network_.rfind("tcp", 0) == 0;
  return Error();
}

Error SyslogConn::send(const std::string& message) {
  if (fd_ < 0) return Error::Msg("syslog: not connected");
  size_t done = 0;
  do {
    // MSG_NOSIGNAL makes a stream whose peer has closed return an error rather than raise SIGPIPE.
    ssize_t n = ::send(fd_, message.data() + done, message.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::Errno("write syslog", errno);
    done += static_cast<size_t>(n);
  } while (stream_ && done < message.size());
  return Error();
}

WriteResult SyslogConn::Write(std::string_view block) {
  // Time and pid are taken per block, and formatting happens before the lock so it never waits on
  // another writer.
  std::time_t now = std::time(nullptr);
  int pid = static_cast<int>(::getpid());
  std::string message =
      local_ ? FormatLocalSyslogMessage(priority_, now, tag_, pid, block)
             : FormatRemoteSyslogMessage(priority_, now, hostname_, tag_, pid, block);
  std::lock_guard<std::mutex> lock(mu_);
  if (closed_) return {0, Error::Msg("syslog: connection closed")};
  Error err = send(message);
  // One reconnect and one retry: a failed reconnect returns the first send error, a failed retry
  // returns its own. Success reports the block's length, not the longer formatted message's.
  if (err.failed()) {
    if (connect().failed()) return {0, err};
    err = send(message);
    if (err.failed()) return {0, err};
  }
  return {block.size(), Error()};
}

Error SyslogConn::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  // Set before anything else, so even a connection left without a socket refuses later writes
  // rather than reconnecting.
  closed_ = true;
  if (fd_ < 0) return Error();
  int rc = ::close(fd_);
  fd_ = -1;
  // The descriptor is given up either way; an EINTR from close is not reported as a failure.
  if (rc != 0 && errno != EINTR) return Error::Errno("close syslog", errno);
  return Error();
}

}  // namespace orvane::logging
