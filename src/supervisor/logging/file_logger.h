// FileLogger: a Logger that appends every block to a file and rotates it
// into numbered backups ("<path>.1" newest) once the file reaches a size.
//
// Thread-safety: every operation may be called from any thread. Write, the
// clears and the reads run under the caller's Locker; in addition the open
// handle is guarded by a mutex of the logger's own, so a program logger built
// with NullLocker stays sound when the control server clears or closes it
// while the child's output is being written (the handle is never swapped
// under a running write). Readers open the path themselves and never move
// the writer's position.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "supervisor/logging/logger.h"

namespace orvane::logging {

// A rotating log file. Writes to a logger whose file is not open (the last
// open failed, or it was closed) fail with "write <path>: Invalid argument".
// When the size check at the threshold finds the file removed, the write
// reports the failed look-up and the logger starts a new file at the path.
class FileLogger final : public Logger {
 public:
  // Opens the file at once (appending to an existing one); the logger is
  // usable, and later clears retry the open, even when this first open failed.
  FileLogger(std::string name, int64_t max_size, int backups,
             std::shared_ptr<LogEventEmitter> emitter, std::shared_ptr<Locker> locker);
  ~FileLogger() override;
  FileLogger(const FileLogger&) = delete;
  FileLogger& operator=(const FileLogger&) = delete;

  Error ClearAllLogFile() override;
  Error ClearCurLogFile() override;
  Error Close() override;
  Result<std::string> ReadLog(int64_t offset, int64_t length) override;
  TailRead ReadTailLog(int64_t offset, int64_t length) override;
  void SetPid(int) override {}
  WriteResult Write(std::string_view block) override;

  // The running size estimate (for tests and diagnostics).
  int64_t fileSize() const;

 private:
  // (Re)opens the path; prints and returns a failure. Requires mu_.
  Error openFile(bool trunc);
  // Shifts "<path>.i" to "<path>.i+1" and the current file to "<path>.1".
  void backupFiles();
  // Checks the real size once the estimate reached the threshold and
  // rotates when the file on disk has reached it. Requires mu_.
  Error rotateIfNeeded();

  const std::string name_;
  const int64_t max_size_;
  const int backups_;
  const std::shared_ptr<LogEventEmitter> emitter_;
  const std::shared_ptr<Locker> locker_;

  mutable std::mutex mu_;  // guards fd_ and file_size_
  int64_t file_size_ = 0;
  int fd_ = -1;
};

std::shared_ptr<FileLogger> NewFileLogger(std::string name, int64_t max_size, int backups,
                                          std::shared_ptr<LogEventEmitter> emitter,
                                          std::shared_ptr<Locker> locker);

// "<path>.<n>", the name of backup n.
std::string BackupFileName(const std::string& name, int n);

}  // namespace orvane::logging
