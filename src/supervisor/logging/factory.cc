/*
 * Parses a log-file setting into destinations and wraps one logger per destination in a
 * CompositeLogger. splitLogFile cuts on commas and trims each piece. createLogger matches a piece
 * against the fixed device names, "syslog" and a "syslog@target" form, and treats any other
 * non-empty text as a file path. Only the first destination receives the caller's locker and
 * emitter, and it is also the member that reads and clears go to.
 */
#include "supervisor/logging/factory.h"

#include "supervisor/logging/file_logger.h"
#include "supervisor/logging/null_logger.h"
#include "supervisor/logging/syslog_logger.h"

namespace orvane::logging {
namespace {

// The characters isspace treats as white space in the C locale.
constexpr std::string_view kSpace = " \t\n\v\f\r";

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(kSpace);
  // An empty or all-blank piece trims to an empty view instead of reaching substr at npos.
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(kSpace);
  // For " a b ", b is 1 and e is 3, so the length is 3 and the result is "a b".
  return s.substr(b, e - b + 1);
}

// The address target of a remote syslog piece ("syslog" "@" target), if it is one.
bool RemoteSyslogTarget(std::string_view piece, std::string_view* target) {
  // rfind at position 0 acts as a starts-with test.
  if (piece.rfind("syslog", 0) != 0) return false;
  size_t at = piece.find('@');
  // Exactly one '@' is required; "syslog@a@b" falls through to createLogger's file-path case.
  if (at == std::string_view::npos || piece.find('@', at + 1) != std::string_view::npos) return false;
  // The text before '@' must trim to exactly "syslog", so "syslog @ host" matches but
  // "syslogx@host" does not.
  if (Trim(piece.substr(0, at)) != "syslog") return false;
  *target = Trim(piece.substr(at + 1));
  return true;
}

}  // namespace

std::vector<std::string> splitLogFile(std::string_view log_file) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t comma = log_file.find(',', start);
    // comma - start is the piece length; for the last piece, npos takes the rest of the string.
    std::string_view piece = log_file.substr(start, comma == std::string_view::npos
                                                        ? std::string_view::npos
                                                        : comma - start);
    // Empty pieces are kept, so "a,,b" gives three pieces, and the middle one becomes a null
    // logger.
    pieces.emplace_back(Trim(piece));
    if (comma == std::string_view::npos) return pieces;
    start = comma + 1;
  }
}

std::shared_ptr<Logger> createLogger(const std::string& program_name, const std::string& log_file,
                                     std::shared_ptr<Locker> locker, int64_t max_bytes,
                                     int backups, std::shared_ptr<LogEventEmitter> emitter) {
  // Device names match only when the whole piece equals them, case-sensitively.
  if (log_file == "/dev/stdout") return NewStdoutLogger(std::move(emitter));
  if (log_file == "/dev/stderr") return NewStderrLogger(std::move(emitter));
  if (log_file == "/dev/null") return NewNullLogger(std::move(emitter));
  if (log_file == "syslog") return NewSysLogger(program_name, std::move(emitter));
  std::string_view target;
  if (RemoteSyslogTarget(log_file, &target)) {
    return NewRemoteSysLogger(program_name, target, std::move(emitter));
  }
  // Any other non-empty piece is opened as a rotating file with the given size limit and backup
  // count.
  if (!log_file.empty()) {
    return NewFileLogger(log_file, max_bytes, backups, std::move(emitter), std::move(locker));
  }
  // An empty piece gives a null logger, which still reports each block to the emitter.
  return NewNullLogger(std::move(emitter));
}

std::shared_ptr<CompositeLogger> NewLogger(const std::string& program_name,
                                           std::string_view log_file,
                                           std::shared_ptr<Locker> locker, int64_t max_bytes,
                                           int backups, std::shared_ptr<LogEventEmitter> emitter) {
  std::vector<std::shared_ptr<Logger>> loggers;
  std::vector<std::string> pieces = splitLogFile(log_file);
  for (size_t i = 0; i < pieces.size(); i++) {
    if (i == 0) {
      loggers.push_back(createLogger(program_name, pieces[i], locker, max_bytes, backups, emitter));
    } else {
      // Later destinations get a no-op locker and emitter, so only the first destination raises
      // log events.
      loggers.push_back(createLogger(program_name, pieces[i], std::make_shared<NullLocker>(),
                                     max_bytes, backups, std::make_shared<NullLogEventEmitter>()));
    }
  }
  return NewCompositeLogger(std::move(loggers));
}

}  // namespace orvane::logging
