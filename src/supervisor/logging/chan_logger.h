// ChanLogger: hands a copy of every written block to a BlockChannel that a
// live reader drains (a log tail). Thread-safe: the writer and the reader
// may run on any threads; Close may come from either side at any time.
//
// A writer waits while the channel is full. The reader must not need the
// composite logger's lock to release such a writer: a reader that is done
// (its client has gone) calls Close on the logger or the channel FIRST,
// which wakes the waiting writer (its block is dropped), and only then calls
// CompositeLogger::RemoveLogger. A ChanReader does this on destruction.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "supervisor/logging/composite_logger.h"
#include "supervisor/logging/logger.h"

namespace orvane::logging {

// A queue of byte blocks with a fixed room.
class BlockChannel {
 public:
  explicit BlockChannel(size_t room);
  BlockChannel(const BlockChannel&) = delete;
  BlockChannel& operator=(const BlockChannel&) = delete;

  // Queues a copy of `block`, waiting while the queue is full. False when the
  // channel was (or got) closed: the block is dropped.
  bool Put(std::string_view block);

  enum class TakeStatus { kBlock, kTimeout, kClosed };
  // Takes the oldest block, waiting for one at most `wait`. kClosed once the
  // channel is closed and every queued block has been taken.
  TakeStatus Take(std::string* block, std::chrono::milliseconds wait);
  // Takes the oldest block, waiting as long as needed; false at the end.
  bool Take(std::string* block);

  // Ends the channel: writers stop waiting, the reader takes what is queued
  // and then sees the end. Closing again does nothing.
  void Close();
  bool closed() const;
  size_t size() const;

 private:
  const size_t room_;
  mutable std::mutex mu_;
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  std::deque<std::string> blocks_;  // guarded by mu_
  bool closed_ = false;             // guarded by mu_
};

// A logger that feeds a BlockChannel. Write never calls an emitter. Reads
// and clears answer as the null logger does.
class ChanLogger final : public Logger {
 public:
  explicit ChanLogger(std::shared_ptr<BlockChannel> channel);

  Error ClearAllLogFile() override { return NoFileFault(); }
  Error ClearCurLogFile() override { return NoLogError(); }
  // Closes the channel; harmless when repeated.
  Error Close() override;
  Result<std::string> ReadLog(int64_t, int64_t) override { return NoFileFault(); }
  TailRead ReadTailLog(int64_t, int64_t) override { return NoFileTailRead(); }
  void SetPid(int) override {}
  // Queues a copy, waiting while the channel is full; after Close the block
  // is dropped. Always the block's length and no error.
  WriteResult Write(std::string_view block) override;

  const std::shared_ptr<BlockChannel>& channel() const { return channel_; }

 private:
  std::shared_ptr<BlockChannel> channel_;
};

std::shared_ptr<ChanLogger> NewChanLogger(std::shared_ptr<BlockChannel> channel);

// One live reader of a program's output: attaches a ChanLogger on a channel
// of `room` blocks to `composite`; on destruction closes the channel first
// (releasing a writer that waits on it) and then removes and closes the
// logger. The reader's thread owns it.
class ChanReader {
 public:
  ChanReader(std::shared_ptr<CompositeLogger> composite, size_t room);
  ~ChanReader();
  ChanReader(const ChanReader&) = delete;
  ChanReader& operator=(const ChanReader&) = delete;

  BlockChannel::TakeStatus Take(std::string* block, std::chrono::milliseconds wait) {
    return logger_->channel()->Take(block, wait);
  }

 private:
  std::shared_ptr<CompositeLogger> composite_;
  std::shared_ptr<ChanLogger> logger_;
};

}  // namespace orvane::logging
