/*
 * Feeds each output block through a ProcCommEventCapture, which appends it in pieces of at most
 * kReadSize bytes to eventBuffer_, finds the begin tag and then the end tag after it, and emits
 * one event per complete block before scanning on. eventBeginPos_ remembers a found begin tag
 * across reads, so it is not searched for again. LogCaptureLogger adds only a Capture call before
 * each Write of the wrapped logger.
 */
#include "supervisor/events/log_capture_logger.h"

#include <algorithm>
#include <utility>

#include "base/log.h"

namespace orvane::events {

ProcCommEventCapture::ProcCommEventCapture(int64_t captureMaxBytes, std::string stdType,
                                           std::string procName, std::string groupName,
                                           EventListenerManager* registry)
    : captureMaxBytes_(captureMaxBytes),
      stdType_(std::move(stdType)),
      procName_(std::move(procName)),
      groupName_(std::move(groupName)),
      registry_(registry ? registry : &eventListenerManager()) {}

// The mutex is held across chunking and emission, so concurrent blocks are appended whole and
// their events leave in stream order.
void ProcCommEventCapture::Capture(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  while (!bytes.empty()) {
    size_t n = std::min(bytes.size(), kReadSize);
    captureRead(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
}

void ProcCommEventCapture::captureRead(std::string_view chunk) {
  eventBuffer_.append(chunk);
  std::string data;
  // One read can complete several blocks; each is emitted in turn.
  while (captureEvent(&data)) {
    ProcCommEvent event = NewProcCommEvent(stdType_, procName_, groupName_,
                                           pid_.load(std::memory_order_relaxed), std::move(data));
    registry_->EmitEvent(event);
    data.clear();
  }
}

void ProcCommEventCapture::findBeginStr() {
  if (eventBeginPos_ != -1) return;
  size_t pos = eventBuffer_.find(kCaptureBeginTag);
  if (pos != std::string::npos) {
    eventBeginPos_ = static_cast<int64_t>(pos);
    return;
  }
  // Keep a tail long enough to hold a begin tag split between two reads.
  if (eventBuffer_.size() > kCaptureBeginTag.size()) {
    // Example with the 24-byte begin tag: a 100-byte buffer without it is cut to its last 24
    // bytes, so a tag fragment at the end of one read still joins with the rest of the tag.
    eventBuffer_.erase(0, eventBuffer_.size() - kCaptureBeginTag.size());
  }
}

bool ProcCommEventCapture::captureEvent(std::string* data) {
  findBeginStr();
  if (eventBeginPos_ == -1) return false;
  size_t dataStart = static_cast<size_t>(eventBeginPos_) + kCaptureBeginTag.size();
  // The search starts after the begin tag's text, so an end tag before it is ignored.
  size_t end = eventBuffer_.find(kCaptureEndTag, dataStart);
  if (end == std::string::npos) {
    // The limit counts the whole buffer, including bytes before the begin tag. Example: with
    // captureMaxBytes 100, a 150-byte buffer with no end tag is discarded and the search starts
    // over.
    if (static_cast<int64_t>(eventBuffer_.size()) > captureMaxBytes_) {
      applog::WithField("program", procName_).Warn("The capture buffer is overflow, discard the content");
      eventBuffer_.clear();
      eventBeginPos_ = -1;
    }
    return false;
  }
  data->assign(eventBuffer_, dataStart, end - dataStart);
  // Erasing through the end tag leaves any text after it for the next event.
  eventBuffer_.erase(0, end + kCaptureEndTag.size());
  eventBeginPos_ = -1;
  return true;
}

LogCaptureLogger::LogCaptureLogger(std::shared_ptr<logging::Logger> underlineLogger,
                                   std::unique_ptr<ProcCommEventCapture> capture)
    : underlineLogger_(std::move(underlineLogger)), procCommEventCapture_(std::move(capture)) {}

logging::WriteResult LogCaptureLogger::Write(std::string_view block) {
  // Capture runs before the wrapped write, so events are emitted even when that write fails.
  procCommEventCapture_->Capture(block);
  return underlineLogger_->Write(block);
}

std::shared_ptr<LogCaptureLogger> NewLogCaptureLogger(std::shared_ptr<logging::Logger> logger,
                                                      int64_t captureMaxBytes, std::string stdType,
                                                      std::string procName, std::string groupName) {
  auto capture = std::make_unique<ProcCommEventCapture>(captureMaxBytes, std::move(stdType),
                                                        std::move(procName), std::move(groupName));
  return std::make_shared<LogCaptureLogger>(std::move(logger), std::move(capture));
}

}  // namespace orvane::events
