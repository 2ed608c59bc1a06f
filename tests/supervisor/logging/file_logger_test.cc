/*
 * Exercises the file logger: windowed reads and tail reads on a fixed 50-byte file, and rotation
 * into numbered backups. It also covers the effect of clears, a closed handle or a missing file on
 * later calls, and a writer thread racing clears and reads. The fixture builds each logger on
 * app.log in a fresh temporary directory, with a recording emitter and a NullLocker. Tests that
 * need another backup count, or no emitter, build their own logger in a separate TempDir.
 * RunRotation drives a table of writes and checks the sizes of the current file and of backups one
 * to three after each write.
 */
#include "supervisor/logging/file_logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>

#include "recording_testutil.h"
#include "rsyslog_testutil.h"

namespace orvane::logging {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::RecordingEmitter;
using testing::TempDir;
using testing::WriteFile;

// Fifty distinct letters, so each expected window shows exactly which offsets were read.
const std::string kFifty = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX";

class FileLoggerTest : public ::testing::Test {
 protected:
  std::shared_ptr<FileLogger> Open(int64_t max_size, int backups) {
    return NewFileLogger(path_, max_size, backups, emitter_, std::make_shared<NullLocker>());
  }
  // BackupFileName gives the name of backup n of the given path, as used for .1, .2 and .3 below.
  std::string Backup(int n) const { return BackupFileName(path_, n); }

  TempDir dir_;
  std::string path_ = dir_.File("app.log");
  std::shared_ptr<RecordingEmitter> emitter_ = std::make_shared<RecordingEmitter>();
};

struct ReadCase {
  int64_t offset;
  int64_t length;
  std::string want;  // the text, or "fault:<code>"
};

TEST_F(FileLoggerTest, ReadLogWindowsOnFiftyByteFile) {
  ASSERT_EQ(kFifty.size(), 50u);
  WriteFile(path_, kFifty);
  auto logger = Open(1 << 20, 1);
  // A negative offset with length 0 counts back from the end and is clamped at the start: -10
  // gives the last ten letters, -100 the whole file. A negative offset with a non-zero length, or
  // a negative length, is fault 3. An offset at or past the end gives "", length 0 means up to the
  // end, and a length past the end is cut there.
  const ReadCase cases[] = {
      {-100, 0, kFifty},           {-10, 0, kFifty.substr(40)}, {-10, 5, "fault:3"},
      {10, -1, "fault:3"},         {60, 0, ""},                 {50, 0, ""},
      {40, 100, kFifty.substr(40)}, {0, 0, kFifty},             {10, 5, kFifty.substr(10, 5)},
      {49, 0, "X"},                {50, 1, ""},                 {-50, 0, kFifty},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ReadLog(" << c.offset << ", " << c.length << ")");
    Result<std::string> got = logger->ReadLog(c.offset, c.length);
    if (c.want == "fault:3") {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), Error::Fault(3, "BAD_ARGUMENTS"));
    } else {
      ASSERT_TRUE(got.ok()) << got.error().String();
      EXPECT_EQ(*got, c.want);
    }
  }
}

struct TailCase {
  int64_t offset;
  int64_t length;
  std::string text;
  int64_t next;
  bool overflow;
  std::string error;
};

// Text runs from the offset for at most the given length, and next_offset is the offset plus the
// bytes read: 45 and 100 give "TUVWX" and 50. An offset at or past the size gives overflow with
// next_offset at the size, 50. Negative arguments give plain messages, never faults, and length 0
// reads nothing and keeps the offset.
TEST_F(FileLoggerTest, ReadTailLogOnFiftyByteFile) {
  WriteFile(path_, kFifty);
  auto logger = Open(1 << 20, 1);
  const TailCase cases[] = {
      {40, 5, "OPQRS", 45, false, ""},
      {50, 10, "", 50, true, ""},
      {60, 10, "", 50, true, ""},
      {-1, 5, "", -1, false, "offset should not be less than 0"},
      {5, -1, "", 5, false, "length should be not be less than 0"},
      {10, 0, "", 10, false, ""},
      {45, 100, "TUVWX", 50, false, ""},
  };
  for (const TailCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ReadTailLog(" << c.offset << ", " << c.length << ")");
    TailRead got = logger->ReadTailLog(c.offset, c.length);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.next_offset, c.next);
    EXPECT_EQ(got.overflow, c.overflow);
    EXPECT_EQ(got.error.ok() ? "" : got.error.message(), c.error);
    EXPECT_FALSE(got.error.is_fault());
  }
}

