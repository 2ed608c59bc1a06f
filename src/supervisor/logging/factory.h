// The logger factory: turns a log-file setting ("stdout_logfile",
// "stderr_logfile", "logfile"), a comma-separated list of destinations, into
// one CompositeLogger with a logger per destination. Thread-safe: the
// functions keep no state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "supervisor/logging/composite_logger.h"
#include "supervisor/logging/logger.h"

namespace orvane::logging {

// Builds the composite: the first destination gets `locker` and `emitter`,
// every later one NullLocker and a NullLogEventEmitter. `program_name` tags
// syslog loggers; `max_bytes` and `backups` configure file loggers.
std::shared_ptr<CompositeLogger> NewLogger(const std::string& program_name,
                                           std::string_view log_file,
                                           std::shared_ptr<Locker> locker, int64_t max_bytes,
                                           int backups, std::shared_ptr<LogEventEmitter> emitter);

// Cuts at every comma and trims each piece; "" gives one empty piece.
std::vector<std::string> splitLogFile(std::string_view log_file);

// The logger of one trimmed piece: "/dev/stdout", "/dev/stderr",
// "/dev/null", "syslog", "syslog @ <target>", a file path, or "" (null).
std::shared_ptr<Logger> createLogger(const std::string& program_name, const std::string& log_file,
                                     std::shared_ptr<Locker> locker, int64_t max_bytes,
                                     int backups, std::shared_ptr<LogEventEmitter> emitter);

}  // namespace orvane::logging
