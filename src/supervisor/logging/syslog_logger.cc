/*
 * Builds SysLoggers. NewSysLogger dials the local system logger; NewRemoteSysLogger parses a
 * target with parseSysLogConfig and dials it, falling back to the local logger when the target is
 * empty or unparsable, or to a backend writer when the dial fails. SysLogger itself only forwards
 * each block to its writer.
 */
#include "supervisor/logging/syslog_logger.h"

#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "supervisor/logging/backend_syslog_writer.h"

namespace orvane::logging {
namespace {

Error NotConnected() { return Error::Msg("not connect to syslog server"); }

// Keeps empty parts and always yields at least one: "a::b" gives "a", "", "b", and "" gives one
// empty part.
std::vector<std::string_view> SplitAll(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

// A decimal integer (an optional sign, then digits, nothing else).
Result<int> ParsePort(std::string_view text) {
  std::string_view digits = text;
  // One leading '+' is dropped, then from_chars must consume every character: "+514" gives 514,
  // while "51x", "" and values beyond int fail.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) {
    return Error::Msg(fmt::format("invalid port \"{}\"", text));
  }
  return value;
}

}  // namespace

SysLogger::SysLogger(std::shared_ptr<LogEventEmitter> emitter, std::unique_ptr<SyslogWriter> writer)
    : NullLogger(std::move(emitter)), writer_(std::move(writer)) {}

WriteResult SysLogger::Write(std::string_view block) {
  // The emitter hears of the block before the send, so it hears even when there is no writer or
  // the send fails.
  emitter().emitLogEvent(block);
  if (!writer_) return {0, NotConnected()};
  return writer_->Write(block);
}

Error SysLogger::Close() {
  if (!writer_) return NotConnected();
  return writer_->Close();
}

std::shared_ptr<SysLogger> NewSysLogger(std::string tag, std::shared_ptr<LogEventEmitter> emitter) {
  auto conn = SyslogConn::DialLocal(kLocalSyslogPriority, std::move(tag));
  std::unique_ptr<SyslogWriter> writer;
  // A failed dial leaves the writer null; the logger is still made, and each Write then fails.
  if (conn.ok()) writer = std::move(*conn);
  return std::make_shared<SysLogger>(std::move(emitter), std::move(writer));
}

std::shared_ptr<SysLogger> NewRemoteSysLogger(std::string tag, std::string_view target,
                                              std::shared_ptr<LogEventEmitter> emitter) {
  if (target.empty()) return NewSysLogger(std::move(tag), std::move(emitter));
  Result<SysLogAddress> addr = parseSysLogConfig(target);
  if (!addr.ok()) return NewSysLogger(std::move(tag), std::move(emitter));
  std::string raddr = fmt::format("{}:{}", addr->host, addr->port);
  // `tag` is copied, not moved, because the backend writer below still needs it if this dial
  // fails.
  auto conn = SyslogConn::Dial(addr->network, raddr, kRemoteSyslogPriority, tag);
  std::unique_ptr<SyslogWriter> writer;
  if (conn.ok()) {
    writer = std::move(*conn);
  } else {
    writer = NewBackendSysLogWriter(addr->network, raddr, kRemoteSyslogPriority, std::move(tag));
  }
  return std::make_shared<SysLogger>(std::move(emitter), std::move(writer));
}

Result<SysLogAddress> parseSysLogConfig(std::string_view target) {
  std::vector<std::string_view> p = SplitAll(target, ':');
  // "h" gives udp h:514, "tcp:h" gives tcp h:6514, "h:1514" gives udp h:1514, and "tcp:h:601"
  // takes its network as written, unchecked here; four or more parts, such as an unbracketed IPv6
  // address, are rejected.
  if (p.size() == 1) return SysLogAddress{"udp", std::string(p[0]), 514};
  if (p.size() == 2) {
    if (p[0] == "tcp") return SysLogAddress{"tcp", std::string(p[1]), 6514};
    if (p[0] == "udp") return SysLogAddress{"udp", std::string(p[1]), 514};
    Result<int> port = ParsePort(p[1]);
    if (!port.ok()) return port.error();
    return SysLogAddress{"udp", std::string(p[0]), *port};
  }
  if (p.size() == 3) {
    Result<int> port = ParsePort(p[2]);
    if (!port.ok()) return port.error();
    return SysLogAddress{std::string(p[0]), std::string(p[1]), *port};
  }
  return Error::Msg("invalid format");
}

}  // namespace orvane::logging
