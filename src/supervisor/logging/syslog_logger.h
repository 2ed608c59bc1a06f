// SysLogger: a Logger that sends every block to the local or a remote
// system logger, and the parser of remote address specs. Thread-safe: the
// writer underneath serialises its own use; the logger adds no state.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "supervisor/logging/null_logger.h"
#include "supervisor/logging/syslog_client.h"

namespace orvane::logging {

// Tells the emitter of every block, then sends it. Without a connection every
// write and Close fail with "not connect to syslog server". Reads and clears
// answer as the null logger does.
class SysLogger final : public NullLogger {
 public:
  // `writer` may be null (no connection could be made).
  SysLogger(std::shared_ptr<LogEventEmitter> emitter, std::unique_ptr<SyslogWriter> writer);

  Error Close() override;
  void SetPid(int) override {}
  WriteResult Write(std::string_view block) override;

  bool connected() const { return writer_ != nullptr; }
  SyslogWriter* writer() const { return writer_.get(); }

 private:
  std::unique_ptr<SyslogWriter> writer_;
};

// A syslog logger on the local system logger, priority 7, tagged `tag`.
std::shared_ptr<SysLogger> NewSysLogger(std::string tag, std::shared_ptr<LogEventEmitter> emitter);

// A syslog logger on the remote system logger that `target` names, priority
// 191. An empty or unparsable target gives the local logger; an unreachable
// address gives a BackendSysLogWriter that keeps trying.
std::shared_ptr<SysLogger> NewRemoteSysLogger(std::string tag, std::string_view target,
                                              std::shared_ptr<LogEventEmitter> emitter);

struct SysLogAddress {
  std::string network;
  std::string host;
  int port = 0;
};

// "host", "tcp:host", "udp:host", "host:port" or "network:host:port".
Result<SysLogAddress> parseSysLogConfig(std::string_view target);

}  // namespace orvane::logging
