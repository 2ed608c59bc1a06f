// Process communication capture: a program writes text between
// "<!--XSUPERVISOR:BEGIN-->" and "<!--XSUPERVISOR:END-->" into its output to
// talk to the event listeners. ProcCommEventCapture cuts each such block out
// of the stream and emits a "PROCESS_COMMUNICATION_STDOUT"/"_STDERR" event;
// LogCaptureLogger is the Logger that feeds every block both to a capture
// and to the logger it wraps.
//
// Thread-safety: Capture and Write may be called from any thread (a capture
// serialises its stream); SetPid may race with them safely.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "supervisor/events/event_listener_manager.h"
#include "supervisor/logging/logger.h"

namespace orvane::events {

inline constexpr std::string_view kCaptureBeginTag = "<!--XSUPERVISOR:BEGIN-->";
inline constexpr std::string_view kCaptureEndTag = "<!--XSUPERVISOR:END-->";

// Cuts tagged blocks out of one output stream. The stream is taken in reads
// of at most 10240 bytes; the events of one read are emitted before the next
// read is scanned. While a block is open, a buffer longer than
// `captureMaxBytes` (counted from its start) is dropped with a warning.
class ProcCommEventCapture {
 public:
  static constexpr size_t kReadSize = 10240;

  // `registry` defaults to the process-wide one and must outlive the capture.
  ProcCommEventCapture(int64_t captureMaxBytes, std::string stdType, std::string procName,
                       std::string groupName, EventListenerManager* registry = nullptr);
  ProcCommEventCapture(const ProcCommEventCapture&) = delete;
  ProcCommEventCapture& operator=(const ProcCommEventCapture&) = delete;

  // Takes the next bytes of the stream and emits every block they complete.
  void Capture(std::string_view bytes);
  // The child's process id shown in the events; -1 until set.
  void SetPid(int pid) { pid_.store(pid, std::memory_order_relaxed); }

 private:
  // Appends one read to the buffer and emits the events it completes.
  void captureRead(std::string_view chunk);
  // Cuts the next complete event out of the buffer; false when there is none.
  bool captureEvent(std::string* data);
  void findBeginStr();

  const int64_t captureMaxBytes_;
  const std::string stdType_;
  const std::string procName_;
  const std::string groupName_;
  EventListenerManager* const registry_;
  std::atomic<int> pid_{-1};

  std::mutex mu_;            // serialises the stream
  std::string eventBuffer_;  // guarded by mu_
  int64_t eventBeginPos_ = -1;  // guarded by mu_
};

// A Logger that hands each written block to a capture, then to the wrapped
// logger, and answers everything else from the wrapped logger.
class LogCaptureLogger final : public logging::Logger {
 public:
  LogCaptureLogger(std::shared_ptr<logging::Logger> underlineLogger,
                   std::unique_ptr<ProcCommEventCapture> capture);

  Error ClearAllLogFile() override { return underlineLogger_->ClearAllLogFile(); }
  Error ClearCurLogFile() override { return underlineLogger_->ClearCurLogFile(); }
  // Closes the wrapped logger only.
  Error Close() override { return underlineLogger_->Close(); }
  Result<std::string> ReadLog(int64_t offset, int64_t length) override {
    return underlineLogger_->ReadLog(offset, length);
  }
  logging::TailRead ReadTailLog(int64_t offset, int64_t length) override {
    return underlineLogger_->ReadTailLog(offset, length);
  }
  // Tells the capture only; the wrapped logger is not told.
  void SetPid(int pid) override { procCommEventCapture_->SetPid(pid); }
  // Captures the block, then writes it to the wrapped logger and returns
  // that logger's result.
  logging::WriteResult Write(std::string_view block) override;

 private:
  const std::shared_ptr<logging::Logger> underlineLogger_;
  const std::unique_ptr<ProcCommEventCapture> procCommEventCapture_;
};

// Wraps `logger` in a capture of the events named `stdType` for the program
// `procName` of group `groupName`.
std::shared_ptr<LogCaptureLogger> NewLogCaptureLogger(std::shared_ptr<logging::Logger> logger,
                                                      int64_t captureMaxBytes, std::string stdType,
                                                      std::string procName, std::string groupName);

}  // namespace orvane::events
