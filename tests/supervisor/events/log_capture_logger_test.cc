/*
 * Tests the capture logger, which passes every written byte to the logger it wraps while cutting
 * each block between the begin and end tags out of the stream and emitting it as a process
 * communication event. CaptureFixture joins a real file logger, a capture with a size limit and
 * program names "a" and "b", a private registry and an idle listener whose pending queue reveals
 * the emitted events. The cases cover tags split across writes, malformed tag orders, overflow
 * warnings, pid and type in the event, closing, and delivery to a real child through the registry
 * shared by the whole process.
 */
#include "supervisor/events/log_capture_logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "events_testutil.h"
#include "supervisor/logging/file_logger.h"
#include "supervisor/logging/null_logger.h"

namespace orvane::events {
namespace {

using testing::Body;
using testing::HeaderField;
using testing::IdleListener;
using testing::LogLines;

// The tags as strings so the case table can concatenate them with text.
const std::string B(kCaptureBeginTag);
const std::string E(kCaptureEndTag);

// A capture logger over a real file logger, with a listener that keeps the
// communication events it is handed.
class CaptureFixture {
 public:
  explicit CaptureFixture(int64_t limit, const std::string& type = "PROCESS_COMMUNICATION_STDOUT")
      : idle_("capture") {
    char tmpl[] = "/tmp/orvane-capture-XXXXXX";
    dir_ = mkdtemp(tmpl);
    // Subscribing to the class PROCESS_COMMUNICATION lets both the STDOUT and STDERR types reach
    // the listener.
    registry_.registerEventListener("capture", {"PROCESS_COMMUNICATION"}, idle_.listener);
    // The file logger gets a null emitter and locker, so the capture is the only source of events.
    file_ = logging::NewFileLogger(dir_ + "/out.log", 1 << 30, 1,
                                   std::make_shared<logging::NullLogEventEmitter>(),
                                   std::make_shared<logging::NullLocker>());
    logger_ = std::make_shared<LogCaptureLogger>(
        file_, std::make_unique<ProcCommEventCapture>(limit, type, "a", "b", &registry_));
  }
  ~CaptureFixture() { std::filesystem::remove_all(dir_); }

  LogCaptureLogger& logger() { return *logger_; }
  // The data of every event emitted so far.
  std::vector<std::string> Data() {
    std::vector<std::string> out;
    for (const std::string& e : idle_.listener->PendingEvents()) {
      std::string body = Body(e);
      out.push_back(body.substr(body.find('\n') + 1));
    }
    return out;
  }
  std::vector<std::string> Events() { return idle_.listener->PendingEvents(); }
  std::string FileText() { return file_->ReadLog(0, 0).value(); }

