// Watches every supervised child: collects its exit status the moment it
// ends and copies its standard output and error into their loggers.
//
// One monitor thread waits (epoll) on a pidfd per child, so exits are seen
// at once whatever the children's loggers do. Each child with output pipes
// has a reader thread of its own that polls both pipes and writes into that
// child's loggers (one thread for both, so a logger the two streams share is
// written in order); a logger that waits (a full live-tail queue, an
// unreachable remote syslog) holds up only that child's output and end,
// never another child's output or exit. Idle children cost no wake-up.
//
// A child counts as ended once it has exited and its reader has finished:
// both pipes reached their end, or `output_grace` after the exit when
// something else (a grandchild) still holds a pipe open; the pipes are then
// closed. The reader learns of the exit through an eventfd in its poll set.
// A reader held inside a waiting logger delays only its own child's end,
// until that logger lets go (a closed tail drops the block).
// Watch() may be called from any thread; `exited` and then `ended` run on
// the monitor thread with no monitor lock held; no reader touches the
// child's loggers any more once `ended` runs. Destroying the monitor waits
// for readers that are inside a logger's Write. Global() is the process-wide
// instance.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

  void loop();
  void onExit(const std::shared_ptr<Child>& child);
  void onReadersDone();
  // Removes the child once it has exited and its reader has finished; runs
  // its ended callback.
  void finishIfEnded(const std::shared_ptr<Child>& child);
  // Body of a child's reader thread.
  void readOutput(Child* child);
  void signalReaderDone(uint64_t id);

  const std::chrono::milliseconds output_grace_;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;  // eventfd that ends the loop
  int done_fd_ = -1;  // eventfd: a reader has finished (ids in done_)
  mutable std::mutex mu_;
  std::map<uint64_t, std::shared_ptr<Child>> children_;  // guarded by mu_
  std::vector<uint64_t> done_;                            // guarded by mu_
  uint64_t next_id_ = 1;                                  // guarded by mu_
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace orvane::process
