/*
 * Tests the log writers. A composite fans each write out to its members in order, reports the
 * first member's result, sends reads and clears to the first member only, matches members by
 * pointer identity and answers like the null logger when empty. Null and stdout loggers report
 * full lengths and pass blocks to their emitter. A channel logger queues blocks into a bounded
 * BlockChannel whose full state holds writers back. A ChanReader adds itself to a composite and
 * must release a waiting writer and remove itself when destroyed.
 */
#include "supervisor/logging/composite_logger.h"

#include <gtest/gtest.h>

#include <thread>

#include "recording_testutil.h"
#include "rsyslog_testutil.h"
#include "supervisor/logging/chan_logger.h"
#include "supervisor/logging/file_logger.h"
#include "supervisor/logging/null_logger.h"

namespace orvane::logging {
namespace {

using testing::ReadFile;
using testing::RecordingEmitter;
using testing::TempDir;

class CompositeLoggerTest : public ::testing::Test {
 protected:
  std::shared_ptr<FileLogger> File(const std::string& name) {
    // A file logger in the test's temporary directory with no emitter and no locker.
    return NewFileLogger(dir_.File(name), 1 << 20, 1, nullptr, nullptr);
  }
  // A logger whose path lies in a missing directory, so its writes fail; whatever it prints to
  // stdout is captured and thrown away.
  std::shared_ptr<FileLogger> Broken() {
    ::testing::internal::CaptureStdout();
    auto logger = NewFileLogger(dir_.File("missing/x.log"), 1 << 20, 1, nullptr, nullptr);
    (void)::testing::internal::GetCapturedStdout();
    return logger;
  }

