// One thread that watches every supervised child: it copies the child's
// standard output and error into their loggers as the data arrives and
// collects the child's exit status the moment it ends (epoll over the output
// pipes and a pidfd per child). Idle children cost no wake-up at all.
//
// A child counts as ended once it has exited and both pipes have reached
// their end, or `output_grace` after its exit when something else (a
// grandchild) still holds a pipe open; the pipes are then closed. Watch() may
// be called from any thread; the ended callback runs on the monitor thread
// with no monitor lock held. Global() is the process-wide instance.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "base/error.h"
#include "supervisor/logging/logger.h"

namespace orvane::process {

// The outcome of one watched child, filled in by the monitor.
struct ChildExit {
  bool has_status = false;
  int wait_status = 0;  // as from waitpid
};

// Watches children for output and exit.
class ChildMonitor {
 public:
  // Run on the monitor thread: `exited` when the child's status has been
  // collected, `ended` once its output has been read too (or the grace ran out).
  using ExitedFunc = std::function<void(const ChildExit& exit)>;
  using EndedFunc = std::function<void()>;

  explicit ChildMonitor(std::chrono::milliseconds output_grace = std::chrono::seconds(2));
  ~ChildMonitor();
  ChildMonitor(const ChildMonitor&) = delete;
  ChildMonitor& operator=(const ChildMonitor&) = delete;

  // Watches the owned child `pid`. `out_fd` and `err_fd` (each -1 for none;
  // the monitor takes ownership of them) are read into `out` and `err`.
  // `exited` and then `ended` run once each. Fails (and closes the descriptors) when the child
  // cannot be watched; the caller then still owns the child.
  Error Watch(pid_t pid, int out_fd, std::shared_ptr<logging::Logger> out, int err_fd,
              std::shared_ptr<logging::Logger> err, ExitedFunc exited, EndedFunc ended);

  // Number of children being watched.
  size_t Size() const;

  static ChildMonitor& Global();

 private:
  struct Child;
  enum Kind : uint64_t { kExit = 0, kOut = 1, kErr = 2 };

  void loop();
  void onReadable(const std::shared_ptr<Child>& child, Kind kind);
  void readStream(Child* child, Kind kind);
  void closeStream(Child* child, Kind kind);
  void collect(Child* child);
  // Removes the child when it has ended; runs its callback.
  void finishIfEnded(const std::shared_ptr<Child>& child, bool force);
  int nextTimeoutMs();
  void expireGraces();

  const std::chrono::milliseconds output_grace_;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;  // eventfd that ends the loop
  mutable std::mutex mu_;
  std::map<uint64_t, std::shared_ptr<Child>> children_;  // guarded by mu_
  uint64_t next_id_ = 1;                                  // guarded by mu_
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace orvane::process
