/*
 * Keeps an ordered member list under one mutex and forwards each Logger call to it. Write, Close
 * and SetPid visit every member while holding the lock. Reads and clears fetch the first member
 * through first() and call it after the lock is released. Because member calls run under lock_, a
 * member that blocks in Write also holds up AddLogger, RemoveLogger and other writers until it
 * returns. An empty list makes Write and Close return default results, and reads answer with the
 * no-file replies.
 */
#include "supervisor/logging/composite_logger.h"

#include <algorithm>

namespace orvane::logging {

CompositeLogger::CompositeLogger(std::vector<std::shared_ptr<Logger>> loggers)
    : loggers_(std::move(loggers)) {}

std::shared_ptr<CompositeLogger> NewCompositeLogger(std::vector<std::shared_ptr<Logger>> loggers) {
  return std::make_shared<CompositeLogger>(std::move(loggers));
}

void CompositeLogger::AddLogger(std::shared_ptr<Logger> logger) {
  std::lock_guard<std::mutex> lock(lock_);
  loggers_.push_back(std::move(logger));
}

void CompositeLogger::RemoveLogger(const std::shared_ptr<Logger>& logger) {
  std::lock_guard<std::mutex> lock(lock_);
  // std::find compares the stored pointers, not the loggers' contents.
  auto it = std::find(loggers_.begin(), loggers_.end(), logger);
  if (it != loggers_.end()) loggers_.erase(it);
}

size_t CompositeLogger::size() const {
  std::lock_guard<std::mutex> lock(lock_);
  return loggers_.size();
}

std::shared_ptr<Logger> CompositeLogger::first() const {
  std::lock_guard<std::mutex> lock(lock_);
  return loggers_.empty() ? nullptr : loggers_.front();
}

WriteResult CompositeLogger::Write(std::string_view block) {
  std::lock_guard<std::mutex> lock(lock_);
  // Stays default, zero bytes and no error, when there are no members.
  WriteResult first_result;
  for (size_t i = 0; i < loggers_.size(); i++) {
    WriteResult r = loggers_[i]->Write(block);
    // Every member still gets the block, but the results of later members are discarded, so a
    // failing second destination is never reported.
    if (i == 0) first_result = std::move(r);
  }
  return first_result;
}

Error CompositeLogger::Close() {
  std::lock_guard<std::mutex> lock(lock_);
  Error first_error;
  for (size_t i = 0; i < loggers_.size(); i++) {
    // Each member is closed even when an earlier one failed.
    Error err = loggers_[i]->Close();
    if (i == 0) first_error = std::move(err);
  }
  return first_error;
}

void CompositeLogger::SetPid(int pid) {
  std::lock_guard<std::mutex> lock(lock_);
  for (auto& logger : loggers_) logger->SetPid(pid);
}

Result<std::string> CompositeLogger::ReadLog(int64_t offset, int64_t length) {
  // first() copies the pointer under the lock. The member then stays alive even if RemoveLogger
  // drops it during the read, and a slow read does not hold up writers.
  std::shared_ptr<Logger> logger = first();
  if (!logger) return NoFileFault();
  return logger->ReadLog(offset, length);
}

TailRead CompositeLogger::ReadTailLog(int64_t offset, int64_t length) {
  std::shared_ptr<Logger> logger = first();
  if (!logger) return NoFileTailRead();
  return logger->ReadTailLog(offset, length);
}

Error CompositeLogger::ClearCurLogFile() {
  std::shared_ptr<Logger> logger = first();
  // An empty composite answers as a file-less logger: a plain "No log" here, and the NO_FILE fault
  // for the other reads and clears.
  if (!logger) return NoLogError();
  return logger->ClearCurLogFile();
}

Error CompositeLogger::ClearAllLogFile() {
  std::shared_ptr<Logger> logger = first();
  if (!logger) return NoFileFault();
  return logger->ClearAllLogFile();
}

}  // namespace orvane::logging
