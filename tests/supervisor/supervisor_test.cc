// Supervisor::Reload against real configuration files and children: group
// comparison, removed programs, resource minimums, the supervisor log and
// the application log's redirection, the pid file, listeners reopened.
#include "supervisor/supervisor.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "http_testutil.h"
#include "supervisor/rlimit.h"
#include "supervisor_fixture.h"

namespace orvane::supervisor {
namespace {

using testing::SupervisorFixture;

// Builds one program section in supervisord's format. The child sleeps long enough to stay running
// across reloads, startsecs=0 asks for no minimum run time, and autorestart=false keeps an exit
// from respawning it. The extra lines are appended after these keys.
std::string Program(const std::string& name, const std::string& extra = "") {
  return "[program:" + name + "]\ncommand=/bin/sleep 1000\nstartsecs=0\nautorestart=false\n" + extra;
}

// Sorting makes the text independent of the order Reload lists names in; an empty vector gives an
// empty string.
std::string Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

// Formats a reload result as "+added ~changed -removed"; for example, one added group d and
// nothing else gives "+d ~ -".
std::string Groups(const Supervisor::ReloadResult& r) {
  return "+" + Sorted(r.addedGroups) + " ~" + Sorted(r.changedGroups) + " -" + Sorted(r.removedGroups);
}

// The count includes "." and "..", and the descriptor opendir itself holds. Only two counts taken
// the same way are compared, so these constant extras cancel out.
int OpenFds() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (readdir(d)) ++n;
  closedir(d);
  return n;
}

class ReloadTest : public SupervisorFixture {
 protected:
  // Rewrites the configuration file and reloads it, so each call is compared against whatever the
  // previous load or reload saw.
  Supervisor::ReloadResult Again(const std::string& text) {
    Write(text);
    return sup_->Reload();
  }
};

TEST_F(ReloadTest, GroupsAddedChangedAndRemoved) {
  Load(Program("a") + Program("b") + Program("c") + "[group:g]\nprograms=a,b\n");
  struct Step {
    std::string config, want;
  } steps[] = {
      {Program("a") + Program("b") + Program("c") + "[group:g]\nprograms=a,b\n", "+ ~ -"},
      {Program("a") + Program("b") + Program("c") + Program("d") + "[group:g]\nprograms=a,b\n", "+d ~ -"},
      {Program("a") + Program("b") + Program("c") + Program("d") + "[group:g]\nprograms=a\n", "+b ~g -"},
      {Program("a") + Program("b") + Program("d") + "[group:g]\nprograms=a\n", "+ ~ -c"},
      {Program("a") + Program("b") + Program("d") + "[group:g]\nprograms=a\n", "+ ~ -"},
  };
  // Each step is compared with the one before it. The first repeats the loaded text, so nothing
  // changes. Adding d adds group d. Dropping b from g changes g and makes b a group of its own
  // again. Removing c removes its group. The same text again reports nothing.
  for (const Step& s : steps) EXPECT_EQ(Groups(Again(s.config)), s.want) << s.config;
}

TEST_F(ReloadTest, RemovedProgramIsStoppedAndForgotten) {
  Load(Program("keep") + Program("gone"));
  // Handles are taken before the reload so the removed program's process can still be watched
  // after the manager forgets it.
  std::shared_ptr<process::Process> gone = sup_->GetManager().Find("gone");
  std::shared_ptr<process::Process> keep = sup_->GetManager().Find("keep");
  ASSERT_TRUE(gone && keep);
  ASSERT_TRUE(process::testing::WaitForState(*gone, process::State::kRunning));
  ASSERT_TRUE(process::testing::WaitForState(*keep, process::State::kRunning));
  int keep_pid = keep->GetPid();
  Supervisor::ReloadResult r = Again(Program("keep"));
  EXPECT_EQ(Groups(r), "+ ~ -gone");
  EXPECT_EQ(sup_->GetManager().Find("gone"), nullptr);
  // The removed child is actually stopped, not just dropped from the manager's table.
  EXPECT_TRUE(process::testing::WaitForState(*gone, process::State::kExited));
  AllProcessInfoReply all;
  ASSERT_TRUE(sup_->GetAllProcessInfo(nullptr, {}, &all).ok());
  ASSERT_EQ(all.AllProcessInfo.size(), 1u);
  EXPECT_EQ(all.AllProcessInfo[0].Name, "keep");
  EXPECT_EQ(keep->GetPid(), keep_pid);  // a remaining section keeps its running process
}

TEST_F(ReloadTest, NoSupervisordSection) {
  Load(Program("a"));
  // Without a [supervisord] section the identifier keeps its default.
  EXPECT_EQ(sup_->GetSupervisorID(), "supervisor");
  LogReply log;
  Error e = sup_->ReadLog(nullptr, {0, 0}, &log);
  EXPECT_EQ(e.fault_code(), 20);  // still the null logger
}

TEST_F(ReloadTest, ResourceMinimums) {
  rlimit nofile{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &nofile), 0);
  // A value one above the hard limit only exists when that limit is finite.
  ASSERT_NE(nofile.rlim_max, RLIM_INFINITY);
  uint64_t over = nofile.rlim_max + 1;
  // Only minfds is looked at when both are set.
  Load("[supervisord]\nminfds=1\nminprocs=" + std::to_string(over) + "000000\n" + Program("a"));
  Supervisor::ReloadResult r = Again("[supervisord]\nminfds=" + std::to_string(over) + "\n" + Program("a"));
  EXPECT_EQ(r.error.message(),
            "NOFILE " + std::to_string(over) + " is greater than Hard limit " + std::to_string(nofile.rlim_max));
  // The failed minimum ends the run, seen as a single exit with code 1.
  EXPECT_EQ(WaitExits(), std::vector<int>{1});
}

