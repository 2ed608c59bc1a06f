// Many threads driving one process at once: starts, stops, signals and
// reads must neither deadlock nor leave a child or a thread behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <random>
#include <thread>

#include "base/child_registry.h"
#include "process_testutil.h"
#include "supervisor/process/process.h"

namespace orvane::process {
namespace {

using testing::MakeEntry;
using testing::TestServices;

TEST(ProcessConcurrency, HammeredProcessEndsCleanly) {
  testing::LogCapture log;
  TestServices services;
  auto p = Process::NewProcess(
      "sup",
      MakeEntry("program:hammer", {{"command", "/bin/sh -c 'sleep 0.02'"}, {"startsecs", "0"},
                                   {"autorestart", "true"}, {"stopsignal", "TERM"}, {"stopwaitsecs", "1"}}),
      services.Options(100));
  std::atomic<bool> done{false};
  std::vector<pid_t> seen_pids[4];
  std::vector<std::thread> threads;
  // Thread 0 keeps starting the program and lets each child run.
  threads.emplace_back([&] {
    for (int round = 0; round < 60; ++round) {
      p->Start(true);
      (void)p->TEST_WaitForState(State::kRunning, std::chrono::milliseconds(300));
      if (p->GetPid() > 0) seen_pids[0].push_back(p->GetPid());
      (void)p->TEST_WaitForState(State::kExited, std::chrono::milliseconds(300));
    }
    done = true;
  });
  // The others interfere: stops, starts, signals, input and reads.
  for (int t = 1; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(t);
      for (int i = 0; !done; ++i) {
        const unsigned r = rng() % 100;
        if (r < 3) {
          p->Stop(r == 0);
        } else if (r < 20) {
          p->Start(r < 10);
        } else if (r < 40) {
          (void)p->Signal(SIGTERM, r % 2 == 0);
        } else if (r < 50) {
          (void)p->SendProcessStdin("x\n");
        } else {
          (void)p->GetDescription();
          (void)p->GetExitstatus();
          (void)p->GetStopTime();
          if (p->GetPid() > 0) seen_pids[t].push_back(p->GetPid());
        }
        // Pace the interference (about a thousand operations a second).
        (void)p->TEST_WaitForState(State::kUnknown, std::chrono::milliseconds(1));
      }
    });
  }
  for (std::thread& th : threads) th.join();
  p->Stop(true);
  // The hammering started real children many times over.
  EXPECT_GE(log.Count({"program=hammer", "success to start program"}), 10);
  const State s = p->GetState();
  EXPECT_NE(s, State::kRunning);
  EXPECT_NE(s, State::kStarting);
  p.reset();  // joins the start task
  EXPECT_EQ(services.children.Size(), 0u);
  for (const auto& pids : seen_pids) {
    for (pid_t pid : pids) EXPECT_FALSE(ChildRegistry::Get().IsOwned(pid)) << pid;  // collected
  }
}

}  // namespace
}  // namespace orvane::process