TEST_F(FileLoggerTest, ReadsOfAMissingFileFail) {
  auto logger = Open(1 << 20, 1);
  // The file is removed after the logger has already opened it.
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  Result<std::string> read = logger->ReadLog(0, 0);
  ASSERT_FALSE(read.ok());
  // A failed read is fault 30 "FAILED". The tail read instead reports a failed error with offset 0
  // and no overflow.
  EXPECT_EQ(read.error(), Error::Fault(30, "FAILED"));
  TailRead tail = logger->ReadTailLog(5, 5);
  EXPECT_TRUE(tail.error.failed());
  EXPECT_EQ(tail.next_offset, 0);
  EXPECT_FALSE(tail.overflow);
}

// Sizes of the current file and backups 1..3 after each step (-1: missing).
struct RotationStep {
  size_t write;
  int64_t current, b1, b2, b3;
};

// Step i writes a run of the letter 'a'+i, so a file's contents show which writes it holds. The
// size lambda reports -1 for a missing file.
void RunRotation(const std::string& path, FileLogger& logger, const std::vector<RotationStep>& steps) {
  auto size = [](const std::string& p) -> int64_t {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_size : -1;
  };
  for (size_t i = 0; i < steps.size(); i++) {
    SCOPED_TRACE(::testing::Message() << "step " << i);
    WriteResult r = logger.Write(std::string(steps[i].write, 'a' + i));
    ASSERT_TRUE(r.error.ok()) << r.error.String();
    EXPECT_EQ(r.n, steps[i].write);
    EXPECT_EQ(size(path), steps[i].current);
    EXPECT_EQ(size(BackupFileName(path, 1)), steps[i].b1);
    EXPECT_EQ(size(BackupFileName(path, 2)), steps[i].b2);
    EXPECT_EQ(size(BackupFileName(path, 3)), steps[i].b3);
  }
}

// Threshold 100 with 2 backups. The second 60-byte write brings the file to 120, so the whole
// block stays in that file, which becomes backup 1, and a new empty file starts. The next rotation
// shifts backup 1 to 2. At the sixth step the a+b backup falls off the end, leaving c+d in backup
// 2 and e+f in backup 1.
TEST_F(FileLoggerTest, RotatesAtThresholdKeepingTwoBackups) {
  auto logger = Open(100, 2);
  RunRotation(path_, *logger,
              {{60, 60, -1, -1, -1}, {60, 0, 120, -1, -1}, {60, 60, 120, -1, -1},
               {60, 0, 120, 120, -1}, {60, 60, 120, 120, -1}, {60, 0, 120, 120, -1}});
  EXPECT_EQ(ReadFile(Backup(2)), std::string(60, 'c') + std::string(60, 'd'));
  EXPECT_EQ(ReadFile(Backup(1)), std::string(60, 'e') + std::string(60, 'f'));
}

// With 0 or 1 backups only backup 1 ever exists, and each rotation replaces it. 120 bytes rotate
// at once, 50 stay, and 70 more make 120 and rotate, so backup 1 ends as b+c.
TEST_F(FileLoggerTest, ZeroAndOneBackupsKeepExactlyBackupOne) {
  for (int backups : {0, 1}) {
    SCOPED_TRACE(::testing::Message() << "backups " << backups);
    TempDir dir;
    std::string path = dir.File("x.log");
    auto logger = NewFileLogger(path, 100, backups, nullptr, nullptr);
    RunRotation(path, *logger,
                {{120, 0, 120, -1, -1}, {50, 50, 120, -1, -1}, {70, 0, 120, -1, -1}});
    EXPECT_EQ(ReadFile(BackupFileName(path, 1)), std::string(50, 'b') + std::string(70, 'c'));
  }
}

// Threshold 0 rotates after every write, an empty one included. The second write therefore shifts
// "first" to backup 2 and the empty file to backup 1.
TEST_F(FileLoggerTest, ZeroThresholdRotatesEveryWriteEvenEmpty) {
  auto logger = Open(0, 3);
  ASSERT_TRUE(logger->Write("first").error.ok());
  EXPECT_EQ(ReadFile(Backup(1)), "first");
  EXPECT_EQ(ReadFile(path_), "");
  ASSERT_TRUE(logger->Write("").error.ok());
  EXPECT_EQ(ReadFile(Backup(1)), "");
  EXPECT_EQ(ReadFile(Backup(2)), "first");
}

