// Start-up, exit, restart and failure paths of a supervised process, with
// real children.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "process_testutil.h"
#include "supervisor/process/process.h"

namespace orvane::process {
namespace {

using testing::LogCapture;
using testing::MakeEntry;
using testing::ScratchDir;
using testing::TestServices;
using testing::WaitForState;

// Each test builds its processes on its own TestServices, so monitors and cron jobs don't carry
// over between tests; log_ is declared first, so it is constructed before the services and
// destroyed after them.
class ProcessLifecycleTest : public ::testing::Test {
 protected:
  // The section is "program:<name>" with no group, so MakeEntry sets the group to the name, as
  // NewProcessIsStopped checks.
  std::shared_ptr<Process> Make(const std::string& name, std::map<std::string, std::string> keys) {
    return Process::NewProcess("sup", MakeEntry("program:" + name, keys), services_.Options());
  }
  // Log lines of a process carry this tag, and LogCapture matches it as a substring of each line.
  std::string Prog(const std::string& name) { return "program=" + name; }

  LogCapture log_;
  TestServices services_;
  ScratchDir dir_;
};

TEST_F(ProcessLifecycleTest, NewProcessIsStopped) {
  auto p = Make("fresh", {{"command", "/bin/true"}});
  EXPECT_EQ(p->GetState(), State::kStopped);
  EXPECT_EQ(p->GetPid(), 0);
  EXPECT_EQ(p->GetStartTime(), Clock::time_point{});
  EXPECT_EQ(p->GetStopTime(), Clock::time_point{});
  EXPECT_EQ(p->GetDescription(), "");
  EXPECT_EQ(p->GetExitstatus(), 0);
  EXPECT_EQ(p->GetName(), "fresh");
  EXPECT_EQ(p->GetGroup(), "fresh");
  EXPECT_EQ(p->GetPriority(), 999);
}

TEST_F(ProcessLifecycleTest, ExpectedExitAfterStartupIsNotRestarted) {
  // With the 300 ms second of TestServices::Options, startsecs 1 lasts 300 ms, so the 0.5 s sleep
  // outlives start-up and the clean exit comes after a successful start.
  auto p = Make("ok0", {{"command", "/bin/sh -c 'sleep 0.5; exit 0'"}, {"startsecs", "1"}});
  // Start(true) returns with the state already kRunning, as the next check expects.
  p->Start(true);
  EXPECT_EQ(p->GetState(), State::kRunning);
  EXPECT_GT(p->GetPid(), 0);
  ASSERT_TRUE(WaitForState(*p, State::kExited));
  // The counts below are read only once this line appears, so the decision not to restart has been
  // made and logged.
  ASSERT_TRUE(log_.WaitFor({Prog("ok0"), "Don't start the stopped program because its autorestart flag is false"}));
  EXPECT_EQ(p->GetExitstatus(), 0);
  EXPECT_EQ(p->GetPid(), 0);
  EXPECT_EQ(log_.Count({Prog("ok0"), "success to start program"}), 1);
  EXPECT_EQ(log_.Count({Prog("ok0"), "program stopped with status:exit status 0"}), 1);
  EXPECT_NE(p->GetStopTime(), Clock::time_point{});
}

TEST_F(ProcessLifecycleTest, UnexpectedExitIsRestarted) {
  auto p = Make("bad1", {{"command", "/bin/sh -c 'sleep 0.5; exit 1'"}, {"startsecs", "1"}});
  // Start(false) is followed by a wait for a second success line, which only a restart after exit
  // 1 can produce.
  p->Start(false);
  ASSERT_TRUE(log_.WaitFor({Prog("bad1"), "success to start program"}, 2));
  EXPECT_GE(log_.Count({Prog("bad1"), "program stopped with status:exit status 1"}), 1);
  p->Stop(true);
}

// One row: the autorestart and exitcodes keys, the child's exit code, and whether a second start
// is expected.
struct AutorestartCase {
  std::string autorestart;
  std::string exitcodes;
  int code;
  bool restarted;
};

class AutorestartTest : public ProcessLifecycleTest,
                        public ::testing::WithParamInterface<AutorestartCase> {};

TEST_P(AutorestartTest, DecidesOnExitCode) {
  const AutorestartCase& c = GetParam();
  std::map<std::string, std::string> keys = {
      {"command", "/bin/sh -c 'exit " + std::to_string(c.code) + "'"},
      {"startsecs", "0"},
      {"autorestart", c.autorestart}};
  // An empty exitcodes leaves the key unset so the defaults apply, under which 0 and 2 are
  // expected (see ExpectedExitCodes).
  if (!c.exitcodes.empty()) keys["exitcodes"] = c.exitcodes;
  auto p = Make("ar", keys);
  p->Start(true);
  // With startsecs 0 a restart shows as a second success line; otherwise the program stays down
  // with its exit code kept.
  if (c.restarted) {
    EXPECT_TRUE(log_.WaitFor({Prog("ar"), "success to start program"}, 2));
  } else {
    EXPECT_TRUE(log_.WaitFor({Prog("ar"), "Don't start the stopped program because its autorestart flag is false"}));
    EXPECT_EQ(p->GetExitstatus(), c.code);
  }
  p->Stop(true);
}

// Under "unexpected" only codes outside exitcodes restart: default 0 and 2 stay down and 3
// restarts; "0, 2" leaves " 2" unmatched, so 2 restarts; "+3,x" still yields 3, so 3 stays down;
// "false" never restarts; "true" restarts even after exit 0; "TRUE" with exit 0 stays down, so the
// value is matched with its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutorestartTest,
    ::testing::Values(AutorestartCase{"unexpected", "", 0, false}, AutorestartCase{"unexpected", "", 2, false},
                      AutorestartCase{"unexpected", "", 3, true}, AutorestartCase{"unexpected", "0, 2", 2, true},
                      AutorestartCase{"unexpected", "+3,x", 3, false}, AutorestartCase{"false", "", 3, false},
                      AutorestartCase{"true", "", 0, true}, AutorestartCase{"TRUE", "", 0, false}));

// With no startretries key the test expects three tries: the first two failures log at info, the
// last at error with the exec error text, and retryTimes ends at 3.
TEST_F(ProcessLifecycleTest, MissingExecutableGoesFatalAfterThreeAttempts) {
  auto p = Make("missing", {{"command", dir_.File("no-such-program") + " arg"}});
  p->Start(true);
  ASSERT_TRUE(WaitForState(*p, State::kFatal));
  EXPECT_EQ(log_.Count({Prog("missing"), "level=info", "fail to start program with error:fork/exec"}), 2);
  EXPECT_EQ(log_.Count({Prog("missing"), "level=error", "fail to start program with error:fork/exec",
                        "No such file or directory"}),
            1);
  EXPECT_EQ(p->retryTimes(), 3);
  EXPECT_EQ(p->GetPid(), 0);
  ASSERT_TRUE(log_.WaitFor({Prog("missing"), "Don't start the stopped program"}));
}

TEST_F(ProcessLifecycleTest, CommandNotInPathGoesFatal) {
  // A bare command name is looked up in PATH; startretries 1 makes the single failure fatal,
  // logged once.
  auto p = Make("nopath", {{"command", "no-such-program-orvane"}, {"startretries", "1"}});
  p->Start(true);
  ASSERT_TRUE(WaitForState(*p, State::kFatal));
  EXPECT_EQ(log_.Count({Prog("nopath"), "executable file not found in $PATH"}), 1);
}

// An immediate exit never lasts startsecs 1 (300 ms here), so each of the three tries ends in a
// stop line, none counts as a success, and a fourth would exceed startretries.
TEST_F(ProcessLifecycleTest, EarlyExitBacksOffThenFatal) {
  auto p = Make("early", {{"command", "/bin/sh -c 'exit 0'"}, {"startsecs", "1"}, {"startretries", "3"}});
  p->Start(true);
  ASSERT_TRUE(WaitForState(*p, State::kFatal));
  EXPECT_EQ(log_.Count({Prog("early"), "fail to start program because retry times is greater than 3"}), 1);
  EXPECT_EQ(log_.Count({Prog("early"), "success to start program"}), 0);
  EXPECT_EQ(log_.Count({Prog("early"), "program stopped with status"}), 3);
}

// Two tries have one gap between them, so the pause is logged once, before the second try and not
// before the first.
TEST_F(ProcessLifecycleTest, RestartPauseComesBeforeEveryFurtherAttempt) {
  auto p = Make("pause", {{"command", "/bin/sh -c 'exit 0'"}, {"startsecs", "1"}, {"startretries", "2"},
                          {"restartpause", "1"}});
  p->Start(true);
  ASSERT_TRUE(WaitForState(*p, State::kFatal));
  EXPECT_EQ(log_.Count({Prog("pause"), "don't restart the program, start it after 1 seconds"}), 1);
}

// restartpause 100 is 30 s with the 300 ms second, long enough to stop during the pause; Stop
// leaves the state kBackoff, and the next Start is not refused as a duplicate and runs the child
// again.
TEST_F(ProcessLifecycleTest, StopEndsARestartPauseAndAllowsANewStart) {
  auto p = Make("paused", {{"command", "/bin/sh -c 'exit 0'"}, {"startsecs", "1"}, {"startretries", "5"},
                           {"restartpause", "100"}});
  p->Start(true);
  ASSERT_TRUE(log_.WaitFor({"program=paused", "don't restart the program, start it after 100 seconds"}));
  p->Stop(true);
  EXPECT_EQ(log_.Count({"program=paused", "Stopped by user, don't start it again"}), 1);
  EXPECT_EQ(p->GetState(), State::kBackoff);
  p->Start(true);
  EXPECT_EQ(log_.Count({"program=paused", "Don't start program again"}), 0);
  EXPECT_TRUE(log_.WaitFor({"program=paused", "program stopped with status"}, 2));
  p->Stop(true);
}

TEST_F(ProcessLifecycleTest, StartsecsZeroIsRunningAtOnce) {
  auto p = Make("zero", {{"command", "/bin/sleep 30"}, {"startsecs", "0"}});
  p->Start(true);
  EXPECT_EQ(p->GetState(), State::kRunning);
  EXPECT_GT(p->GetPid(), 0);
  EXPECT_EQ(p->GetStopTime(), Clock::time_point{});
  // The description holds the pid and the uptime, which is under ten seconds here, so it begins
  // with 0:00:0.
  EXPECT_NE(p->GetDescription().find("pid " + std::to_string(p->GetPid()) + ", uptime 0:00:0"), std::string::npos);
  p->Stop(true);
  // Stop returns after the child is gone, so the state is already kExited, with -1 as the exit
  // status after the stop signal.
  EXPECT_EQ(p->GetState(), State::kExited);
  EXPECT_EQ(p->GetExitstatus(), -1);
  EXPECT_NE(p->GetDescription().find(" m=+"), std::string::npos) << p->GetDescription();
}

TEST_F(ProcessLifecycleTest, SecondStartIsRefused) {
  auto p = Make("twice", {{"command", "/bin/sleep 30"}, {"startsecs", "0"}});
  p->Start(true);
  p->Start(true);
  EXPECT_EQ(log_.Count({Prog("twice"), "Don't start program again, program is already started"}), 1);
  p->Stop(true);
}

TEST_F(ProcessLifecycleTest, FailedPreparationIsFatalAtOnce) {
  // A command of blanks fails while the program is prepared: the state is kFatal when Start
  // returns and retryTimes is 1 although startretries is 5.
  auto p = Make("prep", {{"command", "   "}, {"startretries", "5"}});
  p->Start(true);
  EXPECT_EQ(p->GetState(), State::kFatal);
  EXPECT_EQ(p->retryTimes(), 1);
  EXPECT_EQ(log_.Count({Prog("prep"), "level=error", "fail to create program"}), 1);
  // An unknown user also ends in kFatal on the first Start; that log line carries a user tag
  // rather than the program tag.
  auto q = Make("baduser", {{"command", "/bin/true"}, {"user", "no_such_user_orvane"}});
  q->Start(true);
  EXPECT_EQ(q->GetState(), State::kFatal);
  EXPECT_EQ(log_.Count({"user=no_such_user_orvane", "fail to run as user"}), 1);
}

// Stop on a process that never started only logs that it is not running, and signals and stdin
// then report these errors.
TEST_F(ProcessLifecycleTest, StopBeforeStartOnlyMarksTheRequest) {
  auto p = Make("idle", {{"command", "/bin/sleep 30"}});
  p->Stop(true);
  EXPECT_EQ(log_.Count({Prog("idle"), "program is not running"}), 1);
  EXPECT_EQ(p->GetState(), State::kStopped);
  EXPECT_EQ(p->Signal(SIGTERM, false).message(), "process is not started");
  EXPECT_EQ(p->SendProcessStdin("x").message(), "NO_FILE");
}

// The last shared_ptr is dropped at the end of the block; kill with signal 0 then fails, because
// no process with that pid is left.
TEST_F(ProcessLifecycleTest, DestroyingKillsTheChild) {
  pid_t pid = 0;
  {
    auto p = Make("dropped", {{"command", "/bin/sleep 30"}, {"startsecs", "0"}});
    p->Start(true);
    pid = p->GetPid();
    ASSERT_GT(pid, 0);
  }
  EXPECT_NE(::kill(pid, 0), 0);
}

// Items are read without trimming, so " 2" does not count as 2, while "-1" and "+7" parse with
// their sign; with no key, 0 and 2 are expected and 1 is not.
TEST(ExpectedExitCodes, ReadsDecimalItemsWithoutTrimming) {
  auto entry = testing::MakeEntry("program:x", {{"exitcodes", "0, 2,-1,+7,x,,9999999999999"}});
  EXPECT_TRUE(isExpectedExitCode(*entry, 0));
  EXPECT_FALSE(isExpectedExitCode(*entry, 2));
  EXPECT_TRUE(isExpectedExitCode(*entry, -1));
  EXPECT_TRUE(isExpectedExitCode(*entry, 7));
  auto defaults = testing::MakeEntry("program:y", {});
  EXPECT_TRUE(isExpectedExitCode(*defaults, 0));
  EXPECT_TRUE(isExpectedExitCode(*defaults, 2));
  EXPECT_FALSE(isExpectedExitCode(*defaults, 1));
}

}  // namespace
}  // namespace orvane::process
