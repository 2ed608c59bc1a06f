// Our own system-logger client: one connection to the local system logger
// (a Unix-domain socket) or to a remote one (UDP or TCP), sending each block
// as one message in the local or the remote wire format. Thread-safe: writes
// and Close on one connection are serialised by its own lock.
#pragma once

#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "supervisor/logging/logger.h"

namespace orvane::logging {

// A byte writer that can be closed: what a SysLogger sends its blocks to.
class SyslogWriter {
 public:
  virtual ~SyslogWriter() = default;
  virtual WriteResult Write(std::string_view block) = 0;
  virtual Error Close() = 0;
};

// Priorities (facility * 8 + severity) the syslog loggers use.
inline constexpr int kLocalSyslogPriority = 7;     // kernel, debug
inline constexpr int kRemoteSyslogPriority = 191;  // local7, debug

// "<pri>Mmm dd hh:mm:ss tag[pid]: msg" (a line feed added when missing).
std::string FormatLocalSyslogMessage(int priority, std::time_t when, std::string_view tag,
                                     int pid, std::string_view msg);
// "<pri>YYYY-MM-DDThh:mm:ss+hh:mm host tag[pid]: msg" (line feed as above).
std::string FormatRemoteSyslogMessage(int priority, std::time_t when, std::string_view hostname,
                                      std::string_view tag, int pid, std::string_view msg);

// One connection. A failed send remakes the connection once and sends again.
class SyslogConn final : public SyslogWriter {
 public:
  // Connects to the local system logger (datagram, then stream, on each of
  // the usual socket paths).
  static Result<std::unique_ptr<SyslogConn>> DialLocal(int priority, std::string tag);
  // Connects to `raddr` ("host:port") over `network` ("udp", "tcp", "udp4",
  // "udp6", "tcp4", "tcp6").
  static Result<std::unique_ptr<SyslogConn>> Dial(std::string network, std::string raddr,
                                                  int priority, std::string tag);
  ~SyslogConn() override;
  SyslogConn(const SyslogConn&) = delete;
  SyslogConn& operator=(const SyslogConn&) = delete;

  // Sends `block` as one message; the block's length on success.
  WriteResult Write(std::string_view block) override;
  Error Close() override;

 private:
  SyslogConn(bool local, std::string network, std::string raddr, int priority, std::string tag);
  Error connect();  // requires mu_
  Error send(const std::string& message);  // requires mu_

  const bool local_;
  const std::string network_;
  const std::string raddr_;
  const int priority_;
  const std::string tag_;
  const std::string hostname_;
  std::mutex mu_;
  int fd_ = -1;          // guarded by mu_
  bool stream_ = false;  // guarded by mu_
  bool closed_ = false;  // guarded by mu_
};

// Test hook: the socket paths tried for the local system logger (default
// "/dev/log", "/var/run/syslog", "/var/run/log").
void TEST_SetLocalSyslogPaths(std::vector<std::string> paths);

}  // namespace orvane::logging
