/*
 * Exercises FileChangeMonitor with a 50 ms poll through AddConfigChangeMonitor, which watches a
 * directory tree filtered by a glob, and AddProgramChangeMonitor, which watches one file. Each
 * test works in its own scratch directory named by process id and test name. ChangeLog turns
 * callbacks into "kind filename" strings that a test can wait for. Changes are judged by content
 * digest, so rewriting identical bytes reports nothing; fileMd5 is checked directly at the end.
 */
#include "supervisor/process/file_change_monitor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "supervisor/process/process_change_monitor.h"

namespace orvane::process {
namespace {
namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Creates missing parent directories and truncates, so one call both creates and rewrites a file.
void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::trunc) << text;
}

// Records reported changes ("write x.yaml") and lets a test wait for one.
class ChangeLog {
 public:
  FileChangeMonitor::Callback Callback() {
    return [this](const std::string& path, FileChange change) {
      std::lock_guard<std::mutex> lock(mu_);
      // Only the file name is kept, so equal names in different directories give equal entries.
      seen_.push_back(std::string(FileChangeName(change)) + " " + fs::path(path).filename().string());
      cv_.notify_all();
    };
  }
  // Waits up to five seconds for an exact entry; false means it never appeared.
  bool WaitFor(const std::string& entry) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] {
      return std::find(seen_.begin(), seen_.end(), entry) != seen_.end();
    });
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> seen_;
};

class FileChangeMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orvane_fcm_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removes leftovers from an earlier run with the same pid and test name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  // The 50 ms poll leaves the five-second waits ample margin.
  FileChangeMonitor monitor_{milliseconds(50)};
  ChangeLog log_;
};

TEST_F(FileChangeMonitorTest, DirectoryTreeReportsCreatedChangedRemovedMatchingFiles) {
  WriteFile(dir_ / "conf" / "x.yaml", "a: 1\n");
  WriteFile(dir_ / "gone.yaml", "z\n");
  // Registered after the first files exist, so x.yaml and gone.yaml form the starting state. Their
  // later edit and removal are then reported as write and remove.
  AddConfigChangeMonitor(dir_.string(), "*.yaml", log_.Callback(), monitor_);
  WriteFile(dir_ / "conf" / "x.yaml", "a: 2\n");
  WriteFile(dir_ / "conf" / "deep" / "new.yaml", "n\n");
  WriteFile(dir_ / "readme.txt", "not watched\n");
  fs::remove(dir_ / "gone.yaml");
  EXPECT_TRUE(log_.WaitFor("write x.yaml"));
  EXPECT_TRUE(log_.WaitFor("create new.yaml"));
  EXPECT_TRUE(log_.WaitFor("remove gone.yaml"));
  // readme.txt does not match *.yaml, so no entry may mention it.
  for (const std::string& s : log_.seen()) EXPECT_EQ(s.find("readme"), std::string::npos) << s;
}

TEST_F(FileChangeMonitorTest, SameContentIsNoChange) {
  WriteFile(dir_ / "a.conf", "same\n");
  WriteFile(dir_ / "b.conf", "one\n");
  AddConfigChangeMonitor(dir_.string(), "*.conf", log_.Callback(), monitor_);
  WriteFile(dir_ / "a.conf", "same\n");  // rewritten, digest unchanged
  WriteFile(dir_ / "b.conf", "two\n");
  ASSERT_TRUE(log_.WaitFor("write b.conf"));
  // Only b.conf is expected, because a.conf was rewritten with the same bytes.
  EXPECT_EQ(log_.seen(), std::vector<std::string>{"write b.conf"});
}

TEST_F(FileChangeMonitorTest, ProgramMonitorWatchesOneFileByRelativePath) {
  WriteFile(dir_ / "server", "v1");
  WriteFile(dir_ / "other", "o1");
  const fs::path cwd = fs::current_path();
  // The relative name is given while dir_ is the working directory. Restoring the old directory
  // before the edit shows that the path taken at registration keeps working.
  fs::current_path(dir_);
  AddProgramChangeMonitor("server", log_.Callback(), monitor_);
  fs::current_path(cwd);
  WriteFile(dir_ / "other", "o2");
  WriteFile(dir_ / "server", "v2");
  ASSERT_TRUE(log_.WaitFor("write server"));
  EXPECT_EQ(log_.seen(), std::vector<std::string>{"write server"});
}

TEST_F(FileChangeMonitorTest, AddingAgainReplacesAndRecordsAfresh) {
  WriteFile(dir_ / "x.ini", "1");
  AddConfigChangeMonitor(dir_.string(), "*.ini", log_.Callback(), monitor_);
  WriteFile(dir_ / "x.ini", "2");
  // Re-adding records the new content, so the edit above is not reported.
  ChangeLog second;
  AddConfigChangeMonitor(dir_.string(), "*.ini", second.Callback(), monitor_);
  // Adding the same directory and pattern again replaces the item instead of adding a second. The
  // first callback gets nothing more.
  EXPECT_EQ(monitor_.ItemCount(), 1u);
  WriteFile(dir_ / "y.ini", "new");
  ASSERT_TRUE(second.WaitFor("create y.ini"));
  EXPECT_EQ(second.seen(), std::vector<std::string>{"create y.ini"});
  EXPECT_TRUE(log_.seen().empty());
}

TEST(FileMd5, KnownDigest) {
  const fs::path p = fs::temp_directory_path() / ("orvane_md5_" + std::to_string(getpid()));
  WriteFile(p, "abc");
  // The digest is lowercase hex; once the file is removed an error comes back instead.
  EXPECT_EQ(*fileMd5(p.string()), "900150983cd24fb0d6963f7d28e17f72");
  fs::remove(p);
  EXPECT_FALSE(fileMd5(p.string()).ok());
}

}  // namespace
}  // namespace orvane::process
