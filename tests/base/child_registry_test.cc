/*
 * Tests ChildRegistry together with ZombieReaper. Children spawned through SpawnOwned must stay
 * available to WaitOwned even while the reaper is running. Orphans adopted through the subreaper
 * setting, and children that have been disowned, must reach the reaper's callback. Failures must
 * be reported through errno. Reaped connects the reaper to the test: its callback records each
 * status under a mutex, and WaitFor blocks until the pid appears.
 */
#include "base/child_registry.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace orvane {
namespace {

// Records what the reaper collected; tests wait on it with a generous bound
// that only keeps a broken reaper from hanging the suite.
class Reaped {
 public:
  ZombieReaper::ReapedFunc Func() {
    return [this](pid_t pid, int status) {
      std::lock_guard<std::mutex> lock(mu_);
      statuses_[pid] = status;
      cv_.notify_all();
    };
  }
  bool WaitFor(pid_t pid, int* status) {
    std::unique_lock<std::mutex> lock(mu_);
    bool seen = cv_.wait_for(lock, std::chrono::seconds(20), [&] { return statuses_.count(pid); });
    if (seen) *status = statuses_[pid];
    return seen;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<pid_t, int> statuses_;
};

pid_t ForkExiting(ChildRegistry& registry, int code) {
  // The child exits at once, so it may already be a zombie when WaitOwned runs, which is the case
  // the reaper must leave alone.
  return registry.SpawnOwned([code] {
    pid_t pid = fork();
    if (pid == 0) _exit(code);
    return pid;
  });
}

class SubreaperScope {
 public:
  // With PR_SET_CHILD_SUBREAPER set, orphaned descendants are reparented to this process, which is
  // what lets the reaper see the grandchild.
  SubreaperScope() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~SubreaperScope() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

TEST(ChildRegistryTest, OwnedChildrenKeepTheirExitStatusBesideTheReaper) {
  ChildRegistry registry;
  Reaped reaped;
  ZombieReaper reaper(registry, reaped.Func());
  std::vector<pid_t> pids;
  for (int i = 0; i < 40; ++i) {
    // Exit codes 1..40 tell each child apart in the checks below.
    pids.push_back(ForkExiting(registry, i + 1));
    ASSERT_GT(pids.back(), 0);
    EXPECT_TRUE(registry.IsOwned(pids.back()));
  }
  for (int i = 0; i < 40; ++i) {
    int status = 0;
    ASSERT_EQ(registry.WaitOwned(pids[i], &status), pids[i]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), i + 1);
    EXPECT_FALSE(registry.IsOwned(pids[i]));
  }
}

TEST(ChildRegistryTest, AdoptedOrphansAreCollected) {
  SubreaperScope subreaper;
  ChildRegistry registry;
  Reaped reaped;
  ZombieReaper reaper(registry, reaped.Func());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = registry.SpawnOwned([&] {
    pid_t pid = fork();
    if (pid == 0) {
      pid_t grandchild = fork();
      // The grandchild exits with 7; once its parent has exited too, it is an orphan of the test
      // process.
      if (grandchild == 0) _exit(7);
      (void)!write(fds[1], &grandchild, sizeof grandchild);
      _exit(0);
    }
    return pid;
  });
  ASSERT_GT(child, 0);
  close(fds[1]);
  pid_t grandchild = 0;
  // Reading the pid also waits until the child has forked the grandchild.
  ASSERT_EQ(read(fds[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
  close(fds[0]);
  int status = -1;
  ASSERT_EQ(registry.WaitOwned(child, &status), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The grandchild was never spawned through the registry, so only the reaper can report it.
  ASSERT_TRUE(reaped.WaitFor(grandchild, &status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(ChildRegistryTest, DisownedChildGoesToTheReaper) {
  ChildRegistry registry;
  Reaped reaped;
  ZombieReaper reaper(registry, reaped.Func());  // starts with no children at all
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = registry.SpawnOwned([&] {
    pid_t p = fork();
    if (p == 0) {
      close(fds[1]);
      char c;
      (void)!read(fds[0], &c, 1);  // runs until released
      _exit(3);
    }
    return p;
  });
  ASSERT_GT(pid, 0);
  int status = -1;
  // nohang on a running child returns 0 and must not consume it.
  EXPECT_EQ(registry.WaitOwned(pid, &status, /*nohang=*/true), 0);
  // From here the pid is no longer owned, so its exit is expected at the reaper.
  registry.Disown(pid);
  EXPECT_FALSE(registry.IsOwned(pid));
  close(fds[0]);
  close(fds[1]);  // the child sees end of file and exits
  ASSERT_TRUE(reaped.WaitFor(pid, &status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(ChildRegistryTest, WaitOwnedReportsAFailedSpawnAndUnknownPids) {
  ChildRegistry registry;
  errno = 0;
  // SpawnOwned must pass through both the -1 and the errno that the spawn function set.
  EXPECT_EQ(registry.SpawnOwned([] {
    errno = EAGAIN;
    return pid_t{-1};
  }),
            -1);
  EXPECT_EQ(errno, EAGAIN);
  int status = 0;
  // A pid the registry never spawned is reported as -1 with ECHILD.
  EXPECT_EQ(registry.WaitOwned(999999, &status), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace orvane