TEST(CheckMinLimit, RaisesTheSoftLimitToTheHardOne) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit lowered = before;
  // A soft limit of 64 puts the requested minimum of 100 above the current limit, which assumes
  // the hard limit allows at least 100.
  lowered.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  EXPECT_TRUE(checkMinLimit(RLIMIT_NOFILE, "NOFILE", 100).ok());
  rlimit after{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
  // The soft limit is raised all the way to the hard limit, not just to the requested 100.
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  // A minimum that is already met succeeds without change.
  EXPECT_TRUE(checkMinLimit(RLIMIT_NOFILE, "NOFILE", 10).ok());
  // Restores the original limits for later tests in the same process.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
}

TEST(LogLevel, Names) {
  struct Case {
    std::string name;
    applog::Level level;
  } cases[] = {{"critical", applog::Level::kFatal}, {"ERROR", applog::Level::kError},
               {"WARN", applog::Level::kWarning},   {"warning", applog::Level::kDebug},
               {"Info", applog::Level::kInfo},      {"trace", applog::Level::kDebug}};
  // Case does not matter, as "ERROR" and "Info" show; "critical" maps to kFatal and "trace" to
  // kDebug.
  for (const Case& c : cases) EXPECT_EQ(toLogLevel(c.name), c.level) << c.name;
}

TEST_F(ReloadTest, StdoutLogfileChangesNothing) {
  Load("[supervisord]\nlogfile=/dev/stdout\npidfile=%(here)s/sup.pid\nloglevel=error\n" + Program("a"));
  // With logfile=/dev/stdout the rest of the section is not applied: no pid file is written, and
  // the level stays kInfo despite loglevel=error.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("sup.pid")));
  EXPECT_EQ(applog::GetLevel(), applog::Level::kInfo);
}

