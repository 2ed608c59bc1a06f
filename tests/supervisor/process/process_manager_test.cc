/*
 * Checks the process manager, which holds processes under a key. It covers creation from config
 * entries, where an existing key keeps its process, and lookup by name, by group:name and by
 * group:*. It also covers removal and re-adding, walks in priority order (plain and queued), how
 * autostart is read, and stopping everything, including a child that ignores its stop signal. Each
 * test runs a Manager on its own TestServices, and Create supplies a long sleep as the command, so
 * started processes stay up until stopped.
 */
#include "supervisor/process/process_manager.h"

#include <gtest/gtest.h>

#include <set>

#include "process_testutil.h"

namespace orvane::process {
namespace {

using testing::LogCapture;
using testing::MakeEntry;
using testing::TestServices;
using testing::WaitForState;

class ManagerTest : public ::testing::Test {
 protected:
  std::shared_ptr<Process> Create(const std::string& section, std::map<std::string, std::string> keys,
                                  const std::string& group = "") {
    // Tests that don't care about the command get a long sleep, so a started process stays up
    // until it is stopped.
    if (keys.count("command") == 0) keys["command"] = "/bin/sleep 30";
    // An empty group makes MakeEntry use the part of the section after the colon.
    return manager_.CreateProcess("sup", MakeEntry(section, keys, group));
  }
  std::vector<std::string> Names(const std::vector<std::shared_ptr<Process>>& ps) {
    std::vector<std::string> out;
    for (const auto& p : ps) out.push_back(p->GetName());
    return out;
  }

