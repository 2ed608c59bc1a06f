/*
 * Implements the file-less loggers. NullLogger discards each block but still reports it to its
 * emitter. StdLogger builds on NullLogger and first writes each block to the process's standard
 * output or standard error.
 */
#include "supervisor/logging/null_logger.h"

#include <unistd.h>

#include <cerrno>

namespace orvane::logging {

NullLogger::NullLogger(std::shared_ptr<LogEventEmitter> emitter)
    : emitter_(emitter ? std::move(emitter) : std::make_shared<NullLogEventEmitter>()) {}

WriteResult NullLogger::Write(std::string_view block) {
  emitter_->emitLogEvent(block);
  return {block.size(), Error()};
}

StdLogger::StdLogger(int fd, std::shared_ptr<LogEventEmitter> emitter)
    : NullLogger(std::move(emitter)), fd_(fd) {}

WriteResult StdLogger::Write(std::string_view block) {
  WriteResult r;
  while (r.n < block.size()) {
    ssize_t n = ::write(fd_, block.data() + r.n, block.size() - r.n);
    // A write interrupted by a signal is retried, and short writes loop until the whole block is
    // out.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The error label comes from the descriptor: standard error or else standard output.
      r.error = Error::Errno(fd_ == STDERR_FILENO ? "write /dev/stderr" : "write /dev/stdout", errno);
      // On failure the emitter is not told, and r.n holds the bytes already written.
      return r;
    }
    r.n += static_cast<size_t>(n);
  }
  emitter().emitLogEvent(block);
  return r;
}

std::shared_ptr<NullLogger> NewNullLogger(std::shared_ptr<LogEventEmitter> emitter) {
  return std::make_shared<NullLogger>(std::move(emitter));
}

std::shared_ptr<StdLogger> NewStdoutLogger(std::shared_ptr<LogEventEmitter> emitter) {
  return std::make_shared<StdLogger>(STDOUT_FILENO, std::move(emitter));
}

std::shared_ptr<StdLogger> NewStderrLogger(std::shared_ptr<LogEventEmitter> emitter) {
  return std::make_shared<StdLogger>(STDERR_FILENO, std::move(emitter));
}

}  // namespace orvane::logging
