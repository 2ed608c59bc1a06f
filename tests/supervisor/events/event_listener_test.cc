/*
 * Checks EventListener on its own: how an event is encoded as a header line plus body, how its
 * bounded queue drops events, and how it talks to a child process. ListenerChild runs a scripted
 * child whose answers drive the protocol, and the tests compare the frames the child received, as
 * header and body pairs, with the warnings captured by LogLines. WaitEnded reports when the
 * listener's task has stopped; after that, events still queue but are no longer sent.
 */
#include "supervisor/events/event_listener.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "events_testutil.h"

namespace orvane::events {
namespace {

using testing::Body;
using testing::HeaderField;
using testing::IdleListener;
using testing::ListenerChild;
using testing::LogLines;

// Builds the key=value form in which log lines carry a field.
std::string Field(const std::string& key, const std::string& pool) { return key + "=" + pool; }

TEST(EventListenerEncodingTest, HeaderLineThenBody) {
  const std::string pool = testing::UniquePool("listener");
  IdleListener idle(pool);
  // Nine serials are drawn for the pool first, so encoding the event takes poolserial 10.
  for (int i = 0; i < 9; ++i) eventPoolSerial().nextSerial(pool);
  ProcessStateEvent e(21, "PROCESS_STATE_RUNNING", "web-server", "web-group", "Starting", -1, -1, 4711);
  // The body is 22 bytes of processname, 19 of groupname, 19 of from_state and 8 of pid, plus
  // three spaces: 71, which the len field repeats.
  ASSERT_EQ(e.GetBody().size(), 71u);
  EXPECT_EQ(idle.listener->encodeEvent(e),
            "ver:3.0 server:supervisor serial:21 pool:" + pool + " poolserial:10 "
            "eventname:PROCESS_STATE_RUNNING len:71\n"
            "processname:web-server groupname:web-group from_state:Starting pid:4711");
}

TEST(EventListenerQueueTest, HoldsAtMostBufferSizePlusOneAndDropsTheNewest) {
  struct Case {
    int bufferSize;
    int emitted;
    size_t queued;
  };
  // The queue holds bufferSize + 1 events: 0 keeps 1 of 2, 3 keeps 4 of 6, and -1 keeps none, and
  // every dropped event logs one error.
  for (const Case& c : {Case{0, 2, 1}, Case{3, 6, 4}, Case{-1, 1, 0}}) {
    SCOPED_TRACE(c.bufferSize);
    LogLines logs;
    // The pool name differs per case, so each case's error lines are counted under their own
    // listener name.
    std::string pool = "queue" + std::to_string(c.bufferSize + 1);
    IdleListener idle(pool, c.bufferSize);
    for (int i = 0; i < c.emitted; ++i) idle.listener->HandleEvent(NewTickEvent("TICK_5", i));
    std::vector<std::string> q = idle.listener->PendingEvents();
    ASSERT_EQ(q.size(), c.queued);
    if (!q.empty()) {
      // The newest events are the ones dropped, so the oldest, when:0, is still at the front.
      EXPECT_EQ(Body(q.front()), "when:0");
    }
    EXPECT_EQ(logs.Matching({"level=error", "msg=\"events reaches the bufferSize, discard the events\"",
                             Field("eventListener", pool)})
                  .size(),
              c.emitted - c.queued);
  }
}

TEST(EventListenerProtocolTest, ReadyChildGetsEveryEventInOrder) {
  LogLines logs;
  const std::string pool = testing::UniquePool("proto-ok");
  ListenerChild child("ok");
  auto l = child.Listen(pool);
  l->HandleEvent(CreateProcessRunningEvent("a", "b", "Starting", 7));
  l->HandleEvent(NewRemoteCommunicationEvent("t", "line1\nline2"));
  l->HandleEvent(NewTickEvent("TICK_5", 10));
  ASSERT_TRUE(logs.WaitFor({"level=info", "msg=\"succeed to send the event\"", Field("eventListener", pool)}, 3));
  EXPECT_TRUE(l->PendingEvents().empty());
  // Dropping the listener closes the child's input, letting it exit so Received can be read.
  l.reset();
  child.Wait();
  auto got = child.Received();
  ASSERT_EQ(got.size(), 3u);
  // A remote communication body is type:t, a newline, then the data with its own newline kept.
  EXPECT_EQ(got[1].second, "type:t\nline1\nline2");
  EXPECT_EQ(HeaderField(got[2].first, "poolserial"), "3");
  EXPECT_EQ(HeaderField(got[2].first, "eventname"), "TICK_5");
  EXPECT_TRUE(logs.Matching({"level=warning", Field("eventListener", pool)}).empty());
}

// Each failure keeps the first event at the head: the child receives it three times, the second
// event is never sent, and after the third failure the task ends with both events pending.
TEST(EventListenerProtocolTest, FailedEventIsSentAgainAfterEachReadyAndBlocksLaterOnes) {
  LogLines logs;
  ListenerChild child("fail", "3");
  auto l = child.Listen("proto-fail");
  l->HandleEvent(NewTickEvent("TICK_5", 1));
  l->HandleEvent(NewTickEvent("TICK_5", 2));
  ASSERT_TRUE(l->WaitEnded(std::chrono::seconds(10)));
  EXPECT_EQ(logs.Matching({"level=warning", "msg=\"fail to send the event\"", "eventListener=proto-fail"}).size(), 3u);
  EXPECT_EQ(logs.Matching({"level=warning", "the event listener may exit", "eventListener=proto-fail"}).size(), 1u);
  EXPECT_EQ(l->PendingEvents().size(), 2u);
  auto got = child.Received();
  ASSERT_EQ(got.size(), 3u);
  for (const auto& frame : got) EXPECT_EQ(frame, got[0]);
  EXPECT_EQ(got[0].second, "when:1");
}

TEST(EventListenerProtocolTest, UnknownPayloadSendsTheSameEventAtOnce) {
  struct Case {
    std::string answer;
    std::string logged;
  };
  // Any payload other than a bare OK is unknown, including a trailing newline, lowercase ok or an
  // empty payload; a long payload is logged cut to 4096 bytes.
  const std::vector<Case> cases = {
      {"RESULT 3\\nOK\\n", "result=\"OK\\n\""},
      {"RESULT 2\\nok", "result=ok"},
      {"RESULT 0\\n", "result=\n"},
      {"RESULT 5000\\n" + std::string(5000, 'x'), "result=" + std::string(4096, 'x') + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.substr(0, 20));
    LogLines logs;
    ListenerChild child("unknown", c.answer);
    auto l = child.Listen("proto-unknown");
    l->HandleEvent(NewTickEvent("TICK_5", 1));
    l->HandleEvent(NewTickEvent("TICK_5", 2));
    // Two successes are awaited: the repeat of the first event, sent at once after the warning,
    // and then the second event.
    ASSERT_TRUE(logs.WaitFor({"msg=\"succeed to send the event\"", "eventListener=proto-unknown"}, 2));
    auto warnings = logs.Matching({"level=warning", "eventListener=proto-unknown"});
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("msg=\"unknown result from listener\""), std::string::npos);
    EXPECT_NE(warnings[0].find(c.logged), std::string::npos) << warnings[0].substr(0, 200);
    l.reset();
    child.Wait();
    auto got = child.Received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(got[2].second, "when:2");
  }
}

// Result lines that do not parse log one warning carrying the parse error, and the event is sent
// again after the next READY; spaces, tabs and a carriage return around a good RESULT line are
// accepted.
TEST(EventListenerProtocolTest, BadResultLineSendsTheEventAgainAfterReady) {
  struct Case {
    std::string answer;
    std::string error;  // empty: the answer is a good OK
  };
  const std::vector<Case> cases = {
      {"garbage\\n", "Fail to read the result"},
      {"RESULT\\n", "Fail to read the result"},
      {"OK\\n", "Fail to read the result"},
      {"RESULT 1 2\\n", "Fail to read the result"},
      {"RESULT -1\\n", "Fail to read the result because the result bytes is less than 0"},
      {"RESULT abc\\n", "strconv.Atoi: parsing \\\"abc\\\": invalid syntax"},
      {"RESULT 99999999999999999999\\n", "value out of range"},
      {"RESULT 2\\nOK\\n", ""},
      {"  RESULT \\t 2 \\r\\nOK", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    LogLines logs;
    ListenerChild child("bad", c.answer);
    auto l = child.Listen("proto-bad");
    l->HandleEvent(NewTickEvent("TICK_5", 1));
    l->HandleEvent(NewTickEvent("TICK_5", 2));
    ASSERT_TRUE(logs.WaitFor({"msg=\"succeed to send the event\"", "eventListener=proto-bad"}, 2));
    auto warnings = logs.Matching({"level=warning", "eventListener=proto-bad"});
    l.reset();
    child.Wait();
    auto got = child.Received();
    // A good answer gives no warning and no resend, so the child sees just the two events.
    if (c.error.empty()) {
      EXPECT_TRUE(warnings.empty());
      ASSERT_EQ(got.size(), 2u);
      EXPECT_EQ(got[1].second, "when:2");
      continue;
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("msg=\"fail to read result\""), std::string::npos);
    EXPECT_NE(warnings[0].find(c.error), std::string::npos) << warnings[0];
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], got[1]);
  }
}

