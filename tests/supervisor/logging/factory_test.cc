/*
 * Tests how a comma-separated log-file value is cut into pieces and how each piece chooses a
 * logger kind. It then checks that the composite built by NewLogger passes the locker, emitter,
 * size threshold and backup count on to the file logger. The fixture moves the process into a
 * fresh temporary directory, so relative pieces such as "a.log" are created there. It also points
 * the local syslog look-up at a path that is never created. TearDown puts back the default socket
 * paths and the old working directory.
 */
#include "supervisor/logging/factory.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <typeinfo>

#include "recording_testutil.h"
#include "rsyslog_testutil.h"
#include "supervisor/logging/file_logger.h"
#include "supervisor/logging/null_logger.h"
#include "supervisor/logging/syslog_logger.h"

namespace orvane::logging {
namespace {

using testing::CountingLocker;
using testing::ReadFile;
using testing::RecordingEmitter;
using testing::TempDir;

// Each piece has its spaces, tabs and newlines trimmed at both ends, but inner blanks stay, as in
// "b c". An empty value still gives one empty piece. Doubled and trailing commas give empty
// pieces, and "@" is not a separator.
TEST(SplitLogFileTest, CutsAtCommasAndTrims) {
  struct Case {
    std::string value;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"", {""}},
      {"a.log", {"a.log"}},
      {"a.log, /dev/stdout", {"a.log", "/dev/stdout"}},
      {" \ta.log ,\n b c ", {"a.log", "b c"}},
      {"a,,b,", {"a", "", "b", ""}},
      {"syslog @ tcp:h:601", {"syslog @ tcp:h:601"}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitLogFile(c.value), c.pieces) << c.value;
}

// Runs in a directory of its own: file pieces are relative to the working
// directory.
class FactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // getcwd with a null buffer allocates the string, which TearDown frees after changing back.
    old_cwd_ = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    // This file is never created inside the temporary directory, so the local syslog look-up finds
    // no socket.
    testing_paths_ = {dir_.File("no-syslog-here")};
    TEST_SetLocalSyslogPaths(testing_paths_);
  }
  void TearDown() override {
    TEST_SetLocalSyslogPaths({"/dev/log", "/var/run/syslog", "/var/run/log"});
    EXPECT_EQ(::chdir(old_cwd_), 0);
    ::free(old_cwd_);
  }

  TempDir dir_;
  char* old_cwd_ = nullptr;
  std::vector<std::string> testing_paths_;
};

// Only the exact names "/dev/stdout" and "/dev/stderr" give a StdLogger, so "/dev/stdout2" is a
// file. "syslog" alone, or followed by one "@" and an address with optional blanks around it,
// gives a SysLogger. Two "@" or a longer word such as "syslogx" fall back to a file.
TEST_F(FactoryTest, ChoosesTheLoggerByPiece) {
  // A free loopback UDP port gives the remote piece a concrete address. Nothing listens there, and
  // the kind is still SysLogger.
  int udp = testing::FreePort(SOCK_DGRAM);
  struct Case {
    std::string piece;
    const std::type_info& kind;
  };
  const Case cases[] = {
      {"/dev/stdout", typeid(StdLogger)},
      {"/dev/stderr", typeid(StdLogger)},
      {"/dev/null", typeid(NullLogger)},
      {"", typeid(NullLogger)},
      {"syslog", typeid(SysLogger)},
      {"syslog @ 127.0.0.1:" + std::to_string(udp), typeid(SysLogger)},
      {"syslog@udp:127.0.0.1", typeid(SysLogger)},
      {"syslog.txt", typeid(FileLogger)},
      {"syslog@a@b", typeid(FileLogger)},
      {"syslogx@127.0.0.1", typeid(FileLogger)},
      {"AUTO", typeid(FileLogger)},
      {"/dev/stdout2", typeid(FileLogger)},
  };
  for (const Case& c : cases) {
    // A null locker and a null emitter are accepted for every piece kind.
    std::shared_ptr<Logger> logger = createLogger("web", c.piece, nullptr, 1024, 1, nullptr);
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(typeid(*logger), c.kind) << '"' << c.piece << '"';
  }
  // File pieces create their file in the working directory when built, even one named "AUTO".
  EXPECT_TRUE(testing::FileExists(dir_.File("AUTO")));
  EXPECT_TRUE(testing::FileExists(dir_.File("syslog.txt")));
}

TEST_F(FactoryTest, FileThenStdoutGivesLockerAndEmitterToTheFileOnly) {
  auto locker = std::make_shared<CountingLocker>();
  auto emitter = std::make_shared<RecordingEmitter>();
  // The file comes first and stdout second. The emitter records one block, not one per target, and
  // the locker serves the file's reads and writes.
  std::shared_ptr<CompositeLogger> logger = NewLogger("web", "a.log, /dev/stdout", locker, 100, 1, emitter);
  ASSERT_EQ(logger->size(), 2u);
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(logger->Write("line\n").error.ok());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "line\n");
  EXPECT_EQ(emitter->blocks(), std::vector<std::string>{"line\n"});  // one event per block
  EXPECT_EQ(ReadFile(dir_.File("a.log")), "line\n");
  // The lock count is taken after the write so the read below can be checked to lock exactly once
  // more.
  int locks = locker->locks();
  EXPECT_GE(locks, 1);
  Result<std::string> text = logger->ReadLog(0, 0);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "line\n");
  EXPECT_EQ(locker->locks(), locks + 1);
  // Clearing all files through the composite leaves a.log present but empty.
  EXPECT_TRUE(logger->ClearAllLogFile().ok());
  EXPECT_EQ(ReadFile(dir_.File("a.log")), "");
}

// An empty value yields one NullLogger. It refuses reads with fault 20 and clears with "No log",
// yet it accepts a write of all 5 bytes and still reports the block to the emitter.
TEST_F(FactoryTest, EmptyValueGivesOneNullLogger) {
  auto emitter = std::make_shared<RecordingEmitter>();
  auto logger = NewLogger("web", "", std::make_shared<NullLocker>(), 100, 1, emitter);
  ASSERT_EQ(logger->size(), 1u);
  EXPECT_EQ(logger->ReadLog(0, 0).error(), Error::Fault(20, "NO_FILE"));
  EXPECT_EQ(logger->ClearCurLogFile(), Error::Msg("No log"));
  WriteResult r = logger->Write("taken");
  EXPECT_TRUE(r.error.ok());
  EXPECT_EQ(r.n, 5u);
  EXPECT_EQ(emitter->blocks(), std::vector<std::string>{"taken"});
}

// Threshold 10 with 2 backups. Each 10-byte write reaches the threshold and rotates, so three
// writes would make a third backup if the count were not passed through; only .1 and .2 remain.
TEST_F(FactoryTest, ThresholdAndBackupsReachTheFileLogger) {
  auto logger = NewLogger("web", "r.log", nullptr, 10, 2, nullptr);
  ASSERT_TRUE(logger->Write("0123456789").error.ok());
  ASSERT_TRUE(logger->Write("0123456789").error.ok());
  ASSERT_TRUE(logger->Write("0123456789").error.ok());
  EXPECT_TRUE(testing::FileExists(dir_.File("r.log.2")));
  EXPECT_FALSE(testing::FileExists(dir_.File("r.log.3")));
}

}  // namespace
}  // namespace orvane::logging
