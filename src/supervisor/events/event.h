// Supervisor events: the Event interface, its kinds and their body texts,
// the constructors the supervisor uses, the global event serial, the pool
// serials of the event listeners and the table of event classes.
//
// Thread-safety: events are immutable values once built. nextEventSerial is
// an atomic counter; EventPoolSerial takes its own lock. Both are safe from
// any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace orvane::events {

// One happening the supervisor tells its event listeners about.
class Event {
 public:
  virtual ~Event() = default;
  virtual std::string GetBody() const = 0;
  virtual uint64_t GetSerial() const = 0;
  virtual const std::string& GetType() const = 0;
};

// The serial number and event name every kind carries.
class BaseEvent : public Event {
 public:
  BaseEvent(uint64_t serial, std::string eventType)
      : serial_(serial), eventType_(std::move(eventType)) {}
  uint64_t GetSerial() const override { return serial_; }
  const std::string& GetType() const override { return eventType_; }

 private:
  uint64_t serial_;
  std::string eventType_;
};

// A change of a supervised process's state. `tries` below 0, `expected` of
// -1 and `pid` 0 leave their fields out of the body.
class ProcessStateEvent final : public BaseEvent {
 public:
  ProcessStateEvent(uint64_t serial, std::string eventType, std::string processName,
                    std::string groupName, std::string fromState, int tries, int expected,
                    int pid);
  std::string GetBody() const override;

 private:
  std::string processName_;
  std::string groupName_;
  std::string fromState_;
  int tries_;
  int expected_;
  int pid_;
};

// A block of a child's output ("PROCESS_LOG_STDOUT"/"PROCESS_LOG_STDERR").
class ProcessLogEvent final : public BaseEvent {
 public:
  ProcessLogEvent(uint64_t serial, std::string eventType, std::string processName,
                  std::string groupName, int pid, std::string data);
  std::string GetBody() const override;

 private:
  std::string processName_;
  std::string groupName_;
  int pid_;
  std::string data_;
};

// A tagged communication block cut out of a child's output.
class ProcCommEvent final : public BaseEvent {
 public:
  ProcCommEvent(uint64_t serial, std::string eventType, std::string processName,
                std::string groupName, int pid, std::string data);
  std::string GetBody() const override;

 private:
  std::string processName_;
  std::string groupName_;
  int pid_;
  std::string data_;
};

// A message a control client sent to the listeners.
class RemoteCommunicationEvent final : public BaseEvent {
 public:
  RemoteCommunicationEvent(uint64_t serial, std::string typ, std::string data);
  std::string GetBody() const override;

 private:
  std::string typ_;
  std::string data_;
};

// A clock tick; `when` is in seconds since the Unix epoch.
class TickEvent final : public BaseEvent {
 public:
  TickEvent(uint64_t serial, std::string eventType, int64_t when);
  std::string GetBody() const override;

 private:
  int64_t when_;
};

// Adds 1 to the process-wide event serial and returns the new value (the
// first event built has serial 1). Every constructor below draws one.
uint64_t nextEventSerial();

ProcessStateEvent CreateProcessStartingEvent(std::string processName, std::string groupName,
                                             std::string fromState, int tries);
ProcessStateEvent CreateProcessRunningEvent(std::string processName, std::string groupName,
                                            std::string fromState, int pid);
ProcessStateEvent CreateProcessBackoffEvent(std::string processName, std::string groupName,
                                            std::string fromState, int tries);
ProcessStateEvent CreateProcessStoppingEvent(std::string processName, std::string groupName,
                                             std::string fromState, int pid);
// `expected`: whether the exit code was one of the expected ones.
ProcessStateEvent CreateProcessExitedEvent(std::string processName, std::string groupName,
                                           std::string fromState, bool expected, int pid);
ProcessStateEvent CreateProcessStoppedEvent(std::string processName, std::string groupName,
                                            std::string fromState, int pid);
ProcessStateEvent CreateProcessFatalEvent(std::string processName, std::string groupName,
                                          std::string fromState);
ProcessStateEvent CreateProcessUnknownEvent(std::string processName, std::string groupName,
                                            std::string fromState);
ProcessLogEvent CreateProcessLogStdoutEvent(std::string processName, std::string groupName,
                                            int pid, std::string data);
ProcessLogEvent CreateProcessLogStderrEvent(std::string processName, std::string groupName,
                                            int pid, std::string data);
// `eventType`: "PROCESS_COMMUNICATION_STDOUT" or "PROCESS_COMMUNICATION_STDERR".
ProcCommEvent NewProcCommEvent(std::string eventType, std::string processName,
                               std::string groupName, int pid, std::string data);
RemoteCommunicationEvent NewRemoteCommunicationEvent(std::string typ, std::string data);
// `eventType`: "TICK_5", "TICK_60" or "TICK_3600".
TickEvent NewTickEvent(std::string eventType, int64_t when);

// The next serial of each event listener's pool, counted from 1 per pool.
class EventPoolSerial {
 public:
  uint64_t nextSerial(const std::string& pool);

 private:
  std::mutex mu_;
  std::map<std::string, uint64_t> serials_;
};

// The process-wide pool serials.
EventPoolSerial& eventPoolSerial();

// One row of the event-class table: an event name and the classes it
// belongs to (the second class is empty for "REMOTE_COMMUNICATION").
struct EventTypeDerive {
  std::string_view name;
  std::array<std::string_view, 2> classes;
};

inline constexpr size_t kEventTypeCount = 20;

// Every event name a listener can subscribe to, with its classes.
extern const std::array<EventTypeDerive, kEventTypeCount> eventTypeDerives;

// The row of `name` in eventTypeDerives, or -1 for a name outside the table.
int EventTypeIndex(std::string_view name);

}  // namespace orvane::events
