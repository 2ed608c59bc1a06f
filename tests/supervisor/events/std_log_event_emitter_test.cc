/*
 * Tests the emitter that turns log blocks into PROCESS_LOG events. The type string picks the event
 * name, the pid callback is read each time a block is emitted, and a file logger given the emitter
 * produces one event per write. A listener that never becomes ready, registered in a private
 * registry, holds each event in its pending queue for inspection.
 */
#include "supervisor/events/std_log_event_emitter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "events_testutil.h"
#include "supervisor/logging/file_logger.h"

namespace orvane::events {
namespace {

using testing::Body;
using testing::HeaderField;
using testing::IdleListener;
using testing::LogLines;

TEST(StdLogEventEmitterTest, TypeChoosesTheEventName) {
  struct Case {
    const char* type;
    const char* event;
  };
  // Only the exact lower-case "stdout" gives PROCESS_LOG_STDOUT; anything else, including "STDOUT"
  // and "", gives PROCESS_LOG_STDERR.
  for (const Case& c : {Case{"stdout", "PROCESS_LOG_STDOUT"}, Case{"stderr", "PROCESS_LOG_STDERR"},
                        Case{"STDOUT", "PROCESS_LOG_STDERR"}, Case{"", "PROCESS_LOG_STDERR"}}) {
    SCOPED_TRACE(c.type);
    LogLines logs;
    EventListenerManager registry;
    IdleListener idle("emitter");
    registry.registerEventListener("emitter", {"PROCESS_LOG"}, idle.listener);
    StdLogEventEmitter emitter(c.type, "a", "b", [] { return 7; }, &registry);
    emitter.emitLogEvent("x\ny\n");
    std::vector<std::string> got = idle.listener->PendingEvents();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(HeaderField(got[0], "eventname"), c.event);
    EXPECT_EQ(Body(got[0]), "processname:a groupname:b pid:7\nx\ny\n");
  }
}

// With no listener registered, two calls to nextEventSerial around the emit differ by 2, so the
// emit still built an event and took a serial.
TEST(StdLogEventEmitterTest, NobodyListeningStillUsesASerial) {
  EventListenerManager registry;
  std::atomic<int> pid_calls{0};
  StdLogEventEmitter emitter("stdout", "a", "b", [&] { return ++pid_calls; }, &registry);
  uint64_t before = nextEventSerial();
  emitter.emitLogEvent("block");
  EXPECT_EQ(nextEventSerial(), before + 2);
}

TEST(StdLogEventEmitterTest, FileLoggerWritesBecomeEventsWithTheCurrentPid) {
  LogLines logs;
  EventListenerManager registry;
  IdleListener idle("file-emitter");
  // Registers for the exact type PROCESS_LOG_STDOUT rather than the class.
  registry.registerEventListener("file-emitter", {"PROCESS_LOG_STDOUT"}, idle.listener);
  std::atomic<int> pid{100};
  auto emitter = std::make_shared<StdLogEventEmitter>("stdout", "web", "g", [&] { return pid.load(); }, &registry);
  char tmpl[] = "/tmp/orvane-emitter-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  auto file = logging::NewFileLogger(dir + "/out.log", 1 << 20, 1, emitter,
                                     std::make_shared<logging::NullLocker>());
  (void)file->Write("first\n");
  // The pid changes between writes, and each event shows the pid current at its own write.
  pid = 200;
  (void)file->Write("second\n");
  std::vector<std::string> got = idle.listener->PendingEvents();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(Body(got[0]), "processname:web groupname:g pid:100\nfirst\n");
  EXPECT_EQ(Body(got[1]), "processname:web groupname:g pid:200\nsecond\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane::events
