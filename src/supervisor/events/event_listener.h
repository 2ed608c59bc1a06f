// EventListener: the supervisor's side of one event-listener child. Events
// handed over by the registry are encoded and queued at once; a task of the
// listener's own delivers them one by one over the child's standard input
// and reads the child's READY lines and RESULT frames from its standard output.
//
// Thread-safety: HandleEvent may be called from any thread and never waits
// for the child; it only takes the queue lock. The task is the only reader
// and writer of the child's pipes. Destroying the listener ends its task.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "supervisor/events/event.h"
#include "supervisor/events/listener_stream.h"

namespace orvane::events {

class EventListener {
 public:
  // Use NewEventListener.
  EventListener(std::string pool, std::string server, int read_fd, int write_fd, int bufferSize);
  ~EventListener();
  EventListener(const EventListener&) = delete;
  EventListener& operator=(const EventListener&) = delete;

  // Encodes the event (drawing the pool's next serial) and queues it, or
  // drops it with an error log line when the queue already holds more than
  // `bufferSize` events.
  void HandleEvent(const Event& event);

  const std::string& pool() const { return pool_; }
  // True once the task has ended (the child's output ended or failed).
  bool Ended() const { return ended_.load(std::memory_order_acquire); }
  // Waits until the task has ended or `timeout` has passed; true when ended.
  bool WaitEnded(std::chrono::milliseconds timeout);
  // The encoded events not yet accepted by the child, oldest first.
  std::vector<std::string> PendingEvents();

  // The header line and body sent to the child for `event`.
  std::string encodeEvent(const Event& event);

 private:
  void Run();
  Error waitForReady();
  // Reads one RESULT frame; gives its payload.
  Result<std::string> readResult();
  // Waits for the oldest event; false when the listener is being destroyed.
  bool getFirstEvent(std::string* event);
  void removeFirstEvent();
  void MarkEnded();

  const std::string pool_;
  const std::string server_;
  const int bufferSize_;
  ListenerStream stream_;

  std::mutex mu_;
  std::condition_variable cond_;
  std::deque<std::string> events_;  // guarded by mu_
  bool stopping_ = false;           // guarded by mu_
  std::atomic<bool> ended_{false};
  std::condition_variable ended_cond_;

  std::thread task_;
};

// Builds a listener for the pool `pool` under the supervisor `server` and
// starts its task. `read_fd` is the child's standard output, `write_fd` its
// standard input; the listener owns and closes both.
std::shared_ptr<EventListener> NewEventListener(std::string pool, std::string server, int read_fd,
                                                int write_fd, int bufferSize);

}  // namespace orvane::events