// The estimate starts from the 90 bytes already there, and 90+20=110 rotates with the block whole.
// When a later estimate reaches the threshold, the real size decides: 170 estimated but 60 real
// means no rotation. After a clear, 120 estimated but 60 real likewise keeps backup 1 unchanged.
TEST_F(FileLoggerTest, EstimateStartsFromExistingFileAndSurvivesClear) {
  WriteFile(path_, std::string(90, 'o'));
  auto logger = Open(100, 1);
  EXPECT_EQ(logger->fileSize(), 90);
  ASSERT_TRUE(logger->Write(std::string(20, 'n')).error.ok());  // 110: rotates, block whole
  EXPECT_EQ(ReadFile(Backup(1)), std::string(90, 'o') + std::string(20, 'n'));
  EXPECT_EQ(ReadFile(path_), "");

  ASSERT_TRUE(logger->Write(std::string(60, 'p')).error.ok());  // estimate 170: real 60
  EXPECT_EQ(logger->fileSize(), 60);
  ASSERT_TRUE(logger->ClearCurLogFile().ok());
  ASSERT_TRUE(logger->Write(std::string(60, 'q')).error.ok());  // estimate 120, real 60
  EXPECT_EQ(logger->fileSize(), 60);
  EXPECT_EQ(ReadFile(path_), std::string(60, 'q'));
  EXPECT_EQ(ReadFile(Backup(1)), std::string(90, 'o') + std::string(20, 'n'));
}

// The estimate reaches 120, so the logger looks up the real size of the unlinked path. That fails,
// the 60 bytes still count as written, no backup is made, and the next write starts a fresh file
// holding only itself.
TEST_F(FileLoggerTest, FileRemovedUnderTheLoggerIsStartedAgainAtTheThreshold) {
  auto logger = Open(100, 1);
  ASSERT_TRUE(logger->Write(std::string(60, 'a')).error.ok());
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  WriteResult r = logger->Write(std::string(60, 'b'));  // reaches 120: the look-up fails
  EXPECT_EQ(r.n, 60u);
  // The error names the failed stat call and the path.
  EXPECT_NE(r.error.message().find("stat " + path_), std::string::npos) << r.error.String();
  EXPECT_FALSE(FileExists(Backup(1)));
  ASSERT_TRUE(logger->Write("visible\n").error.ok());
  Result<std::string> text = logger->ReadLog(0, 0);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "visible\n");
}

// Each block reaches the emitter once and whole. It is not split at newlines, even when the
// 150-byte block triggers a rotation.
TEST_F(FileLoggerTest, EveryTakenBlockReachesTheEmitter) {
  auto logger = Open(100, 1);
  ASSERT_TRUE(logger->Write("x\ny\n").error.ok());
  ASSERT_TRUE(logger->Write(std::string(150, 'z')).error.ok());
  EXPECT_EQ(emitter_->blocks(), (std::vector<std::string>{"x\ny\n", std::string(150, 'z')}));
}

// Threshold 10: the 12-byte write rotates into backup 1 and "tail" stays current. Clearing all
// empties the current file and removes the backups, except with 0 backups, where backup 1 stays.
// Writes keep working afterwards.
TEST_F(FileLoggerTest, ClearAllRemovesBackupsUnlessNoneAreKept) {
  struct Case {
    int backups;
    bool backup1_stays;
  };
  for (Case c : {Case{0, true}, Case{1, false}, Case{3, false}}) {
    SCOPED_TRACE(::testing::Message() << "backups " << c.backups);
    TempDir dir;
    std::string path = dir.File("c.log");
    auto logger = NewFileLogger(path, 10, c.backups, nullptr, nullptr);
    ASSERT_TRUE(logger->Write("0123456789AB").error.ok());
    ASSERT_TRUE(logger->Write("tail").error.ok());
    ASSERT_TRUE(logger->ClearAllLogFile().ok());
    EXPECT_EQ(FileExists(BackupFileName(path, 1)), c.backup1_stays);
    EXPECT_EQ(ReadFile(path), "");
    ASSERT_TRUE(logger->Write("after").error.ok());
    EXPECT_EQ(ReadFile(path), "after");
  }
}