  TempDir dir_;
};

// With the broken logger first, the composite reports its failure and n of 0, yet the good second
// member still gets the block; a failing later member leaves the reported result clean.
TEST_F(CompositeLoggerTest, WriteReportsTheFirstLoggerAndFeedsTheRest) {
  auto good = File("good.log");
  CompositeLogger failing_first({Broken(), good});
  WriteResult r = failing_first.Write("block\n");
  EXPECT_TRUE(r.error.failed());
  EXPECT_EQ(r.n, 0u);
  EXPECT_EQ(ReadFile(dir_.File("good.log")), "block\n");

  CompositeLogger failing_second({File("first.log"), Broken()});
  r = failing_second.Write("other\n");
  EXPECT_TRUE(r.error.ok());
  EXPECT_EQ(r.n, 6u);
  EXPECT_EQ(ReadFile(dir_.File("first.log")), "other\n");
}

TEST_F(CompositeLoggerTest, ReadsAndClearsGoToTheFirstLoggerOnly) {
  CompositeLogger composite({File("a.log"), File("b.log")});
  ASSERT_TRUE(composite.Write("hello").error.ok());
  Result<std::string> text = composite.ReadLog(0, 0);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "hello");
  // Reading 2 bytes from offset 1 of "hello" gives "el", and the next offset is 1 + 2 = 3.
  TailRead tail = composite.ReadTailLog(1, 2);
  EXPECT_EQ(tail.text, "el");
  EXPECT_EQ(tail.next_offset, 3);
  // Both clears touch only a.log; b.log keeps every write, ending as "hellox".
  ASSERT_TRUE(composite.ClearAllLogFile().ok());
  EXPECT_EQ(ReadFile(dir_.File("a.log")), "");
  EXPECT_EQ(ReadFile(dir_.File("b.log")), "hello");
  ASSERT_TRUE(composite.Write("x").error.ok());
  ASSERT_TRUE(composite.ClearCurLogFile().ok());
  EXPECT_EQ(ReadFile(dir_.File("b.log")), "hellox");
}

TEST_F(CompositeLoggerTest, MembershipIsByIdentityAndKeepsOrder) {
  auto e1 = std::make_shared<RecordingEmitter>();
  auto e2 = std::make_shared<RecordingEmitter>();
  auto e3 = std::make_shared<RecordingEmitter>();
  std::shared_ptr<Logger> n1 = NewNullLogger(e1), n2 = NewNullLogger(e2), n3 = NewNullLogger(e3);
  CompositeLogger composite({n1, n2});
  composite.AddLogger(n3);
  // A new null logger on the same emitter is a different object, so it does not match and nothing
  // is removed.
  composite.RemoveLogger(NewNullLogger(e1));  // a look-alike is not the member
  EXPECT_EQ(composite.size(), 3u);
  composite.RemoveLogger(n2);
  EXPECT_EQ(composite.size(), 2u);
  ASSERT_TRUE(composite.Write("b").error.ok());
  EXPECT_EQ(e1->blocks().size(), 1u);
  EXPECT_TRUE(e2->blocks().empty());
  EXPECT_EQ(e3->blocks().size(), 1u);
  // Members keep their order, so removing n1 makes n3 first and it takes the next write alone.
  composite.RemoveLogger(n1);  // the first member now is n3
  ASSERT_TRUE(composite.Write("c").error.ok());
  EXPECT_EQ(e3->blocks(), (std::vector<std::string>{"b", "c"}));
}

TEST_F(CompositeLoggerTest, CloseClosesEveryMemberAndReportsTheFirst) {
  auto a = File("a.log");
  auto b = File("b.log");
  CompositeLogger composite({a, b});
  // Every member is closed, and closing again still reports success.
  EXPECT_TRUE(composite.Close().ok());
  EXPECT_TRUE(a->Write("x").error.failed());
  EXPECT_TRUE(b->Write("x").error.failed());
  EXPECT_TRUE(composite.Close().ok());
}

TEST_F(CompositeLoggerTest, EmptyCompositeAnswersAsTheNullLogger) {
  CompositeLogger composite({});
  // With no members the composite returns the null logger's answers: Fault 20 "NO_FILE", and "No
  // log" for ClearCurLogFile.
  EXPECT_EQ(composite.ReadLog(0, 0).error(), Error::Fault(20, "NO_FILE"));
  EXPECT_EQ(composite.ReadTailLog(0, 0).error, Error::Fault(20, "NO_FILE"));
  EXPECT_EQ(composite.ClearAllLogFile(), Error::Fault(20, "NO_FILE"));
  EXPECT_EQ(composite.ClearCurLogFile(), Error::Msg("No log"));
  EXPECT_TRUE(composite.Close().ok());
}

TEST(NullAndStdLoggerTest, NullAnswersAndEmitterSeesBlocks) {
  auto emitter = std::make_shared<RecordingEmitter>();
  NullLogger null_logger(emitter);
  WriteResult r = null_logger.Write("abc");
  EXPECT_EQ(r.n, 3u);
  EXPECT_TRUE(r.error.ok());
  EXPECT_EQ(emitter->blocks(), std::vector<std::string>{"abc"});
  EXPECT_EQ(null_logger.ReadLog(0, 0).error(), Error::Fault(20, "NO_FILE"));
  TailRead tail = null_logger.ReadTailLog(3, 4);
  EXPECT_EQ(tail.next_offset, 0);
  EXPECT_EQ(tail.error, Error::Fault(20, "NO_FILE"));
  EXPECT_EQ(null_logger.ClearAllLogFile(), Error::Fault(20, "NO_FILE"));
  EXPECT_EQ(null_logger.ClearCurLogFile(), Error::Msg("No log"));
  EXPECT_TRUE(null_logger.Close().ok());

  ::testing::internal::CaptureStdout();
  auto std_logger = NewStdoutLogger(emitter);
  r = std_logger->Write("to stdout\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "to stdout\n");
  EXPECT_EQ(r.n, 10u);
  EXPECT_EQ(emitter->blocks().back(), "to stdout\n");
  EXPECT_EQ(std_logger->ReadLog(0, 0).error(), Error::Fault(20, "NO_FILE"));
}

// After Close, writes still report their full length but are dropped; Take yields the queued
// blocks in order, then false, and a timed Take reports kClosed.
TEST(ChanLoggerTest, ReaderGetsQueuedBlocksThenTheEnd) {
  auto channel = std::make_shared<BlockChannel>(100);
  auto chan = NewChanLogger(channel);
  ASSERT_EQ(chan->Write("one").n, 3u);
  ASSERT_EQ(chan->Write("two").n, 3u);
  EXPECT_TRUE(chan->Close().ok());
  EXPECT_TRUE(chan->Close().ok());
  EXPECT_EQ(chan->Write("late").n, 4u);  // dropped, not queued
  std::string block;
  ASSERT_TRUE(channel->Take(&block));
  EXPECT_EQ(block, "one");
  ASSERT_TRUE(channel->Take(&block));
  EXPECT_EQ(block, "two");
  EXPECT_FALSE(channel->Take(&block));
  EXPECT_EQ(channel->Take(&block, std::chrono::milliseconds(0)), BlockChannel::TakeStatus::kClosed);
  EXPECT_EQ(chan->ReadLog(0, 0).error(), Error::Fault(20, "NO_FILE"));
  EXPECT_EQ(chan->ReadTailLog(0, 0).error, Error::Fault(20, "NO_FILE"));
  EXPECT_EQ(chan->ClearAllLogFile(), Error::Fault(20, "NO_FILE"));
  EXPECT_EQ(chan->ClearCurLogFile(), Error::Msg("No log"));
}

TEST(ChanLoggerTest, FullChannelHoldsTheWriteUntilTheReaderTakesOne) {
  auto channel = std::make_shared<BlockChannel>(100);
  auto composite = NewCompositeLogger({NewNullLogger(nullptr)});
  composite->AddLogger(NewChanLogger(channel));
  // Capacity 100: a hundred writes fill the channel, so the 101st write blocks in its thread until
  // Take frees a slot; the size back at 100 after join shows the late block was queued.
  for (int i = 0; i < 100; i++) ASSERT_TRUE(composite->Write("b").error.ok());
  EXPECT_EQ(channel->size(), 100u);
  std::thread writer([&] { (void)composite->Write("101st"); });
  std::string block;
  ASSERT_TRUE(channel->Take(&block));
  writer.join();
  EXPECT_EQ(channel->size(), 100u);
}

// A reader that has gone must release a writer that waits on its full
// channel while holding the composite's lock, and then leave the composite.
TEST(ChanLoggerTest, DepartingReaderReleasesAWaitingWriter) {
  auto composite = NewCompositeLogger({NewNullLogger(nullptr)});
  // The reader's channel holds a single block and the reader adds its logger, making two members;
  // the next write fills the channel.
  auto reader = std::make_unique<ChanReader>(composite, 1);
  EXPECT_EQ(composite->size(), 2u);
  ASSERT_TRUE(composite->Write("fills").error.ok());
  std::thread writer([&] { (void)composite->Write("waits"); });
  reader.reset();
  writer.join();
  // After the reader goes, the composite is back to its one null logger and writes no longer wait.
  EXPECT_EQ(composite->size(), 1u);
  EXPECT_TRUE(composite->Write("free").error.ok());
}

TEST(ChanLoggerTest, TakeWithALimitReportsTimeoutThenBlocks) {
  auto composite = NewCompositeLogger({NewNullLogger(nullptr)});
  ChanReader reader(composite, 100);
  std::string block;
  // A timed Take reports kTimeout when nothing arrives and kBlock, filling the string, once a
  // write has been queued.
  EXPECT_EQ(reader.Take(&block, std::chrono::milliseconds(1)), BlockChannel::TakeStatus::kTimeout);
  ASSERT_TRUE(composite->Write("live").error.ok());
  EXPECT_EQ(reader.Take(&block, std::chrono::milliseconds(1)), BlockChannel::TakeStatus::kBlock);
  EXPECT_EQ(block, "live");
}

}  // namespace
}  // namespace orvane::logging
