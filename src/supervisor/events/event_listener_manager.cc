/*
 * Keeps, for each row of eventTypeDerives, the listeners subscribed to that event, and delivers
 * emitted events to them. Registration takes the exclusive lock and updates the per-row weak lists
 * and the matching counts_. EmitEvent reads counts_ without the lock and takes only the shared
 * lock to copy out live listeners. Listeners are held weakly, so the registry alone never keeps
 * one alive.
 */
#include "supervisor/events/event_listener_manager.h"

#include <algorithm>
#include <mutex>

#include "base/log.h"

namespace orvane::events {
namespace {

bool Matches(const EventTypeDerive& row, const std::string& word) {
  // An empty word never matches, so the empty second class of REMOTE_COMMUNICATION cannot be
  // picked by an empty event name.
  if (word.empty()) return false;
  return row.name == word || row.classes[0] == word || row.classes[1] == word;
}

bool SameListener(const std::weak_ptr<EventListener>& a, const std::shared_ptr<EventListener>& b) {
  // Compares ownership rather than raw pointers, so the test still works after the weak side has
  // expired.
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

void EventListenerManager::registerEventListener(const std::string& name,
                                                 const std::vector<std::string>& events,
                                                 const std::shared_ptr<EventListener>& listener) {
  std::vector<std::string_view> subscribed;
  {
    std::unique_lock<std::shared_mutex> lock(mu_);
    // A later registration under the same name replaces the earlier entry.
    namedListeners_[name] = listener;
    for (size_t i = 0; i < eventTypeDerives.size(); ++i) {
      const EventTypeDerive& row = eventTypeDerives[i];
      // A word matches a row by its name or by either class. "PROCESS_STATE" picks the eight state
      // rows, and "EVENT" picks all 20.
      bool wanted = std::any_of(events.begin(), events.end(),
                                [&](const std::string& w) { return Matches(row, w); });
      if (!wanted) continue;
      subscribed.push_back(row.name);
      Subscribers& subs = eventListeners_[i];
      // Listeners that are gone or whose task has ended are dropped here.
      std::erase_if(subs, [](const std::weak_ptr<EventListener>& w) {
        std::shared_ptr<EventListener> l = w.lock();
        return !l || l->Ended();
      });
      bool present = std::any_of(subs.begin(), subs.end(),
                                 [&](const auto& w) { return SameListener(w, listener); });
      if (!present) subs.push_back(listener);
      // Only the rows touched here are pruned and recounted, so other rows' counts can still
      // include listeners that have ended.
      counts_[i].store(subs.size(), std::memory_order_release);
    }
  }
  // Logged after the lock is released: the log never runs under the registry.
  for (std::string_view event : subscribed) {
    applog::WithField("eventListener", name).WithField("event", event).Info("register event listener");
  }
}

void EventListenerManager::EmitEvent(const Event& event) {
  const std::string& type = event.GetType();
  int index = EventTypeIndex(type);
  // The count is read without the lock as a quick exit. It is only a hint, and the locked walk
  // below decides who receives the event.
  if (index < 0 || counts_[index].load(std::memory_order_acquire) == 0) return;
  std::vector<std::shared_ptr<EventListener>> live;
  {
    std::shared_lock<std::shared_mutex> lock(mu_);
    for (const std::weak_ptr<EventListener>& w : eventListeners_[index]) {
      std::shared_ptr<EventListener> l = w.lock();
      if (l && !l->Ended()) live.push_back(std::move(l));
    }
  }
  if (live.empty()) return;
  applog::WithField("event", type).Info("process event");
  // HandleEvent runs after the shared lock is released, on strong references taken under it. Each
  // listener therefore stays alive through delivery even if it is released elsewhere meanwhile.
  for (const std::shared_ptr<EventListener>& l : live) {
    applog::WithField("eventListener", l->pool()).WithField("event", type).Info("receive event on listener");
    l->HandleEvent(event);
  }
}

bool EventListenerManager::HasListeners(std::string_view eventType) const {
  int index = EventTypeIndex(eventType);
  // Can be true when every counted listener has ended or is gone, since counts change only on
  // registration.
  return index >= 0 && counts_[index].load(std::memory_order_acquire) != 0;
}

std::shared_ptr<EventListener> EventListenerManager::NamedListener(const std::string& name) const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  auto it = namedListeners_.find(name);
  // Null for an unknown name or for a listener that has already been destroyed.
  return it == namedListeners_.end() ? nullptr : it->second.lock();
}

EventListenerManager& eventListenerManager() {
  static EventListenerManager* manager = new EventListenerManager();  // lives for the whole process
  return *manager;
}

void RegisterEventListener(const std::string& name, const std::vector<std::string>& events,
                           const std::shared_ptr<EventListener>& listener) {
  eventListenerManager().registerEventListener(name, events, listener);
}

void EmitEvent(const Event& event) { eventListenerManager().EmitEvent(event); }

}  // namespace orvane::events
