// CompositeLogger: fans each block out to an ordered list of loggers; reads
// and clears go to the first one. Thread-safe: Write, Close, SetPid,
// AddLogger and RemoveLogger are serialised on one lock (a member that waits
// in Write holds up the others); reads and clears run outside that lock.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "supervisor/logging/logger.h"

namespace orvane::logging {

// The logger every log-file setting becomes. With no member at all, reads and
// clears answer as the null logger does.
class CompositeLogger final : public Logger {
 public:
  explicit CompositeLogger(std::vector<std::shared_ptr<Logger>> loggers);

  // Appends `logger` at the end.
  void AddLogger(std::shared_ptr<Logger> logger);
  // Removes the first entry that is the very same object; absent: no change.
  void RemoveLogger(const std::shared_ptr<Logger>& logger);

  Error ClearAllLogFile() override;
  Error ClearCurLogFile() override;
  // Closes every member; the first member's error.
  Error Close() override;
  Result<std::string> ReadLog(int64_t offset, int64_t length) override;
  TailRead ReadTailLog(int64_t offset, int64_t length) override;
  void SetPid(int pid) override;
  // Writes to every member in order; the first member's count and error.
  WriteResult Write(std::string_view block) override;

  size_t size() const;

 private:
  // The first member, or null (taken under the lock, used outside it).
  std::shared_ptr<Logger> first() const;

  mutable std::mutex lock_;
  std::vector<std::shared_ptr<Logger>> loggers_;  // guarded by lock_
};

std::shared_ptr<CompositeLogger> NewCompositeLogger(std::vector<std::shared_ptr<Logger>> loggers);

}  // namespace orvane::logging
