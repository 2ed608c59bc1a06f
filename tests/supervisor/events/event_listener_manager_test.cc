/*
 * Checks how EventListenerManager routes emitted events to listeners registered under pool names
 * and subscription words. Each case registers IdleListener holders, emits events and reads back
 * what each listener queued through PendingEvents, comparing header fields such as eventname,
 * serial and poolserial. Global serials advance with every event created whether or not anyone
 * receives it, while pool serials count only the events delivered to that pool. LogLines captures
 * log output so registration and delivery lines can be counted.
 */
#include "supervisor/events/event_listener_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "events_testutil.h"

namespace orvane::events {
namespace {

using testing::HeaderField;
using testing::IdleListener;
using testing::LogLines;

// Emits one event of every name in the class table.
void EmitEveryName(EventListenerManager& registry) {
  // One event per row of the class table, each drawing a fresh global serial.
  for (const EventTypeDerive& row : eventTypeDerives) {
    registry.EmitEvent(TickEvent(nextEventSerial(), std::string(row.name), 0));
  }
}

std::set<std::string> ReceivedNames(EventListener& l) {
  std::set<std::string> names;
  // Names go into a set, so a duplicate delivery would be hidden here; callers count the queue
  // separately.
  for (const std::string& e : l.PendingEvents()) names.insert(HeaderField(e, "eventname"));
  return names;
}

std::set<std::string> StateNames() {
  return {"PROCESS_STATE_STARTING", "PROCESS_STATE_RUNNING", "PROCESS_STATE_BACKOFF",
          "PROCESS_STATE_STOPPING", "PROCESS_STATE_EXITED",  "PROCESS_STATE_STOPPED",
          "PROCESS_STATE_FATAL",    "PROCESS_STATE_UNKNOWN"};
}

// Subscription words must equal a class or event name exactly: lowercase, a leading space, an
// empty word and comma-joined words match nothing, a class word expands to all its members, EVENT
// covers every name, and overlapping words still give one copy of each event.
TEST(EventListenerManagerTest, SubscriptionClasses) {
  std::set<std::string> every;
  for (const EventTypeDerive& row : eventTypeDerives) every.insert(std::string(row.name));
  std::set<std::string> state_and_tick = StateNames();
  state_and_tick.insert("TICK_60");
  struct Case {
    std::vector<std::string> words;
    std::set<std::string> want;
  };
  const std::vector<Case> cases = {
      {{"PROCESS_STATE", "TICK_60"}, state_and_tick},
      {{"EVENT"}, every},
      {{"process_state"}, {}},
      {{" TICK_5"}, {}},
      {{""}, {}},
      {{"PROCESS_STATE,TICK_5"}, {}},
      {{"TICK"}, {"TICK_5", "TICK_60", "TICK_3600"}},
      {{"PROCESS_LOG_STDERR"}, {"PROCESS_LOG_STDERR"}},
      {{"PROCESS_COMMUNICATION", "REMOTE_COMMUNICATION"},
       {"PROCESS_COMMUNICATION_STDOUT", "PROCESS_COMMUNICATION_STDERR", "REMOTE_COMMUNICATION"}},
      {{"SUPERVISOR_STATE_CHANGE", "PROCESS_GROUP_ADDED"},
       {"SUPERVISOR_STATE_CHANGE_RUNNING", "SUPERVISOR_STATE_CHANGE_STOPPING", "PROCESS_GROUP_ADDED"}},
      {{"TICK", "TICK_5", "EVENT"}, every},
  };
  LogLines logs;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    // A fresh registry and listener for each case, so no events carry over.
    EventListenerManager registry;
    IdleListener idle("classes", 100);
    registry.registerEventListener("classes", c.words, idle.listener);
    EmitEveryName(registry);
    EXPECT_EQ(ReceivedNames(*idle.listener), c.want);
    EXPECT_EQ(idle.listener->PendingEvents().size(), c.want.size()) << "an event came twice";
  }
}

TEST(EventListenerManagerTest, NoListenerMeansNothingLoggedButSerialsAdvance) {
  LogLines logs;
  EventListenerManager registry;
  registry.EmitEvent(NewTickEvent("TICK_5", 1));
  registry.EmitEvent(NewTickEvent("NOT_AN_EVENT", 1));
  // With no listener registered, emitting logs nothing, even for a name outside the class table.
  EXPECT_TRUE(logs.Lines().empty());

  // Pool serial counters are kept per pool name for the whole process, so each test takes a pool
  // name of its own.
  const std::string pool = testing::UniquePool("gaps");
  IdleListener idle(pool);
  registry.registerEventListener(pool, {"TICK_5"}, idle.listener);
  TickEvent first = NewTickEvent("TICK_5", 1);
  registry.EmitEvent(first);
  registry.EmitEvent(NewTickEvent("TICK_60", 1));  // nobody listens
  TickEvent third = NewTickEvent("TICK_5", 2);
  registry.EmitEvent(third);
  std::vector<std::string> got = idle.listener->PendingEvents();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(HeaderField(got[0], "serial"), std::to_string(first.GetSerial()));
  EXPECT_EQ(HeaderField(got[1], "serial"), std::to_string(third.GetSerial()));
  // The unheard TICK_60 still took a global serial, so the third event is two past the first,
  // while the pool serial is 2 because the pool counts only what it received.
  EXPECT_EQ(third.GetSerial(), first.GetSerial() + 2);
  EXPECT_EQ(HeaderField(got[1], "poolserial"), "2");
}

TEST(EventListenerManagerTest, LogsRegistrationAndDelivery) {
  LogLines logs;
  EventListenerManager registry;
  IdleListener idle("logged");
  registry.registerEventListener("logged", {"TICK"}, idle.listener);
  // TICK expands to three event names, and registration logs one line per name.
  EXPECT_EQ(logs.Matching({"level=info", "msg=\"register event listener\"", "eventListener=logged"}).size(), 3u);
  EXPECT_EQ(logs.Matching({"event=TICK_3600", "msg=\"register event listener\""}).size(), 1u);
  registry.EmitEvent(NewTickEvent("TICK_60", 5));
  EXPECT_EQ(logs.Matching({"level=info", "msg=\"process event\"", "event=TICK_60"}).size(), 1u);
  EXPECT_EQ(logs.Matching({"msg=\"receive event on listener\"", "event=TICK_60", "eventListener=logged"}).size(), 1u);
}

TEST(EventListenerManagerTest, TwoListenersEachGetTheEventWithTheirOwnPoolSerials) {
  LogLines logs;
  EventListenerManager registry;
  const std::string pool_a = testing::UniquePool("pool"), pool_b = testing::UniquePool("pool");
  IdleListener a(pool_a), b(pool_b);
  registry.registerEventListener(pool_a, {"REMOTE_COMMUNICATION"}, a.listener);
  registry.registerEventListener(pool_b, {"EVENT"}, b.listener);
  registry.EmitEvent(NewTickEvent("TICK_5", 1));  // only b
  registry.EmitEvent(NewRemoteCommunicationEvent("t", "x"));
  ASSERT_EQ(a.listener->PendingEvents().size(), 1u);
  ASSERT_EQ(b.listener->PendingEvents().size(), 2u);
  EXPECT_EQ(HeaderField(a.listener->PendingEvents()[0], "poolserial"), "1");
  EXPECT_EQ(HeaderField(b.listener->PendingEvents()[1], "poolserial"), "2");
  // The remote event is a single event with a single global serial, yet a numbers it 1 and b
  // numbers it 2, each pool counting its own deliveries.
  EXPECT_EQ(HeaderField(a.listener->PendingEvents()[0], "serial"),
            HeaderField(b.listener->PendingEvents()[1], "serial"));
}

TEST(EventListenerManagerTest, ReRegistrationReplacesTheNameAndNeverDuplicates) {
  LogLines logs;
  EventListenerManager registry;
  IdleListener first("rereg"), second("rereg");
  registry.registerEventListener("rereg", {"TICK_5"}, first.listener);
  registry.registerEventListener("rereg", {"TICK", "TICK_5"}, first.listener);
  registry.registerEventListener("rereg", {"TICK_5"}, second.listener);
  // The name resolves to the latest registration, yet the TICK_5 event still reaches first as well
  // as second, each once, although first was registered for it twice and through both TICK and
  // TICK_5.
  EXPECT_EQ(registry.NamedListener("rereg"), second.listener);
  registry.EmitEvent(NewTickEvent("TICK_5", 1));
  EXPECT_EQ(first.listener->PendingEvents().size(), 1u);
  EXPECT_EQ(second.listener->PendingEvents().size(), 1u);
}

TEST(EventListenerManagerTest, GoneAndEndedListenersReceiveNothing) {
  LogLines logs;
  EventListenerManager registry;
  auto gone = std::make_unique<IdleListener>("gone");
  IdleListener ended("ended");
  registry.registerEventListener("gone", {"TICK_5"}, gone->listener);
  registry.registerEventListener("ended", {"TICK_5"}, ended.listener);
  // After the holder is destroyed the name no longer resolves to a listener.
  gone.reset();
  close(ended.child_stdout_w);  // end of the child's output ends the task
  ended.child_stdout_w = open("/dev/null", O_RDONLY);
  // Waits until the task has ended, so the emit below finds it finished.
  ASSERT_TRUE(ended.listener->WaitEnded(std::chrono::seconds(10)));
  registry.EmitEvent(NewTickEvent("TICK_5", 1));
  EXPECT_TRUE(ended.listener->PendingEvents().empty());
  EXPECT_EQ(registry.NamedListener("gone"), nullptr);
  // Neither the destroyed nor the ended listener gets a process event line, and the ended one is
  // reported once as possibly exited.
  EXPECT_TRUE(logs.Matching({"msg=\"process event\""}).empty());
  EXPECT_EQ(logs.Matching({"level=warning", "the event listener may exit", "eventListener=ended"}).size(), 1u);
}

// Four threads released together by the latch emit 500 log events each while the main thread
// registers 20 more listeners; steady must get all 2000, and distinct pool serials show no serial
// was handed out twice.
TEST(EventListenerManagerTest, RegisteringWhileManyThreadsEmit) {
  LogLines logs;
  EventListenerManager registry;
  // Room for 100000 events, so none of the 2000 is dropped.
  IdleListener steady("steady", 100000);
  registry.registerEventListener("steady", {"PROCESS_LOG"}, steady.listener);
  constexpr int kThreads = 4, kEach = 500;
  std::latch go(1);
  std::vector<std::thread> emitters;
  for (int t = 0; t < kThreads; ++t) {
    emitters.emplace_back([&] {
      go.wait();
      for (int i = 0; i < kEach; ++i) registry.EmitEvent(CreateProcessLogStdoutEvent("p", "g", 1, "x"));
    });
  }
  std::vector<std::unique_ptr<IdleListener>> late;
  go.count_down();
  for (int i = 0; i < 20; ++i) {
    late.push_back(std::make_unique<IdleListener>("late" + std::to_string(i), 100000));
    registry.registerEventListener("late" + std::to_string(i), {"EVENT"}, late.back()->listener);
  }
  for (auto& th : emitters) th.join();
  std::vector<std::string> got = steady.listener->PendingEvents();
  EXPECT_EQ(got.size(), static_cast<size_t>(kThreads * kEach));
  std::set<std::string> pool_serials;
  for (const std::string& e : got) pool_serials.insert(HeaderField(e, "poolserial"));
  EXPECT_EQ(pool_serials.size(), got.size());
}

}  // namespace
}  // namespace orvane::events