TEST_F(ReloadTest, ApplicationLogFollowsTheSupervisorLogAcrossReloads) {
  std::string config = "[supervisord]\nlogfile=%(here)s/sup.log\npidfile=%(here)s/sup.pid\nloglevel=WARN\n" +
                       Program("a");
  Load(config);
  EXPECT_EQ(applog::GetLevel(), applog::Level::kWarning);
  EXPECT_TRUE(std::filesystem::exists(dir_.File("sup.pid")));
  // Reloads before the baseline, so descriptors that a reload opens for good are already counted.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Again(config).error.ok());
  // The child's pipes are opened by its start task: let it get there first.
  ASSERT_TRUE(process::testing::WaitForState(*sup_->GetManager().Find("a"), process::State::kRunning));
  int fds = OpenFds();
  std::atomic<bool> done{false};
  std::atomic<int> written{0};
  // Logs markers while the reloads below replace the log. It runs until done is set and at least
  // 200 markers are out; written records how many calls finished.
  std::thread writer([&] {
    for (int i = 0; !done.load() || i < 200; ++i) {
      applog::Warn("marker-", i);
      written = i + 1;
    }
  });
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(Again(config).error.ok());
  done = true;
  writer.join();
  EXPECT_LE(OpenFds(), fds);  // replaced logs are closed
  LogReply log;
  ASSERT_TRUE(sup_->ReadLog(nullptr, {0, 0}, &log).ok());
  // Every marker written during the reopenings must appear in the log the supervisor now reads,
  // each as a "msg=" field ending the line.
  for (int i = 0; i < written.load(); ++i)
    ASSERT_NE(log.Log.find("msg=marker-" + std::to_string(i) + "\n"), std::string::npos) << i;
  // The level is process-wide, so it is reset for later tests.
  applog::SetLevel(applog::Level::kInfo);
}

TEST_F(ReloadTest, ListenersAreReopenedAndAcceptedConnectionsServed) {
  // Port 0 lets the kernel choose a free port; BoundAddress reads back the one bound. The ticker
  // prints a line every 0.2 seconds into its stdout log.
  std::string with_server =
      "[inet_http_server]\nport=127.0.0.1:0\n" +
      Program("ticker", "command=/bin/sh -c 'while true; do echo tick; sleep 0.2; done'\nstdout_logfile=" +
                            dir_.File("ticker.log") + "\n");
  Load(with_server);
  std::string first = sup_->GetXMLRPC().BoundAddress("tcp");
  // A live tail: a request in progress while the listener is reopened.
  testing::RunningCommand tail({"curl", "-s", "-N", "http://" + first + "/logtail/ticker/stdout"});
  // Waits for the first tick so the tail is already streaming when the reload happens.
  ASSERT_NE(tail.ReadUntil("tick", 1).find("tick"), std::string::npos);
  ASSERT_TRUE(Again(with_server).error.ok());
  // The reopened listener may sit on another port, so its address is read again.
  std::string second = sup_->GetXMLRPC().BoundAddress("tcp");
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(testing::SendRaw("tcp:" + second, testing::BuildRequest("GET", "/program/list", "")).status, 200);
  // Each "tick" holds one 'k', so four 'k's mean four ticks arrived through the connection opened
  // before the reload.
  std::string got = tail.ReadUntil("tick", 4);
  EXPECT_GE(std::count(got.begin(), got.end(), 'k'), 4) << got;  // still streaming after the reload
  // The old address no longer accepts connections.
  EXPECT_FALSE(testing::CanConnect("tcp:" + first));
  // Closed listeners do not pile up over reloads.
  ASSERT_TRUE(Again(with_server).error.ok());
  int fds = OpenFds();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Again(with_server).error.ok());
  EXPECT_LE(OpenFds(), fds + 1);  // +1: a listener whose accept loop is still winding down
}

TEST_F(ReloadTest, WaitForExitStopsAllAfterRestart) {
  Load(Program("a"));
  ASSERT_TRUE(process::testing::WaitForState(*sup_->GetManager().Find("a"), process::State::kRunning));
  // WaitForExit blocks on its own thread until the Restart call below lets it return; by then
  // program a has been stopped.
  std::thread waiter([&] { sup_->WaitForExit(); });
  RetReply r;
  ASSERT_TRUE(sup_->Restart(nullptr, {}, &r).ok());
  waiter.join();
  EXPECT_EQ(sup_->GetManager().Find("a")->GetState(), process::State::kExited);
}

}  // namespace
}  // namespace orvane::supervisor
