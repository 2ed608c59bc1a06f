// StdLogEventEmitter: the log-event emitter that turns every block a
// program's logger writes into a "PROCESS_LOG_STDOUT" or
// "PROCESS_LOG_STDERR" event for the event listeners.
//
// Thread-safety: emitLogEvent may be called from any thread; `pidFunc` must
// be safe to call from the thread that writes the child's output.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "supervisor/events/event_listener_manager.h"
#include "supervisor/logging/logger.h"

namespace orvane::events {

class StdLogEventEmitter final : public logging::LogEventEmitter {
 public:
  using PidFunc = std::function<int()>;

  // `Type` "stdout" gives standard-output events; any other value standard
  // error. `registry` defaults to the process-wide one and must outlive the
  // emitter.
  StdLogEventEmitter(std::string Type, std::string processName, std::string groupName,
                     PidFunc pidFunc, EventListenerManager* registry = nullptr);

  // Builds the log event for `text` and emits it. When nobody listens for
  // the event's name the event is not built, but its serial is still drawn.
  void emitLogEvent(std::string_view text) override;

 private:
  const std::string eventType_;
  const std::string processName_;
  const std::string groupName_;
  const PidFunc pidFunc_;
  EventListenerManager* const registry_;
};

std::shared_ptr<StdLogEventEmitter> NewStdoutLogEventEmitter(std::string processName,
                                                             std::string groupName,
                                                             StdLogEventEmitter::PidFunc pidFunc);
std::shared_ptr<StdLogEventEmitter> NewStderrLogEventEmitter(std::string processName,
                                                             std::string groupName,
                                                             StdLogEventEmitter::PidFunc pidFunc);

}  // namespace orvane::events
