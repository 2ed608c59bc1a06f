// BackendSysLogWriter: a queued syslog writer for a remote system logger
// that could not be reached at once. Its task connects on the first block
// after which connecting succeeds and keeps that connection until closed;
// blocks that arrive while it cannot connect are dropped. Thread-safe: any
// thread may Write or Close; the task is the only user of the connection.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "supervisor/logging/syslog_client.h"

namespace orvane::logging {

class BackendSysLogWriter final : public SyslogWriter {
 public:
  // Starts the task.
  BackendSysLogWriter(std::string network, std::string raddr, int priority, std::string tag);
  // Ends the queue and waits for the task (which may be inside a connect).
  ~BackendSysLogWriter() override;
  BackendSysLogWriter(const BackendSysLogWriter&) = delete;
  BackendSysLogWriter& operator=(const BackendSysLogWriter&) = delete;

  // Hands a copy of `block` to the task, waiting until the task has taken
  // it; the block's length and no error. After Close: 0 and an error.
  WriteResult Write(std::string_view block) override;
  // Ends the queue (the task closes its connection and ends); no error.
  Error Close() override;

 private:
  void run();

  const std::string network_;
  const std::string raddr_;
  const int priority_;
  const std::string tag_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<std::string> slot_;  // guarded by mu_: the block on offer
  uint64_t taken_ = 0;               // guarded by mu_: blocks the task took
  bool closed_ = false;              // guarded by mu_
  std::thread task_;
};

std::unique_ptr<BackendSysLogWriter> NewBackendSysLogWriter(std::string network, std::string raddr,
                                                            int priority, std::string tag);

}  // namespace orvane::logging
