/*
 * Passes blocks from writers to one task thread through a single slot under mu_. Write waits for
 * an empty slot, fills it, and waits until taken_ reaches its own count. run empties the slot,
 * increments taken_, dials if it has no connection, and writes. Close only sets closed_; the
 * destructor joins.
 */
#include "supervisor/logging/backend_syslog_writer.h"

namespace orvane::logging {

BackendSysLogWriter::BackendSysLogWriter(std::string network, std::string raddr, int priority,
                                         std::string tag)
    : network_(std::move(network)),
      raddr_(std::move(raddr)),
      priority_(priority),
      tag_(std::move(tag)),
      task_([this] { run(); }) {}

BackendSysLogWriter::~BackendSysLogWriter() {
  (void)Close();
  if (task_.joinable()) task_.join();
}

std::unique_ptr<BackendSysLogWriter> NewBackendSysLogWriter(std::string network, std::string raddr,
                                                            int priority, std::string tag) {
  return std::make_unique<BackendSysLogWriter>(std::move(network), std::move(raddr), priority,
                                               std::move(tag));
}

WriteResult BackendSysLogWriter::Write(std::string_view block) {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [&] { return closed_ || !slot_; });
  if (closed_) return {0, Error::Msg("syslog writer closed")};
  slot_.emplace(block);
  // With one slot, the block just placed is the next one taken, so taken_ + 1 identifies it.
  uint64_t want = taken_ + 1;
  cv_.notify_all();
  cv_.wait(lock, [&] { return closed_ || taken_ >= want; });
  if (taken_ < want) {
    slot_.reset();  // closed before the task took it
    return {0, Error::Msg("syslog writer closed")};
  }
  // Success means the block was handed to the task, not that it reached the server.
  return {block.size(), Error()};
}

Error BackendSysLogWriter::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  // Repeated calls change nothing further and always return no error.
  closed_ = true;
  cv_.notify_all();
  return Error();
}

void BackendSysLogWriter::run() {
  std::unique_ptr<SyslogConn> conn;
  for (;;) {
    std::string block;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [&] { return closed_ || slot_; });
      // A block still on offer when Close arrives is taken and written before the task ends.
      if (!slot_) break;  // closed and nothing on offer
      block = std::move(*slot_);
      slot_.reset();
      taken_++;
      cv_.notify_all();
    }
    if (!conn) {
      // Dialing is retried for each block until it succeeds; a block that finds no connection is
      // dropped.
      auto dialed = SyslogConn::Dial(network_, raddr_, priority_, tag_);
      if (dialed.ok()) conn = std::move(*dialed);  // a failure is not reported
    }
    if (conn) (void)conn->Write(block);  // the connection remakes itself once
  }
  if (conn) (void)conn->Close();
}

}  // namespace orvane::logging