 private:
  std::string dir_;
  EventListenerManager registry_;
  IdleListener idle_;
  std::shared_ptr<logging::FileLogger> file_;
  std::shared_ptr<LogCaptureLogger> logger_;
};

// The rows show that tags split between writes are still found, an end tag before any begin tag is
// ignored, and a begin tag inside a block is kept as data. Once an open block passes the limit, it
// is dropped with one warning, and a later block is still captured. The labels separate data
// handled within one internal read, emitted whatever the limit (500 bytes against 10), from data
// longer than one read, which is held against the limit. The 500 bytes ahead of the begin tag
// count there too, and the 20000-byte block fails at 100 but passes at 30000.
TEST(LogCaptureTest, CutsTaggedBlocksOutOfTheStream) {
  struct Case {
    const char* label;
    int64_t limit;
    std::vector<std::string> writes;
    std::vector<std::string> want;
    bool overflow;
  };
  const std::string big(20000, 'z');
  const std::vector<Case> cases = {
      {"one block", 1000, {"abc" + B + "hello" + E + "def"}, {"hello"}, false},
      {"begin tag split", 1000, {"abc<!--XSUPER", "VISOR:BEGIN-->hello" + E + "def"}, {"hello"}, false},
      {"end tag split", 1000, {"abc" + B + "hel", "lo<!--XSUPERVISOR:", "END-->def"}, {"hello"}, false},
      {"split after long text", 1000, {std::string(100, 'x') + "<!--XSUPERVISOR:BE", "GIN-->hi" + E}, {"hi"}, false},
      {"two blocks in one write", 1000, {B + "one" + E + "mid" + B + "two" + E}, {"one", "two"}, false},
      {"empty block", 1000, {B + E}, {""}, false},
      {"end before begin", 1000, {E + "junk" + B + "x" + E}, {"x"}, false},
      {"second begin inside a block", 1000, {B + "a" + B + "b" + E}, {"a" + B + "b"}, false},
      {"overflow, then a good block", 100, {B + std::string(200, 'y'), B + "ok" + E}, {"ok"}, true},
      {"whole block in one read beats the limit", 10, {B + std::string(500, 'y') + E}, {std::string(500, 'y')}, false},
      {"long text before the begin tag", 100, {std::string(500, 'x') + B, "rest" + E}, {}, true},
      {"block longer than one read", 100, {B + big + E}, {}, true},
      {"block longer than one read, high limit", 30000, {B + big + E}, {big}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh LogLines per row keeps one row's warnings out of the next row's count.
    LogLines logs;
    CaptureFixture f(c.limit);
    std::string all;
    for (const std::string& w : c.writes) {
      // Every write reports its full length and no error, even when the capture discards content.
      logging::WriteResult r = f.logger().Write(w);
      EXPECT_TRUE(r.error.ok());
      EXPECT_EQ(r.n, w.size());
      all += w;
    }
    EXPECT_EQ(f.Data(), c.want);
    // Tags and captured text stay in the file; capturing never removes bytes from the wrapped
    // stream.
    EXPECT_EQ(f.FileText(), all) << "the wrapped logger gets every byte";
    // The overflow warning names the capture's program, and each overflowing row logs it exactly
    // once.
    auto warned = logs.Matching({"level=warning", "msg=\"The capture buffer is overflow, discard the content\"", "program=a"});
    EXPECT_EQ(warned.size(), c.overflow ? 1u : 0u);
  }
}

// Before SetPid the event carries pid -1, afterwards the pid set, and the eventname header is the
// type given to the capture.
TEST(LogCaptureTest, EventCarriesNamesTypeAndPid) {
  LogLines logs;
  CaptureFixture f(1000, "PROCESS_COMMUNICATION_STDERR");
  (void)f.logger().Write(B + "early" + E);
  f.logger().SetPid(7);
  (void)f.logger().Write(B + "hello" + E);
  std::vector<std::string> events = f.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(Body(events[0]), "processname:a groupname:b pid:-1\nearly");
  EXPECT_EQ(Body(events[1]), "processname:a groupname:b pid:7\nhello");
  EXPECT_EQ(HeaderField(events[1], "eventname"), "PROCESS_COMMUNICATION_STDERR");
}

// After Close the wrapped file logger refuses writes, yet the capture still emits the block;
// ReadLog still returns the earlier text, and ClearAllLogFile empties the file.
TEST(LogCaptureTest, CloseClosesOnlyTheWrappedLogger) {
  LogLines logs;
  CaptureFixture f(1000);
  (void)f.logger().Write("before\n");
  EXPECT_TRUE(f.logger().Close().ok());
  logging::WriteResult r = f.logger().Write(B + "after" + E);
  EXPECT_TRUE(r.error.failed()) << "the wrapped file logger is closed";
  EXPECT_EQ(f.Data(), std::vector<std::string>{"after"});
  EXPECT_EQ(f.logger().ReadLog(0, 0).value(), "before\n");
  EXPECT_TRUE(f.logger().ClearAllLogFile().ok());
  EXPECT_EQ(f.logger().ReadLog(0, 0).value(), "");
}

TEST(LogCaptureTest, TaggedOutputReachesAListenerChildThroughTheProcessWideRegistry) {
  LogLines logs;
  // A pool name never used before makes its pool serials start fresh however often the test runs.
  const std::string pool = testing::UniquePool("capture-e2e");
  testing::ListenerChild child("ok");
  std::shared_ptr<EventListener> listener = child.Listen(pool);
  // The logger built below has no registry argument, so the event reaches this child only through
  // the registry shared by the whole process.
  RegisterEventListener(pool, {"PROCESS_COMMUNICATION"}, listener);
  auto logger = NewLogCaptureLogger(
      logging::NewNullLogger(std::make_shared<logging::NullLogEventEmitter>()), 1000,
      "PROCESS_COMMUNICATION_STDOUT", "web", "g");
  logger->SetPid(4711);
  (void)logger->Write("noise " + B + "ping" + E + " more noise\n");
  // Waits for the log line that reports the send before letting go of the listener, so the child's
  // record is complete.
  ASSERT_TRUE(logs.WaitFor({"msg=\"succeed to send the event\"", "eventListener=" + pool}));
  listener.reset();
  child.Wait();
  auto got = child.Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(HeaderField(got[0].first, "eventname"), "PROCESS_COMMUNICATION_STDOUT");
  // Only the tagged text reaches the child; the noise around it stays in the stream.
  EXPECT_EQ(got[0].second, "processname:web groupname:g pid:4711\nping");
}

}  // namespace
}  // namespace orvane::events
