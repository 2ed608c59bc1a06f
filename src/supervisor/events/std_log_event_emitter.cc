/*
 * Turns a program's log output into PROCESS_LOG_STDOUT or PROCESS_LOG_STDERR events. The name is
 * fixed at construction from Type, and each emitLogEvent first asks the registry whether anyone
 * listens before it builds a ProcessLogEvent with the pid from pidFunc.
 */
#include "supervisor/events/std_log_event_emitter.h"

#include <utility>

namespace orvane::events {

StdLogEventEmitter::StdLogEventEmitter(std::string Type, std::string processName,
                                       std::string groupName, PidFunc pidFunc,
                                       EventListenerManager* registry)
    : eventType_(Type == "stdout" ? "PROCESS_LOG_STDOUT" : "PROCESS_LOG_STDERR"),
      processName_(std::move(processName)),
      groupName_(std::move(groupName)),
      pidFunc_(std::move(pidFunc)),
      registry_(registry ? registry : &eventListenerManager()) {}

void StdLogEventEmitter::emitLogEvent(std::string_view text) {
  // The hot path of every output block: with no listener, only the serial.
  if (!registry_->HasListeners(eventType_)) {
    // Drawing the serial anyway keeps the sequence advancing the same way whether or not anyone
    // listens.
    nextEventSerial();
    return;
  }
  // The pid is 0 when no pidFunc is given, and pidFunc is called only when an event is built.
  int pid = pidFunc_ ? pidFunc_() : 0;
  ProcessLogEvent event(nextEventSerial(), eventType_, processName_, groupName_, pid,
                        std::string(text));
  registry_->EmitEvent(event);
}

std::shared_ptr<StdLogEventEmitter> NewStdoutLogEventEmitter(std::string processName,
                                                             std::string groupName,
                                                             StdLogEventEmitter::PidFunc pidFunc) {
  // No registry is passed, so the process-wide one is used.
  return std::make_shared<StdLogEventEmitter>("stdout", std::move(processName),
                                              std::move(groupName), std::move(pidFunc));
}

std::shared_ptr<StdLogEventEmitter> NewStderrLogEventEmitter(std::string processName,
                                                             std::string groupName,
                                                             StdLogEventEmitter::PidFunc pidFunc) {
  return std::make_shared<StdLogEventEmitter>("stderr", std::move(processName),
                                              std::move(groupName), std::move(pidFunc));
}

}  // namespace orvane::events
