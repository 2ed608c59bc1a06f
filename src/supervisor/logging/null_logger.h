// NullLogger, which keeps nothing, and StdLogger, which copies each block to
// the supervisor's own standard output or standard error. Both tell their
// emitter of every block taken. Thread-safe: they hold no mutable state
// (StdLogger's writes go straight to the stream's descriptor).
#pragma once

#include <memory>
#include <string_view>

#include "supervisor/logging/logger.h"

namespace orvane::logging {

// Takes every block, tells the emitter, keeps nothing; reads and clears give
// fault 20 "NO_FILE" (ClearCurLogFile: "No log").
class NullLogger : public Logger {
 public:
  explicit NullLogger(std::shared_ptr<LogEventEmitter> emitter);

  Error ClearAllLogFile() override { return NoFileFault(); }
  Error ClearCurLogFile() override { return NoLogError(); }
  Error Close() override { return Error(); }
  Result<std::string> ReadLog(int64_t, int64_t) override { return NoFileFault(); }
  TailRead ReadTailLog(int64_t, int64_t) override { return NoFileTailRead(); }
  void SetPid(int) override {}
  WriteResult Write(std::string_view block) override;

 protected:
  LogEventEmitter& emitter() { return *emitter_; }

 private:
  std::shared_ptr<LogEventEmitter> emitter_;
};

// Writes each block to a standard stream; the emitter hears of a block only
// when the stream took it. Every other operation answers as NullLogger.
class StdLogger final : public NullLogger {
 public:
  // `fd` is STDOUT_FILENO or STDERR_FILENO.
  StdLogger(int fd, std::shared_ptr<LogEventEmitter> emitter);
  WriteResult Write(std::string_view block) override;

 private:
  int fd_;
};

std::shared_ptr<NullLogger> NewNullLogger(std::shared_ptr<LogEventEmitter> emitter);
std::shared_ptr<StdLogger> NewStdoutLogger(std::shared_ptr<LogEventEmitter> emitter);
std::shared_ptr<StdLogger> NewStderrLogger(std::shared_ptr<LogEventEmitter> emitter);

}  // namespace orvane::logging