TEST_F(FileLoggerTest, ClearAllReportsAFailedRemovalAsFault30) {
  auto logger = Open(1 << 20, 2);
  // A directory at backup 2's name makes its removal fail. The error must be fault 30 and name
  // that path.
  ASSERT_EQ(::mkdir(Backup(2).c_str(), 0755), 0);
  WriteFile(Backup(2) + "/keep", "x");  // a non-empty directory cannot be unlinked
  Error err = logger->ClearAllLogFile();
  EXPECT_EQ(err.fault_code(), 30);
  EXPECT_NE(err.message().find(Backup(2)), std::string::npos) << err.message();
}

// The failed open is printed to stdout when the logger is built. Every later write returns 0 bytes
// with an "Invalid argument" message, and unlike the NullLogger it never reaches the emitter.
TEST_F(FileLoggerTest, MissingDirectoryFailsEveryOperation) {
  std::string path = dir_.File("missing/app.log");
  ::testing::internal::CaptureStdout();
  auto logger = NewFileLogger(path, 100, 1, emitter_, nullptr);
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.rfind("Fail to open log file --" + path + "-- with error ", 0), 0u) << printed;
  EXPECT_EQ(printed.back(), '\n');

  WriteResult w = logger->Write("lost");
  EXPECT_EQ(w.n, 0u);
  EXPECT_EQ(w.error.message(), "write " + path + ": Invalid argument");
  EXPECT_TRUE(emitter_->blocks().empty());
  Result<std::string> read = logger->ReadLog(0, 0);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), Error::Fault(30, "FAILED"));
  ::testing::internal::CaptureStdout();
  // Clearing the current file is not a fault here, while clearing all reports fault 30. Stdout is
  // captured and thrown away so their output stays out of the test log.
  EXPECT_FALSE(logger->ClearCurLogFile().is_fault());
  EXPECT_EQ(logger->ClearAllLogFile().fault_code(), 30);
  (void)::testing::internal::GetCapturedStdout();
}

// Close can be called twice. A write after close fails with 0 bytes and is not emitted, yet reads
// still work, and ClearCurLogFile reopens the file empty so only "three" is in it.
TEST_F(FileLoggerTest, ClosedLoggerRefusesWritesUntilAClearReopensIt) {
  auto logger = Open(1 << 20, 1);
  ASSERT_TRUE(logger->Write("one\n").error.ok());
  EXPECT_TRUE(logger->Close().ok());
  EXPECT_TRUE(logger->Close().ok());  // second close finds nothing open
  WriteResult w = logger->Write("two\n");
  EXPECT_EQ(w.n, 0u);
  EXPECT_TRUE(w.error.failed());
  ASSERT_TRUE(logger->ReadLog(0, 0).ok());  // reads use their own handle
  EXPECT_EQ(*logger->ReadLog(0, 0), "one\n");
  ASSERT_TRUE(logger->ClearCurLogFile().ok());
  ASSERT_TRUE(logger->Write("three\n").error.ok());
  EXPECT_EQ(ReadFile(path_), "three\n");
  EXPECT_EQ(emitter_->blocks(), (std::vector<std::string>{"one\n", "three\n"}));
}

// The child's output is written on one thread while the control server
// clears, reads and closes the same NullLocker logger on another: no write
// may be torn or land in a stale handle.
TEST_F(FileLoggerTest, ClearsAndReadsWhileAnotherThreadWrites) {
  // Threshold 4096 with 2 backups, so rotations happen during the race too.
  auto logger = Open(4096, 2);
  const std::string line = "0123456789abcdefghijklmnopqrstuvwxyz\n";
  std::thread writer([&] {
    for (int i = 0; i < 5000; i++) (void)logger->Write(line);
  });
  for (int i = 0; i < 300; i++) {
    if (i % 3 == 0) (void)logger->ClearCurLogFile();
    if (i % 3 == 1) (void)logger->ClearAllLogFile();
    Result<std::string> text = logger->ReadLog(0, 0);
    ASSERT_TRUE(text.ok());
    // Every read must hold whole lines only. A partial line would mean a write was split by a
    // clear or a rotation.
    EXPECT_EQ(text->size() % line.size(), 0u);
  }
  writer.join();
  std::string rest = ReadFile(path_);
  EXPECT_EQ(rest.size() % line.size(), 0u);
  // The final file must hold only whole copies of the line, with nothing written into a stale
  // handle.
  for (size_t i = 0; i < rest.size(); i += line.size()) ASSERT_EQ(rest.substr(i, line.size()), line);
}

}  // namespace
}  // namespace orvane::logging