  LogCapture log_;
  testing::ScratchDir dir_;
  TestServices services_;
  // Members are initialized in declaration order, so the manager must come after services_, whose
  // options it takes.
  Manager manager_{services_.Options()};
};

// An eventlistener is not found by name, and each lookup that finds nothing logs its pattern.
TEST_F(ManagerTest, FindMatchByNameGroupAndWildcard) {
  Create("program:web", {{"priority", "2"}}, "g");
  Create("program:db", {{"priority", "1"}}, "g");
  Create("program:solo", {});
  Create("eventlistener:lst", {});
  EXPECT_EQ(Names(manager_.FindMatch("web")), std::vector<std::string>{"web"});
  EXPECT_EQ(Names(manager_.FindMatch("g:*")), (std::vector<std::string>{"db", "web"}));
  EXPECT_EQ(Names(manager_.FindMatch("g:web")), std::vector<std::string>{"web"});
  EXPECT_EQ(Names(manager_.FindMatch("solo:solo")), std::vector<std::string>{"solo"});
  EXPECT_TRUE(manager_.FindMatch("other:web").empty());
  EXPECT_TRUE(manager_.FindMatch("lst").empty());
  EXPECT_EQ(log_.Count({"fail to find process:lst"}), 1);
  EXPECT_EQ(log_.Count({"fail to find process:other:web"}), 1);
}

// Find returns null unless the pattern matches exactly one process: g:* matches two, while star:*
// finds the program literally named "*".
TEST_F(ManagerTest, FindNeedsExactlyOneMatchingName) {
  Create("program:web", {}, "g");
  Create("program:api", {}, "g");
  Create("program:*", {}, "star");
  ASSERT_NE(manager_.Find("web"), nullptr);
  EXPECT_EQ(manager_.Find("g:web")->GetName(), "web");
  EXPECT_EQ(manager_.Find("g:*"), nullptr);
  EXPECT_EQ(manager_.Find("star:*")->GetName(), "*");
  EXPECT_EQ(manager_.Find("nothing"), nullptr);
}

// Creating an existing key again returns the same running object and ignores the new command; both
// calls log the create line, and a "group:" section yields no process.
TEST_F(ManagerTest, CreateKeepsTheExistingProcess) {
  auto first = Create("program:web", {{"startsecs", "0"}});
  first->Start(true);
  const int pid = first->GetPid();
  auto again = Create("program:web", {{"command", "/bin/true"}});
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->GetPid(), pid);
  EXPECT_EQ(again->GetState(), State::kRunning);
  EXPECT_EQ(log_.Count({"create process:web"}), 2);
  EXPECT_EQ(manager_.CreateProcess("sup", MakeEntry("group:g", {})), nullptr);
  first->Stop(true);
}

// Remove returns the process once and null after that, and it logs both calls.
TEST_F(ManagerTest, AddRemoveClear) {
  auto p = Create("program:a", {});
  Create("eventlistener:l", {});
  EXPECT_EQ(manager_.Remove("a"), p);
  EXPECT_EQ(manager_.Remove("a"), nullptr);
  EXPECT_EQ(log_.Count({"remove process:a"}), 2);
  manager_.Add("b", p);
  // Stored under "b", named "a": found by the key, but Find wants the name too.
  EXPECT_EQ(manager_.FindMatch("b"), std::vector<std::shared_ptr<Process>>{p});
  EXPECT_EQ(manager_.Find("b"), nullptr);
  // Clear drops every entry, so lookups and walks then see nothing.
  manager_.Clear();
  EXPECT_TRUE(manager_.FindMatch("b").empty());
  size_t walked = 0;
  manager_.ForEachProcess([&](const std::shared_ptr<Process>&) { ++walked; });
  EXPECT_EQ(walked, 0u);
}

// Processes are created out of priority order, and ForEachProcess visits them by ascending
// priority.
TEST_F(ManagerTest, WalksInStartOrder) {
  Create("program:c", {{"priority", "30"}});
  Create("program:a", {{"priority", "10"}});
  Create("program:b", {{"priority", "20"}});
  std::vector<std::string> order;
  manager_.ForEachProcess([&](const std::shared_ptr<Process>& p) { order.push_back(p->GetName()); });
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  ProcessQueue results;
  // AsyncForEachProcess returns how many processes it queued; results may come back in any order,
  // so exactly n are popped and compared as a set.
  const size_t n = manager_.AsyncForEachProcess([](const std::shared_ptr<Process>&) {}, results);
  ASSERT_EQ(n, 3u);
  std::set<std::string> seen;
  for (size_t i = 0; i < n; ++i) seen.insert(results.Pop()->GetName());
  EXPECT_EQ(seen, (std::set<std::string>{"a", "b", "c"}));
}

// Only a missing key or the exact "true" autostarts, while "True", "1" and the other values leave
// the process kStopped; after StopAllProcesses no process is running.
TEST_F(ManagerTest, AutostartMustReadExactlyTrue) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true}, {"true", true}, {"false", false}, {"False", false}, {"0", false}, {"True", false}, {"1", false}};
  std::vector<std::shared_ptr<Process>> ps;
  for (size_t i = 0; i < cases.size(); ++i) {
    std::map<std::string, std::string> keys = {{"startsecs", "0"}};
    if (!cases[i].first.empty()) keys["autostart"] = cases[i].first;
    ps.push_back(Create("program:p" + std::to_string(i), keys));
  }
  manager_.StartAutoStartPrograms();
  for (size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].second) {
      EXPECT_TRUE(WaitForState(*ps[i], State::kRunning)) << cases[i].first;
    } else {
      EXPECT_EQ(ps[i]->GetState(), State::kStopped) << cases[i].first;
    }
  }
  manager_.StopAllProcesses();
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_NE(ps[i]->GetState(), State::kRunning);
  }
}

// stubborn ignores TERM, and the test waits for "ready" in its log so the trap is set before
// stopping.
TEST_F(ManagerTest, StopAllWaitsForTheStubbornOne) {
  auto polite = Create("program:polite", {{"startsecs", "0"}, {"stopsignal", "TERM"}});
  auto stubborn = Create("program:stubborn",
                         {{"command", "/bin/sh -c \"trap '' TERM; echo ready; while :; do sleep 0.05; done\""},
                          {"startsecs", "0"}, {"stopsignal", "TERM"}, {"stopwaitsecs", "1"},
                          {"stdout_logfile", dir_.File("out.log")}});
  auto lst = Create("eventlistener:lst", {});
  polite->Start(true);
  stubborn->Start(true);
  ASSERT_TRUE(testing::WaitForFileText(dir_.File("out.log"), "ready"));
  // This call returns only when both programs are kExited; stubborn ends after stopwaitsecs 1 (300
  // ms here) and one forced kill, and the listener, never started, stays kStopped.
  manager_.StopAllProcesses();
  EXPECT_EQ(polite->GetState(), State::kExited);
  EXPECT_EQ(stubborn->GetState(), State::kExited);
  EXPECT_EQ(log_.Count({"program=stubborn", "force to kill the program"}), 1);
  EXPECT_EQ(lst->GetState(), State::kStopped);
}

}  // namespace
}  // namespace orvane::process
