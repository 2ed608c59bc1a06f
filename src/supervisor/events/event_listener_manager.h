// EventListenerManager: the registry that maps event names to the listeners
// subscribed to them and hands every emitted event to those listeners; the
// process-wide instance behind RegisterEventListener and EmitEvent.
//
// Thread-safety: every operation may run on any thread, registrations while
// other threads emit. An event nobody subscribed to costs one atomic load.
// The registry does not own listeners: it holds them weakly, so the owner
// (the process of the listener program) decides how long one lives, and a
// listener whose task has ended no longer receives events.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "supervisor/events/event.h"
#include "supervisor/events/event_listener.h"

namespace orvane::events {

class EventListenerManager {
 public:
  EventListenerManager() = default;
  EventListenerManager(const EventListenerManager&) = delete;
  EventListenerManager& operator=(const EventListenerManager&) = delete;

  // Subscribes `listener` to every event name that equals one of `events` or
  // belongs to one of them as a class; unknown words subscribe nothing.
  void registerEventListener(const std::string& name, const std::vector<std::string>& events,
                             const std::shared_ptr<EventListener>& listener);
  // Hands `event` to every live listener subscribed to its name.
  void EmitEvent(const Event& event);
  // Whether any listener is subscribed to `eventType` (ended ones included).
  bool HasListeners(std::string_view eventType) const;
  // The listener last registered under `name`, if it is still alive.
  std::shared_ptr<EventListener> NamedListener(const std::string& name) const;

 private:
  using Subscribers = std::vector<std::weak_ptr<EventListener>>;

  mutable std::shared_mutex mu_;
  std::map<std::string, std::weak_ptr<EventListener>> namedListeners_;  // guarded by mu_
  std::array<Subscribers, kEventTypeCount> eventListeners_;             // guarded by mu_
  std::array<std::atomic<size_t>, kEventTypeCount> counts_{};  // sizes of eventListeners_
};

// The process-wide registry.
EventListenerManager& eventListenerManager();

// Registers `listener` under `name` with the process-wide registry. `events`
// holds event and class names, compared exactly.
void RegisterEventListener(const std::string& name, const std::vector<std::string>& events,
                           const std::shared_ptr<EventListener>& listener);
// Hands `event` to the process-wide registry's listeners.
void EmitEvent(const Event& event);

}  // namespace orvane::events
