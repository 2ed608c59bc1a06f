/*
 * Builds the supervisor's event values and the text each one sends to listeners. Every constructor
 * function draws a fresh global serial from nextEventSerial before it builds its event, and each
 * event kind's GetBody formats its own fields. The listener later wraps that body in a header that
 * carries the pool serial from EventPoolSerial. The eventTypeDerives table maps each event name a
 * listener can subscribe to onto its classes, and its row order is the index EventTypeIndex
 * returns, which the listener registry uses to find subscribers.
 */
#include "supervisor/events/event.h"

#include <fmt/format.h>

#include <atomic>

namespace orvane::events {
namespace {

// Starts at 0, so the first serial handed out is 1. Relaxed ordering is enough because this
// counter guards no other data; each fetch_add still returns a distinct value.
std::atomic<uint64_t> eventSerial{0};

// "processname:%s groupname:%s pid:%d\n%s", shared by log and comm events.
std::string ProcessDataBody(const std::string& processName, const std::string& groupName, int pid,
                            const std::string& data) {
  // The header line ends in a newline and the data follows unchanged. For example, process web,
  // group web, pid 42 and data "hi" give "processname:web groupname:web pid:42\nhi".
  std::string body = fmt::format("processname:{} groupname:{} pid:{}\n", processName, groupName, pid);
  body += data;
  return body;
}

// Draws the serial here, so each state constructor below gets one. Callers hide tries, expected
// and pid by passing -1, -1 and 0.
ProcessStateEvent StateEvent(const char* type, std::string processName, std::string groupName,
                             std::string fromState, int tries, int expected, int pid) {
  return ProcessStateEvent(nextEventSerial(), type, std::move(processName), std::move(groupName),
                           std::move(fromState), tries, expected, pid);
}

}  // namespace

uint64_t nextEventSerial() { return eventSerial.fetch_add(1, std::memory_order_relaxed) + 1; }

ProcessStateEvent::ProcessStateEvent(uint64_t serial, std::string eventType,
                                     std::string processName, std::string groupName,
                                     std::string fromState, int tries, int expected, int pid)
    : BaseEvent(serial, std::move(eventType)),
      processName_(std::move(processName)),
      groupName_(std::move(groupName)),
      fromState_(std::move(fromState)),
      tries_(tries),
      expected_(expected),
      pid_(pid) {}

// The optional fields follow in a fixed order: tries, expected, pid. An exited event from RUNNING
// with expected true and pid 42 gives "processname:web groupname:web from_state:RUNNING expected:1
// pid:42". A starting event with tries 0 still prints " tries:0", because only negative tries are
// hidden.
std::string ProcessStateEvent::GetBody() const {
  std::string body =
      fmt::format("processname:{} groupname:{} from_state:{}", processName_, groupName_, fromState_);
  if (tries_ >= 0) body += fmt::format(" tries:{}", tries_);
  if (expected_ != -1) body += fmt::format(" expected:{}", expected_);
  if (pid_ != 0) body += fmt::format(" pid:{}", pid_);
  return body;
}

ProcessLogEvent::ProcessLogEvent(uint64_t serial, std::string eventType, std::string processName,
                                 std::string groupName, int pid, std::string data)
    : BaseEvent(serial, std::move(eventType)),
      processName_(std::move(processName)),
      groupName_(std::move(groupName)),
      pid_(pid),
      data_(std::move(data)) {}

std::string ProcessLogEvent::GetBody() const {
  return ProcessDataBody(processName_, groupName_, pid_, data_);
}

ProcCommEvent::ProcCommEvent(uint64_t serial, std::string eventType, std::string processName,
                             std::string groupName, int pid, std::string data)
    : BaseEvent(serial, std::move(eventType)),
      processName_(std::move(processName)),
      groupName_(std::move(groupName)),
      pid_(pid),
      data_(std::move(data)) {}

// Same layout as the log event body; the two kinds differ only by their event name.
std::string ProcCommEvent::GetBody() const {
  return ProcessDataBody(processName_, groupName_, pid_, data_);
}

RemoteCommunicationEvent::RemoteCommunicationEvent(uint64_t serial, std::string typ,
                                                   std::string data)
    : BaseEvent(serial, "REMOTE_COMMUNICATION"), typ_(std::move(typ)), data_(std::move(data)) {}

// The type line is always written, even when typ is empty, and data follows it unchanged.
std::string RemoteCommunicationEvent::GetBody() const {
  return fmt::format("type:{}\n", typ_) + data_;
}

TickEvent::TickEvent(uint64_t serial, std::string eventType, int64_t when)
    : BaseEvent(serial, std::move(eventType)), when_(when) {}

std::string TickEvent::GetBody() const { return fmt::format("when:{}", when_); }

ProcessStateEvent CreateProcessStartingEvent(std::string processName, std::string groupName,
                                             std::string fromState, int tries) {
  // Starting and backoff events carry the retry count but no pid, since passing 0 hides the pid.
  return StateEvent("PROCESS_STATE_STARTING", std::move(processName), std::move(groupName),
                    std::move(fromState), tries, -1, 0);
}

ProcessStateEvent CreateProcessRunningEvent(std::string processName, std::string groupName,
                                            std::string fromState, int pid) {
  return StateEvent("PROCESS_STATE_RUNNING", std::move(processName), std::move(groupName),
                    std::move(fromState), -1, -1, pid);
}

ProcessStateEvent CreateProcessBackoffEvent(std::string processName, std::string groupName,
                                            std::string fromState, int tries) {
  return StateEvent("PROCESS_STATE_BACKOFF", std::move(processName), std::move(groupName),
                    std::move(fromState), tries, -1, 0);
}

ProcessStateEvent CreateProcessStoppingEvent(std::string processName, std::string groupName,
                                             std::string fromState, int pid) {
  return StateEvent("PROCESS_STATE_STOPPING", std::move(processName), std::move(groupName),
                    std::move(fromState), -1, -1, pid);
}

ProcessStateEvent CreateProcessExitedEvent(std::string processName, std::string groupName,
                                           std::string fromState, bool expected, int pid) {
  // The bool becomes 1 or 0 and never -1, so an exited event always prints its expected field.
  return StateEvent("PROCESS_STATE_EXITED", std::move(processName), std::move(groupName),
                    std::move(fromState), -1, expected ? 1 : 0, pid);
}

ProcessStateEvent CreateProcessStoppedEvent(std::string processName, std::string groupName,
                                            std::string fromState, int pid) {
  return StateEvent("PROCESS_STATE_STOPPED", std::move(processName), std::move(groupName),
                    std::move(fromState), -1, -1, pid);
}

ProcessStateEvent CreateProcessFatalEvent(std::string processName, std::string groupName,
                                          std::string fromState) {
  // Fatal and unknown events hide all three optional fields, so their body holds only the names
  // and from_state.
  return StateEvent("PROCESS_STATE_FATAL", std::move(processName), std::move(groupName),
                    std::move(fromState), -1, -1, 0);
}

ProcessStateEvent CreateProcessUnknownEvent(std::string processName, std::string groupName,
                                            std::string fromState) {
  return StateEvent("PROCESS_STATE_UNKNOWN", std::move(processName), std::move(groupName),
                    std::move(fromState), -1, -1, 0);
}

ProcessLogEvent CreateProcessLogStdoutEvent(std::string processName, std::string groupName,
                                            int pid, std::string data) {
  // Log events skip StateEvent and draw their serial directly, still one per event.
  return ProcessLogEvent(nextEventSerial(), "PROCESS_LOG_STDOUT", std::move(processName),
                         std::move(groupName), pid, std::move(data));
}

ProcessLogEvent CreateProcessLogStderrEvent(std::string processName, std::string groupName,
                                            int pid, std::string data) {
  return ProcessLogEvent(nextEventSerial(), "PROCESS_LOG_STDERR", std::move(processName),
                         std::move(groupName), pid, std::move(data));
}

ProcCommEvent NewProcCommEvent(std::string eventType, std::string processName,
                               std::string groupName, int pid, std::string data) {
  return ProcCommEvent(nextEventSerial(), std::move(eventType), std::move(processName),
                       std::move(groupName), pid, std::move(data));
}

RemoteCommunicationEvent NewRemoteCommunicationEvent(std::string typ, std::string data) {
  return RemoteCommunicationEvent(nextEventSerial(), std::move(typ), std::move(data));
}

TickEvent NewTickEvent(std::string eventType, int64_t when) {
  return TickEvent(nextEventSerial(), std::move(eventType), when);
}

uint64_t EventPoolSerial::nextSerial(const std::string& pool) {
  std::lock_guard<std::mutex> lock(mu_);
  // try_emplace stores 1 only for a pool seen for the first time and leaves an existing count
  // alone. The post-increment returns the current value, so a new pool yields 1, then 2, then 3,
  // and each pool counts on its own.
  auto [it, inserted] = serials_.try_emplace(pool, 1);
  return it->second++;
}

EventPoolSerial& eventPoolSerial() {
  // Allocated and never deleted, so it is not destroyed at exit and stays usable from code that
  // runs during static destruction.
  static EventPoolSerial* serial = new EventPoolSerial();  // lives for the whole process
  return *serial;
}

// Row order fixes the index EventTypeIndex returns, and the listener registry keys its per-event
// subscriber lists and counts by that index, so reordering rows changes those keys.
const std::array<EventTypeDerive, kEventTypeCount> eventTypeDerives = {{
    {"PROCESS_STATE_STARTING", {"EVENT", "PROCESS_STATE"}},
    {"PROCESS_STATE_RUNNING", {"EVENT", "PROCESS_STATE"}},
    {"PROCESS_STATE_BACKOFF", {"EVENT", "PROCESS_STATE"}},
    {"PROCESS_STATE_STOPPING", {"EVENT", "PROCESS_STATE"}},
    {"PROCESS_STATE_EXITED", {"EVENT", "PROCESS_STATE"}},
    {"PROCESS_STATE_STOPPED", {"EVENT", "PROCESS_STATE"}},
    {"PROCESS_STATE_FATAL", {"EVENT", "PROCESS_STATE"}},
    {"PROCESS_STATE_UNKNOWN", {"EVENT", "PROCESS_STATE"}},
    {"REMOTE_COMMUNICATION", {"EVENT", ""}},
    {"PROCESS_LOG_STDOUT", {"EVENT", "PROCESS_LOG"}},
    {"PROCESS_LOG_STDERR", {"EVENT", "PROCESS_LOG"}},
    {"PROCESS_COMMUNICATION_STDOUT", {"EVENT", "PROCESS_COMMUNICATION"}},
    {"PROCESS_COMMUNICATION_STDERR", {"EVENT", "PROCESS_COMMUNICATION"}},
    {"SUPERVISOR_STATE_CHANGE_RUNNING", {"EVENT", "SUPERVISOR_STATE_CHANGE"}},
    {"SUPERVISOR_STATE_CHANGE_STOPPING", {"EVENT", "SUPERVISOR_STATE_CHANGE"}},
    {"TICK_5", {"EVENT", "TICK"}},
    {"TICK_60", {"EVENT", "TICK"}},
    {"TICK_3600", {"EVENT", "TICK"}},
    {"PROCESS_GROUP_ADDED", {"EVENT", "PROCESS_GROUP"}},
    {"PROCESS_GROUP_REMOVED", {"EVENT", "PROCESS_GROUP"}},
}};

// Uses an exact, case-sensitive match against row names only. "TICK_60" gives 16, while a class
// name such as "TICK" is not a row name and gives -1.
int EventTypeIndex(std::string_view name) {
  for (size_t i = 0; i < eventTypeDerives.size(); ++i) {
    if (eventTypeDerives[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace orvane::events
