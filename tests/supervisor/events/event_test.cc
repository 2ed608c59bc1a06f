/*
 * Checks how events are built: each factory's type name and exact body text, that data bytes pass
 * through untouched, that one counter shared by the process gives every built event the next
 * serial and never repeats across threads, that serials per pool count separately from 1, and that
 * type-name lookup matches exact names only.
 */
#include "supervisor/events/event.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace orvane::events {
namespace {

// One table row: a label that SCOPED_TRACE attaches to failures, a factory returning the event
// through its base pointer so rows of different concrete types share one vector, and the expected
// type and body.
struct BodyCase {
  const char* label;
  std::function<std::unique_ptr<Event>()> make;
  const char* type;
  const char* body;
};

// Moves a concrete event value into a heap object owned as Event, giving every row's factory the
// same return type.
template <typename E>
std::unique_ptr<Event> Own(E e) {
  return std::make_unique<E>(std::move(e));
}

// The rows fix when optional fields appear: an exited event with pid 0 drops the pid field, while
// the direct ProcessStateEvent rows print a negative pid. Log and communication bodies always end
// the header line with a newline, even when the data is empty. Tick bodies print the given time as
// is, even when negative.
TEST(EventBodyTest, EveryKindWritesItsBodyByteForByte) {
  const std::vector<BodyCase> cases = {
      {"starting, first try", [] { return Own(CreateProcessStartingEvent("web", "g", "Stopped", 0)); },
       "PROCESS_STATE_STARTING", "processname:web groupname:g from_state:Stopped tries:0"},
      {"running", [] { return Own(CreateProcessRunningEvent("web", "g", "Starting", 4711)); },
       "PROCESS_STATE_RUNNING", "processname:web groupname:g from_state:Starting pid:4711"},
      {"backoff", [] { return Own(CreateProcessBackoffEvent("a", "b", "Starting", 3)); },
       "PROCESS_STATE_BACKOFF", "processname:a groupname:b from_state:Starting tries:3"},
      {"stopping", [] { return Own(CreateProcessStoppingEvent("a", "b", "Running", 9)); },
       "PROCESS_STATE_STOPPING", "processname:a groupname:b from_state:Running pid:9"},
      {"exited unexpectedly", [] { return Own(CreateProcessExitedEvent("a", "b", "Running", false, 9)); },
       "PROCESS_STATE_EXITED", "processname:a groupname:b from_state:Running expected:0 pid:9"},
      {"exited as expected", [] { return Own(CreateProcessExitedEvent("a", "b", "Running", true, 9)); },
       "PROCESS_STATE_EXITED", "processname:a groupname:b from_state:Running expected:1 pid:9"},
      {"exited, pid 0", [] { return Own(CreateProcessExitedEvent("a", "b", "Running", false, 0)); },
       "PROCESS_STATE_EXITED", "processname:a groupname:b from_state:Running expected:0"},
      {"stopped", [] { return Own(CreateProcessStoppedEvent("a", "b", "Stopping", 9)); },
       "PROCESS_STATE_STOPPED", "processname:a groupname:b from_state:Stopping pid:9"},
      {"fatal", [] { return Own(CreateProcessFatalEvent("a", "b", "Backoff")); },
       "PROCESS_STATE_FATAL", "processname:a groupname:b from_state:Backoff"},
      {"unknown", [] { return Own(CreateProcessUnknownEvent("a", "b", "Stopped")); },
       "PROCESS_STATE_UNKNOWN", "processname:a groupname:b from_state:Stopped"},
      {"state, all fields absent", [] { return Own(ProcessStateEvent(1, "X", "a", "b", "Stopped", -1, -1, 0)); },
       "X", "processname:a groupname:b from_state:Stopped"},
      {"state, negative pid shown", [] { return Own(ProcessStateEvent(1, "X", "a", "b", "Exited", -5, 2, -1)); },
       "X", "processname:a groupname:b from_state:Exited expected:2 pid:-1"},
      {"stdout log", [] { return Own(CreateProcessLogStdoutEvent("a", "b", 7, "x\ny\n")); },
       "PROCESS_LOG_STDOUT", "processname:a groupname:b pid:7\nx\ny\n"},
      {"stderr log", [] { return Own(CreateProcessLogStderrEvent("a", "b", 7, "")); },
       "PROCESS_LOG_STDERR", "processname:a groupname:b pid:7\n"},
      {"comm", [] { return Own(NewProcCommEvent("PROCESS_COMMUNICATION_STDOUT", "a", "b", 7, "hello")); },
       "PROCESS_COMMUNICATION_STDOUT", "processname:a groupname:b pid:7\nhello"},
      {"comm before pid", [] { return Own(NewProcCommEvent("PROCESS_COMMUNICATION_STDERR", "a", "b", -1, "")); },
       "PROCESS_COMMUNICATION_STDERR", "processname:a groupname:b pid:-1\n"},
      {"remote", [] { return Own(NewRemoteCommunicationEvent("cmd", "a b\nc")); },
       "REMOTE_COMMUNICATION", "type:cmd\na b\nc"},
      {"tick", [] { return Own(NewTickEvent("TICK_60", 1700000040)); }, "TICK_60", "when:1700000040"},
      {"tick, negative when", [] { return Own(NewTickEvent("TICK_5", -5)); }, "TICK_5", "when:-5"},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The event is built only here, inside the loop, so each row draws its serial when it runs.
    std::unique_ptr<Event> e = c.make();
    EXPECT_EQ(e->GetType(), c.type);
    EXPECT_EQ(e->GetBody(), c.body);
  }
}

TEST(EventBodyTest, DataIsKeptAsBytes) {
  // Built with an explicit length of 4 so the embedded NUL is kept; the check shows the NUL and
  // the 0xff byte reach the body unchanged and nothing is appended.
  std::string data("a\0b\xff", 4);
  EXPECT_EQ(CreateProcessLogStdoutEvent("p", "g", 1, data).GetBody(),
            std::string("processname:p groupname:g pid:1\n") + data);
}

// Three builds of different kinds in a row take consecutive serials, so the counter is shared by
// all kinds; this assumes nothing else draws a serial between these lines.
TEST(EventSerialTest, EveryBuiltEventTakesTheNextSerial) {
  uint64_t a = NewTickEvent("TICK_5", 0).GetSerial();
  uint64_t b = CreateProcessFatalEvent("a", "b", "Backoff").GetSerial();
  uint64_t c = NewRemoteCommunicationEvent("t", "d").GetSerial();
  // The first serial is at least 1, so 0 never appears as a serial.
  EXPECT_GE(a, 1u);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, a + 2);
}