TEST(EventListenerProtocolTest, PipesClosedMidFrameEndTheTask) {
  // Each answer stops before the declared bytes or before the header line is complete, so the read
  // fails and the task ends with the event still queued.
  for (const std::string answer : {"RESULT 10\\nOK", "RESULT 2\\n", "RESU", "RESULT 1000000000000\\nOK"}) {
    SCOPED_TRACE(answer);
    LogLines logs;
    ListenerChild child("cut", answer);
    auto l = child.Listen("proto-cut");
    l->HandleEvent(NewTickEvent("TICK_5", 1));
    ASSERT_TRUE(l->WaitEnded(std::chrono::seconds(10)));
    auto warnings = logs.Matching({"level=warning", "eventListener=proto-cut"});
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("msg=\"fail to read result\""), std::string::npos);
    EXPECT_NE(warnings[1].find("the event listener may exit"), std::string::npos);
    EXPECT_EQ(l->PendingEvents().size(), 1u);
    l->HandleEvent(NewTickEvent("TICK_5", 2));  // an ended listener still queues
    EXPECT_EQ(l->PendingEvents().size(), 2u);
  }
}

TEST(EventListenerProtocolTest, ChildThatClosedItsInputFailsTheSend) {
  LogLines logs;
  ListenerChild child("deaf");
  auto l = child.Listen("proto-deaf");
  l->HandleEvent(NewTickEvent("TICK_5", 1));
  ASSERT_TRUE(l->WaitEnded(std::chrono::seconds(10)));
  auto warnings = logs.Matching({"level=warning", "eventListener=proto-deaf"});
  ASSERT_EQ(warnings.size(), 2u);
  // The write into the closed pipe fails with Broken pipe, and the task then ends with the second
  // warning.
  EXPECT_NE(warnings[0].find("msg=\"fail to send event\""), std::string::npos);
  EXPECT_NE(warnings[0].find("Broken pipe"), std::string::npos);
}

