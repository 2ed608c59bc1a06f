// Cron schedules and file changes that start or restart a process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "process_testutil.h"
#include "supervisor/process/process.h"

namespace orvane::process {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::MakeEntry;
using testing::ScratchDir;
using testing::TestServices;
using testing::WaitForState;

// Each test has its own cron scheduler and file monitor, so job counts start at zero.
class ProcessTriggersTest : public ::testing::Test {
 protected:
  std::shared_ptr<Process> Make(const std::string& name, std::map<std::string, std::string> keys) {
    return Process::NewProcess("sup", MakeEntry("program:" + name, keys), services_.Options());
  }

  LogCapture log_;
  ScratchDir dir_;
  TestServices services_;
};

// Cron with autorestart false: each tick starts the exited /bin/true again, so two successful
// starts come from two ticks.
TEST_F(ProcessTriggersTest, CronStartsAStoppedProgramAtEveryTick) {
  auto p = Make("tick", {{"command", "/bin/true"}, {"startsecs", "0"}, {"autorestart", "false"},
                         {"cron", "@every 1s"}});
  // NewProcess itself registers the job, before any Start.
  EXPECT_EQ(log_.Count({"program=tick", "try to create cron program with cron expression:@every 1s"}), 1);
  EXPECT_EQ(services_.cron.JobCount(), 1u);
  ASSERT_TRUE(log_.WaitFor({"program=tick", "success to start program"}, 2));
  EXPECT_GE(log_.Count({"program=tick", "start cron program"}), 2);
}

// The six-field expression fires every second; ticks log "start cron program" but leave the
// running child alone, so only the explicit Start logs a start attempt.
TEST_F(ProcessTriggersTest, CronLeavesARunningProgramAlone) {
  auto p = Make("busy", {{"command", "/bin/sleep 30"}, {"startsecs", "0"}, {"cron", "* * * * * *"}});
  p->Start(true);
  ASSERT_TRUE(log_.WaitFor({"program=busy", "start cron program"}, 2));
  EXPECT_EQ(log_.Count({"program=busy", "try to start program"}), 1);
  p->Stop(true);
}

// A five-field expression adds no job.
TEST_F(ProcessTriggersTest, RejectedCronAddsNoJob) {
  auto p = Make("five", {{"command", "/bin/true"}, {"cron", "*/5 * * * *"}});
  EXPECT_EQ(services_.cron.JobCount(), 0u);
}

// The first process is dropped at once, and its job goes with it: only "stays" keeps a job, and
// "gone" never logs a cron start.
TEST_F(ProcessTriggersTest, CronJobEndsWithItsProcess) {
  Make("gone", {{"command", "/bin/true"}, {"cron", "@every 1s"}});
  ASSERT_TRUE(log_.WaitFor({"program=gone", "try to create cron program"}));
  auto other = Make("stays", {{"command", "/bin/sleep 30"}, {"cron", "@every 1s"}});
  ASSERT_TRUE(log_.WaitFor({"program=stays", "start cron program"}, 2));
  EXPECT_EQ(log_.Count({"program=gone", "start cron program"}), 0);
  EXPECT_EQ(services_.cron.JobCount(), 1u);
  other->Stop(true);
}

// A rewrite of a matching file in the watched directory stops the program and starts it again with
// a new pid.
TEST_F(ProcessTriggersTest, DirectoryChangeRestartsTheProgram) {
  fs::create_directories(dir_.path() / "conf");
  std::ofstream(dir_.path() / "conf" / "x.yaml") << "a: 1\n";
  auto p = Make("confd", {{"command", "/bin/sleep 30"}, {"startsecs", "0"}, {"stopsignal", "TERM"},
                          {"restart_directory_monitor", dir_.path().string()},
                          {"restart_filePattern", "*.yaml"}});
  p->Start(true);
  const int first = p->GetPid();
  std::ofstream(dir_.path() / "conf" / "x.yaml") << "a: 2\n";
  ASSERT_TRUE(log_.WaitFor({"program=confd", "configure file for program is changed, resatrt it"}));
  ASSERT_TRUE(log_.WaitFor({"program=confd", "success to start program"}, 2));
  EXPECT_TRUE(WaitForState(*p, State::kRunning));
  EXPECT_NE(p->GetPid(), first);
  p->Stop(true);
}

// The binary is watched: renaming a different file over it makes the program restart under a new
// pid.
TEST_F(ProcessTriggersTest, ReplacedBinaryRestartsTheProgram) {
  const fs::path server = dir_.path() / "server";
  fs::copy_file("/bin/sleep", server);
  auto p = Make("bin", {{"command", server.string() + " 30"}, {"startsecs", "0"}, {"stopsignal", "TERM"},
                        {"restart_when_binary_changed", "true"}});
  p->Start(true);
  const int first = p->GetPid();
  // Replace the file (a running executable cannot be written in place).
  const fs::path next = dir_.path() / "server.new";
  fs::copy_file("/bin/sleep", next);
  // The appended byte makes the new file's content differ from the running one.
  std::ofstream(next, std::ios::app) << "x";
  fs::rename(next, server);
  ASSERT_TRUE(log_.WaitFor({"program=bin", "program is changed, resatrt it"}));
  ASSERT_TRUE(log_.WaitFor({"program=bin", "success to start program"}, 2));
  EXPECT_TRUE(WaitForState(*p, State::kRunning));
  EXPECT_NE(p->GetPid(), first);
  p->Stop(true);
}

}  // namespace
}  // namespace orvane::process
