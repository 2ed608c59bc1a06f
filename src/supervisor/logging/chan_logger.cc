/*
 * Implements the bounded block queue and the logger and reader built on it. ChanLogger::Write
 * pushes into the channel while the composite holds its write lock, and ChanReader pulls from it
 * with Take on its own thread. One mutex guards the deque and the closed flag. not_full_ wakes
 * writers after a take or a close, and not_empty_ wakes the reader after a put or a close. Close
 * ends waits on both conditions, which is what lets a reader free a blocked writer before it asks
 * the composite to drop the logger.
 */
#include "supervisor/logging/chan_logger.h"

namespace orvane::logging {

// A room of 0 becomes 1; with no room at all, every Put would wait until Close.
BlockChannel::BlockChannel(size_t room) : room_(room == 0 ? 1 : room) {}

bool BlockChannel::Put(std::string_view block) {
  std::unique_lock<std::mutex> lock(mu_);
  // The predicate is checked again after each wake-up, so a writer that loses the race for a freed
  // slot goes back to waiting.
  not_full_.wait(lock, [&] { return closed_ || blocks_.size() < room_; });
  if (closed_) return false;
  blocks_.emplace_back(block);
  not_empty_.notify_one();
  return true;
}

BlockChannel::TakeStatus BlockChannel::Take(std::string* block, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mu_);
  // With a predicate, wait_for returns false only when time ran out while the channel was still
  // open and empty.
  if (!not_empty_.wait_for(lock, wait, [&] { return closed_ || !blocks_.empty(); })) {
    return TakeStatus::kTimeout;
  }
  // Reached when the channel is closed or has a block. Blocks queued before Close are still handed
  // out, and kClosed comes only once the deque is empty.
  if (blocks_.empty()) return TakeStatus::kClosed;
  *block = std::move(blocks_.front());
  blocks_.pop_front();
  // One freed slot releases at most one waiting writer.
  not_full_.notify_one();
  return TakeStatus::kBlock;
}

bool BlockChannel::Take(std::string* block) {
  std::unique_lock<std::mutex> lock(mu_);
  not_empty_.wait(lock, [&] { return closed_ || !blocks_.empty(); });
  if (blocks_.empty()) return false;
  *block = std::move(blocks_.front());
  blocks_.pop_front();
  not_full_.notify_one();
  return true;
}

void BlockChannel::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
  // notify_all, because several writers and the reader may be waiting and each of them must see
  // closed_.
  not_full_.notify_all();
  not_empty_.notify_all();
}

bool BlockChannel::closed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return closed_;
}

size_t BlockChannel::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return blocks_.size();
}

ChanLogger::ChanLogger(std::shared_ptr<BlockChannel> channel) : channel_(std::move(channel)) {}

std::shared_ptr<ChanLogger> NewChanLogger(std::shared_ptr<BlockChannel> channel) {
  return std::make_shared<ChanLogger>(std::move(channel));
}

Error ChanLogger::Close() {
  channel_->Close();
  return Error();
}

WriteResult ChanLogger::Write(std::string_view block) {
  (void)channel_->Put(block);
  return {block.size(), Error()};
}

ChanReader::ChanReader(std::shared_ptr<CompositeLogger> composite, size_t room)
    : composite_(std::move(composite)),
      logger_(NewChanLogger(std::make_shared<BlockChannel>(room))) {
  // From here on, every composite Write may block on this channel while it is full.
  composite_->AddLogger(logger_);
}

ChanReader::~ChanReader() {
  (void)logger_->Close();
  // RemoveLogger takes the composite's lock, which a writer blocked in Put would be holding; the
  // Close above has already released that writer.
  composite_->RemoveLogger(logger_);
}

}  // namespace orvane::logging