TEST(EventListenerProtocolTest, CrLfReadyIsNotReady) {
  LogLines logs;
  ListenerChild child("crlf");
  auto l = child.Listen("proto-crlf");
  // A READY line ending in CR LF is not accepted, so the task ends without sending anything.
  l->HandleEvent(NewTickEvent("TICK_5", 1));
  ASSERT_TRUE(l->WaitEnded(std::chrono::seconds(10)));
  EXPECT_EQ(logs.Matching({"level=warning", "the event listener may exit", "eventListener=proto-crlf"}).size(), 1u);
  l.reset();  // closes the child's input
  child.Wait();
  EXPECT_TRUE(child.Received().empty());
}

TEST(EventListenerProtocolTest, QueuedWhileNotReadyThenDeliveredWithPoolSerialGap) {
  LogLines logs;
  const std::string pool = testing::UniquePool("proto-gated");
  ListenerChild child("gated");
  auto l = child.Listen(pool, 3);
  // With bufferSize 3 the queue keeps four of the six events and drops the last two.
  for (int i = 0; i < 6; ++i) l->HandleEvent(NewTickEvent("TICK_5", i));
  EXPECT_EQ(logs.Matching({"events reaches the bufferSize", Field("eventListener", pool)}).size(), 2u);
  child.OpenGate();
  ASSERT_TRUE(logs.WaitFor({"msg=\"succeed to send the event\"", Field("eventListener", pool)}, 4));
  l->HandleEvent(NewTickEvent("TICK_5", 99));
  ASSERT_TRUE(logs.WaitFor({"msg=\"succeed to send the event\"", Field("eventListener", pool)}, 5));
  l.reset();
  child.Wait();
  std::vector<std::string> serials;
  for (const auto& frame : child.Received()) serials.push_back(HeaderField(frame.first, "poolserial"));
  // The dropped events still used pool serials 5 and 6, so the event sent after the gate opens
  // carries 7.
  EXPECT_EQ(serials, (std::vector<std::string>{"1", "2", "3", "4", "7"}));
}

TEST(EventListenerProtocolTest, StuckChildNeverBlocksEmittersNorTheOwner) {
  LogLines logs;
  ListenerChild child("stuck");
  // The ready line is logged at debug level, so debug is on only until the task reports it is
  // ready.
  applog::SetLevel(applog::Level::kDebug);
  auto l = child.Listen("proto-stuck", 5);
  l->HandleEvent(CreateProcessLogStdoutEvent("a", "b", 1, std::string(1 << 20, 'x')));
  // Once ready, the task writes the 1 MiB event into a pipe nobody reads.
  ASSERT_TRUE(logs.WaitFor({"msg=\"the event listener is ready\"", "eventListener=proto-stuck"}));
  applog::SetLevel(applog::Level::kInfo);
  for (int i = 0; i < 50; ++i) l->HandleEvent(NewTickEvent("TICK_5", i));
  // HandleEvent returns even while the task is stuck writing, and the queue stays at bufferSize +
  // 1, six, dropping the rest of the 50.
  EXPECT_EQ(l->PendingEvents().size(), 6u);
  l.reset();  // ends the task although its write is stuck
  EXPECT_TRUE(logs.Matching({"level=warning", "eventListener=proto-stuck"}).empty());
}

}  // namespace
}  // namespace orvane::events
