// Stopping, signals, standard input, output logs, environment and the
// descriptors a child inherits, with real children.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "process_testutil.h"
#include "supervisor/process/process.h"

namespace orvane::process {
namespace {

using testing::LogCapture;
using testing::MakeEntry;
using testing::ReadFile;
using testing::ScratchDir;
using testing::TestServices;
using testing::WaitForFileText;
using testing::WaitForState;

// Whether `pid` is alive (a zombie or a vanished process is not).
bool Alive(pid_t pid) {
  // In /proc/<pid>/stat the state letter follows ") " after the command name. rfind is used
  // because the name itself may contain ')'. For "123 (sleep) S ..." the letter read is S.
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // An empty read means the process is gone or its entry could not be read.
  if (stat.empty()) return false;
  const size_t close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

class ProcessControlTest : public ::testing::Test {
 protected:
  // Builds a program section program:<name> from the given keys, using the fixture's services.
  std::shared_ptr<Process> Make(const std::string& name, std::map<std::string, std::string> keys) {
    return Process::NewProcess("sup", MakeEntry("program:" + name, keys), services_.Options());
  }
  // Log lines are matched on this tag to keep one program's lines apart from others.
  std::string Prog(const std::string& name) { return "program=" + name; }
  LogCapture log_;
  TestServices services_;
  ScratchDir dir_;
};

// The shell ignores INT and TERM. Each listed stop signal is therefore sent in turn with a
// stopwaitsecs wait, and only then is the child killed. The logged order must be INT, TERM, KILL.
TEST_F(ProcessControlTest, StopSignalsInOrderThenKills) {
  const std::string out = dir_.File("out.log");
  auto p = Make("stubborn", {{"command", "/bin/sh -c \"trap '' INT TERM; echo ready; while :; do sleep 0.05; done\""},
                             {"startsecs", "0"}, {"stopsignal", "INT TERM"}, {"stopwaitsecs", "1"},
                             {"stdout_logfile", out}});
  p->Start(true);
  // Waiting for "ready" makes sure the traps are set before the stop begins.
  ASSERT_TRUE(WaitForFileText(out, "ready"));
  p->Stop(true);
  // The state is read right after Stop(true), so the call is expected to return only once the
  // child has ended.
  EXPECT_EQ(p->GetState(), State::kExited);
  const std::vector<std::string> lines = log_.Lines();
  std::vector<std::string> order;
  for (const std::string& line : lines) {
    if (line.find(Prog("stubborn")) == std::string::npos) continue;
    if (line.find("send stop signal to program") != std::string::npos) {
      order.push_back(line.find("signal=INT") != std::string::npos ? "INT" : "TERM");
    } else if (line.find("force to kill the program") != std::string::npos) {
      order.push_back("KILL");
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"INT", "TERM", "KILL"}));
  // A child ended by a signal reports exit status -1.
  EXPECT_EQ(p->GetExitstatus(), -1);
  EXPECT_EQ(log_.Count({Prog("stubborn"), "program stopped with status:signal: killed"}), 1);
  EXPECT_EQ(log_.Count({Prog("stubborn"), "Stopped by user, don't start it again"}), 1);
}

// sleep dies on TERM, so no kill follows and the exit is logged as terminated.
TEST_F(ProcessControlTest, StopSignalEndsChildWithoutKill) {
  auto p = Make("polite", {{"command", "/bin/sleep 30"}, {"startsecs", "0"}, {"stopsignal", "TERM"}});
  p->Start(true);
  p->Stop(true);
  EXPECT_EQ(p->GetState(), State::kExited);
  EXPECT_EQ(log_.Count({Prog("polite"), "force to kill the program"}), 0);
  EXPECT_EQ(log_.Count({Prog("polite"), "signal: terminated"}), 1);
}

// With no stopsignal key, no stop signal is logged and the child is killed at once.
TEST_F(ProcessControlTest, EmptyStopSignalKillsAtOnce) {
  auto p = Make("nosig", {{"command", "/bin/sleep 30"}, {"startsecs", "0"}});
  p->Start(true);
  p->Stop(true);
  EXPECT_EQ(log_.Count({Prog("nosig"), "send stop signal"}), 0);
  EXPECT_EQ(log_.Count({Prog("nosig"), "force to kill the program"}), 1);
}

// With startsecs 100 the child is still Starting when stopped. That stop leaves the program in
// Backoff, and no successful start is ever logged.
TEST_F(ProcessControlTest, StopDuringStartupGivesBackoffAndNoRestart) {
  const std::string out = dir_.File("out.log");
  auto p = Make("young", {{"command", "/bin/sh -c 'echo ready; exec sleep 30'"}, {"startsecs", "100"},
                          {"stopsignal", "TERM"}, {"stdout_logfile", out}});
  // Start(false) returns while the program is still in Starting.
  p->Start(false);
  ASSERT_TRUE(WaitForFileText(out, "ready"));
  EXPECT_EQ(p->GetState(), State::kStarting);
  p->Stop(true);
  EXPECT_EQ(p->GetState(), State::kBackoff);
  ASSERT_TRUE(log_.WaitFor({Prog("young"), "Stopped by user, don't start it again"}));
  EXPECT_EQ(log_.Count({Prog("young"), "success to start program"}), 0);
}

struct GroupCase {
  std::string name;
  std::string stopasgroup;
  std::string killasgroup;
  std::string stopsignal;
  // Whether stopping must also end the backgrounded sleep.
  bool grandchild_gone;
};

class StopGroupTest : public ProcessControlTest, public ::testing::WithParamInterface<GroupCase> {};

// The child starts a grandchild in its group and writes its pid to a file.
TEST_P(StopGroupTest, GrandchildReachedOnlyAsGroup) {
  const GroupCase& c = GetParam();
  const std::string pidfile = dir_.File("grandchild.pid");
  // The shell backgrounds sleep 30, ignores TERM, writes the sleep's pid to pidfile and then
  // waits.
  std::map<std::string, std::string> keys = {
      {"command", "/bin/sh -c \"sleep 30 & trap '' TERM; echo $! > " + pidfile + "; wait; wait\""},
      {"startsecs", "0"},
      {"stopsignal", c.stopsignal},
      {"stopwaitsecs", "1"}};
  // An empty string in the case means the key is left out of the section.
  if (!c.stopasgroup.empty()) keys["stopasgroup"] = c.stopasgroup;
  if (!c.killasgroup.empty()) keys["killasgroup"] = c.killasgroup;
  auto p = Make(c.name, keys);
  p->Start(true);
  // The newline shows that echo has finished writing the pid.
  ASSERT_TRUE(WaitForFileText(pidfile, "\n"));
  const pid_t grandchild = std::stoi(ReadFile(pidfile));
  ASSERT_TRUE(Alive(grandchild));
  p->Stop(true);
  // With neither option the grandchild survives: the shell ignores TERM and is then killed alone.
  // Setting either option to true reaches the grandchild, even when the other is false.
  EXPECT_EQ(!Alive(grandchild), c.grandchild_gone);
  // Ends a surviving grandchild so it does not outlive the test.
  if (Alive(grandchild)) ::kill(grandchild, SIGKILL);
}

// The name field becomes the suffix of each instance's test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, StopGroupTest,
    ::testing::Values(GroupCase{"alone", "", "", "TERM", false},
                      GroupCase{"stopgroup", "true", "", "TERM", true},
                      GroupCase{"killgroup", "false", "true", "TERM", true},
                      GroupCase{"mixed", "true", "false", "TERM", true}),
    [](const auto& info) { return info.param.name; });

// The trap proves SIGUSR1 arrived. After SIGKILL the program reaches Exited, and signalling a
// program with no running child must then fail.
TEST_F(ProcessControlTest, SignalReachesChildOrGroup) {
  const std::string out = dir_.File("out.log");
  auto p = Make("sig", {{"command", "/bin/sh -c \"trap 'echo got-usr1' USR1; echo ready; while :; do sleep 0.05; done\""},
                        {"startsecs", "0"}, {"stdout_logfile", out}});
  p->Start(true);
  ASSERT_TRUE(WaitForFileText(out, "ready"));
  ASSERT_TRUE(p->Signal(SIGUSR1, false).ok());
  EXPECT_TRUE(WaitForFileText(out, "got-usr1"));
  ASSERT_TRUE(p->Signal(SIGKILL, true).ok());
  ASSERT_TRUE(WaitForState(*p, State::kExited));
  EXPECT_FALSE(p->Signal(SIGTERM, false).ok());
  p->Stop(true);
}

TEST_F(ProcessControlTest, StandardInputReachesChild) {
  const std::string out = dir_.File("out.log");
  // The shell reads one line and exits. After that, more input is refused with NO_FILE.
  auto p = Make("stdin", {{"command", "/bin/sh -c 'read line; echo got:$line'"}, {"startsecs", "0"},
                          {"stdout_logfile", out}, {"autorestart", "false"}});
  p->Start(true);
  ASSERT_TRUE(p->SendProcessStdin("hello\n").ok());
  ASSERT_TRUE(WaitForState(*p, State::kExited));
  EXPECT_EQ(ReadFile(out), "got:hello\n");
  EXPECT_EQ(p->SendProcessStdin("late\n").message(), "NO_FILE");
}

// Each stream lands in its own log file, and GetStdoutLogfile returns the configured path.
TEST_F(ProcessControlTest, OutputStreamsGoToTheirLogs) {
  const std::string out = dir_.File("out.log"), err = dir_.File("err.log");
  auto p = Make("streams", {{"command", "/bin/sh -c 'echo to-out; echo to-err >&2'"}, {"startsecs", "0"},
                            {"stdout_logfile", out}, {"stderr_logfile", err}, {"autorestart", "false"}});
  p->Start(true);
  ASSERT_TRUE(WaitForState(*p, State::kExited));
  EXPECT_EQ(ReadFile(out), "to-out\n");
  EXPECT_EQ(ReadFile(err), "to-err\n");
  EXPECT_EQ(p->GetStdoutLogfile(), out);
}

// With redirect_stderr, stderr lines go into the stdout log in write order and no stderr file is
// created. Both log accessors must then compare equal.
TEST_F(ProcessControlTest, RedirectStderrSharesTheStdoutLog) {
  const std::string out = dir_.File("out.log"), err = dir_.File("err.log");
  auto p = Make("redir", {{"command", "/bin/sh -c 'echo a; echo b >&2; echo c'"}, {"startsecs", "0"},
                          {"stdout_logfile", out}, {"stderr_logfile", err}, {"redirect_stderr", "true"},
                          {"autorestart", "false"}});
  p->Start(true);
  ASSERT_TRUE(WaitForState(*p, State::kExited));
  EXPECT_EQ(ReadFile(out), "a\nb\nc\n");
  EXPECT_FALSE(std::filesystem::exists(err));
  EXPECT_EQ(p->StdoutLog(), p->StderrLog());
}

TEST_F(ProcessControlTest, EnvironmentAndDirectory) {
  const std::string out = dir_.File("out.log");
  ::setenv("ORVANE_TEST_INHERITED", "from-parent", 1);
  // The environment key overrides inherited variables, and quotes around a value are removed. A
  // later duplicate key wins, so ORVANE_X is 2. Variables it does not name, such as
  // ORVANE_TEST_INHERITED, still reach the child. The expected output is "/opt/bin/from-parent/2"
  // followed by the directory.
  auto p = Make("env", {{"command", "/bin/sh -c 'echo $PATH/$ORVANE_TEST_INHERITED/$ORVANE_X; pwd'"},
                        {"startsecs", "0"}, {"stdout_logfile", out}, {"autorestart", "false"},
                        {"directory", dir_.path().string()},
                        {"environment", "PATH=\"/opt/bin\",ORVANE_X=1,ORVANE_X=2"}});
  p->Start(true);
  ASSERT_TRUE(WaitForState(*p, State::kExited));
  // Compared with the canonical path, since pwd in the child is expected to print the resolved
  // directory.
  EXPECT_EQ(ReadFile(out), "/opt/bin/from-parent/2\n" + std::filesystem::canonical(dir_.path()).string() + "\n");
  // Setting the child's PATH must not change the supervisor's own.
  EXPECT_NE(std::string(::getenv("PATH")), "/opt/bin");
}

TEST_F(ProcessControlTest, ChildInheritsOnlyItsStandardStreams) {
  // A descriptor the supervisor leaves inheritable must still not reach the child.
  const int leaky = ::open("/dev/null", O_RDONLY);
  // A descriptor numbered 3 or higher lies above the standard streams. Finding only 0, 1 and 2 in
  // the child's /proc fd list shows it was not passed on.
  ASSERT_GE(leaky, 3);
  auto p = Make("fds", {{"command", "/bin/sleep 30"}, {"startsecs", "0"}});
  p->Start(true);
  std::vector<std::string> fds;
  // Listed right after Start(true), while sleep is still running.
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(p->GetPid()) + "/fd")) {
    fds.push_back(e.path().filename().string());
  }
  std::sort(fds.begin(), fds.end());
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
  // The child leads its own process group.
  EXPECT_EQ(::getpgid(p->GetPid()), p->GetPid());
  p->Stop(true);
  ::close(leaky);
}

TEST_F(ProcessControlTest, RunsAsAnotherUser) {
  // Changing to another user needs root, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "switching users needs root";
  struct passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user 'nobody'";
  const std::string out = dir_.File("id.log");
  // Opens the scratch directory to everyone so that it is usable for user nobody.
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
  auto p = Make("asnobody", {{"command", "/bin/sh -c 'id -u; id -g; id -G'"}, {"startsecs", "0"},
                             {"stdout_logfile", out}, {"user", "nobody"}, {"autorestart", "false"}});
  p->Start(true);
  ASSERT_TRUE(WaitForState(*p, State::kExited));
  const std::string ids = std::to_string(nobody->pw_uid) + "\n" + std::to_string(nobody->pw_gid) + "\n";
  // The first two lines must be nobody's uid and primary gid; the id -G line follows.
  EXPECT_EQ(ReadFile(out).substr(0, ids.size()), ids);
  // No supplementary group of the supervisor (root's 0) is kept.
  EXPECT_EQ(ReadFile(out).find("\n0"), std::string::npos) << ReadFile(out);
}

}  // namespace
}  // namespace orvane::process