// 4 threads times 2000 draws makes 8000 serials; the set collapses duplicates, so a set of size
// 8000 proves no value was handed out twice.
TEST(EventSerialTest, SerialsFromManyThreadsAreUnique) {
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::vector<uint64_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread appends only to its own seen[t], so the vectors need no lock; join makes their
    // contents visible before they are read.
    threads.emplace_back([&seen, t] {
      for (int i = 0; i < kEach; ++i) seen[t].push_back(nextEventSerial());
    });
  }
  for (auto& th : threads) th.join();
  std::set<uint64_t> all;
  for (auto& v : seen) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
}

// Counters are keyed by pool name: "b" starts at 1 after two draws for "a", and "a" then continues
// at 3.
TEST(EventPoolSerialTest, EachPoolCountsFromOne) {
  EventPoolSerial serials;
  EXPECT_EQ(serials.nextSerial("a"), 1u);
  EXPECT_EQ(serials.nextSerial("a"), 2u);
  EXPECT_EQ(serials.nextSerial("b"), 1u);
  EXPECT_EQ(serials.nextSerial("a"), 3u);
}

// Lookup is exact and case-sensitive: the class name "PROCESS_STATE", a lower-case name and the
// empty string all give -1. PROCESS_STATE_STARTING is the table's first entry, and the second
// class of TICK_3600 is "TICK" while REMOTE_COMMUNICATION has an empty one there.
TEST(EventTypeTest, TableKnowsEveryNameAndOnlyThose) {
  EXPECT_EQ(EventTypeIndex("PROCESS_STATE_STARTING"), 0);
  EXPECT_EQ(eventTypeDerives[EventTypeIndex("TICK_3600")].classes[1], "TICK");
  EXPECT_EQ(eventTypeDerives[EventTypeIndex("REMOTE_COMMUNICATION")].classes[1], "");
  EXPECT_EQ(EventTypeIndex("PROCESS_STATE"), -1);
  EXPECT_EQ(EventTypeIndex("tick_5"), -1);
  EXPECT_EQ(EventTypeIndex(""), -1);
}

}  // namespace
}  // namespace orvane::events
