// The output-logger contract: the Logger interface every destination of a
// child's output implements, the LogEventEmitter each logger tells of every
// written block, and the Locker a caller hands a logger to guard its file.
// Interfaces only; each implementation states its own thread-safety.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane::logging {

// Fault codes the loggers hand to the control server unchanged.
inline constexpr int kFaultBadArguments = 3;  // "BAD_ARGUMENTS"
inline constexpr int kFaultNoFile = 20;       // "NO_FILE"
inline constexpr int kFaultFailed = 30;       // "FAILED" or the failure's text

// The outcome of Logger::Write: the count of bytes taken and the error.
struct WriteResult {
  size_t n = 0;
  Error error;
};

// The outcome of Logger::ReadTailLog: the bytes read, the offset to ask for
// next, whether the offset was at or past the end of the log, and the error.
struct TailRead {
  std::string text;
  int64_t next_offset = 0;
  bool overflow = false;
  Error error;
};

// Told of every block a logger writes (as text). The text is valid only
// during the call: keep a copy. Implementations must be safe to call from
// the thread that writes the child's output (and, for the supervisor's own
// log, from any thread).
class LogEventEmitter {
 public:
  virtual ~LogEventEmitter() = default;
  virtual void emitLogEvent(std::string_view text) = 0;
};

// The emitter that does nothing.
class NullLogEventEmitter final : public LogEventEmitter {
 public:
  void emitLogEvent(std::string_view) override {}
};

// A lock a logger takes around its file operations.
class Locker {
 public:
  virtual ~Locker() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// The locker whose two operations do nothing.
class NullLocker final : public Locker {
 public:
  void Lock() override {}
  void Unlock() override {}
};

// A locker over a real mutual-exclusion lock.
class MutexLocker final : public Locker {
 public:
  void Lock() override { mu_.lock(); }
  void Unlock() override { mu_.unlock(); }

 private:
  std::mutex mu_;
};

// Holds a Locker for one scope.
class LockerGuard {
 public:
  explicit LockerGuard(Locker& locker) : locker_(locker) { locker_.Lock(); }
  ~LockerGuard() { locker_.Unlock(); }
  LockerGuard(const LockerGuard&) = delete;
  LockerGuard& operator=(const LockerGuard&) = delete;

 private:
  Locker& locker_;
};

// One destination of a child's output (or of the supervisor's own log).
// Read and clear errors are either plain errors or XML-RPC faults
// (Error::Fault with the codes above).
class Logger {
 public:
  virtual ~Logger() = default;

  // Removes the stored backups and empties the current log.
  virtual Error ClearAllLogFile() = 0;
  // Empties the current log.
  virtual Error ClearCurLogFile() = 0;
  // Releases the log; closing twice is harmless.
  virtual Error Close() = 0;
  // One byte range of the current log.
  virtual Result<std::string> ReadLog(int64_t offset, int64_t length) = 0;
  // The bytes from `offset` on, for following a growing log.
  virtual TailRead ReadTailLog(int64_t offset, int64_t length) = 0;
  // The child's current process id, for loggers that stamp it.
  virtual void SetPid(int pid) = 0;
  // Stores or forwards one block of output.
  virtual WriteResult Write(std::string_view block) = 0;
};

// The null logger's answers, shared by every logger that keeps no file.
Error NoFileFault();             // fault 20 "NO_FILE"
Error NoLogError();              // plain "No log"
TailRead NoFileTailRead();       // empty, 0, false, fault 20 "NO_FILE"

}  // namespace orvane::logging
