// Helpers for the event tests: a collector of application-log lines, a real
// listener child speaking the READY/RESULT protocol over pipes, and a
// listener that never becomes ready, whose queue shows what it was handed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "supervisor/events/event_listener.h"

namespace orvane::events::testing {

// Collects the application log's lines while it lives.
class LogLines {
 public:
  LogLines();
  ~LogLines();
  std::vector<std::string> Lines();
  // Lines containing every one of `parts`.
  std::vector<std::string> Matching(const std::vector<std::string>& parts);
  // Waits until `count` lines contain every one of `parts`; false after 10 s.
  bool WaitFor(const std::vector<std::string>& parts, size_t count = 1);

 private:
  std::mutex mu_;
  std::condition_variable cond_;
  std::vector<std::string> lines_;
};

// A python3 child running listener_child.py in `mode`, with its standard
// input and output on pipes handed to an EventListener.
class ListenerChild {
 public:
  ListenerChild(const std::string& mode, const std::string& arg = "");
  ~ListenerChild();
  // Builds the listener over the child's pipes (the listener owns them).
  std::shared_ptr<EventListener> Listen(const std::string& pool, int bufferSize = 100);
  // Lets a "gated" child start.
  void OpenGate();
  // Waits for the child's exit; gives its status.
  int Wait();
  // What the child received, as (header line, body) frames.
  std::vector<std::pair<std::string, std::string>> Received() const;

 private:
  pid_t pid_ = -1;
  int stdin_w_ = -1;
  int stdout_r_ = -1;
  int gate_w_ = -1;
  std::string record_;
};

// A listener on a pipe that never says READY; the queue shows the events.
struct IdleListener {
  explicit IdleListener(const std::string& pool, int bufferSize = 100);
  ~IdleListener();
  std::shared_ptr<EventListener> listener;
  int child_stdout_w = -1;
};

// `base` followed by a number never handed out before in this process, so
// pool serials (process-wide) start at 1 however often a test runs.
std::string UniquePool(const std::string& base);

// The header field `key` of an encoded event ("poolserial", "eventname"...).
std::string HeaderField(const std::string& encoded, const std::string& key);
// The body of an encoded event.
std::string Body(const std::string& encoded);

}  // namespace orvane::events::testing
