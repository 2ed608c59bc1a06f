#include "supervisor/process/child_spawn.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "base/child_registry.h"

extern char** environ;

namespace orvane::process {
namespace {

// What a child reports through its error pipe when it cannot run the program.
struct ChildFailure {
  int stage;  // 0 exec, 1 chdir, 2 credentials, 3 streams
  int err;
};

std::vector<char*> cStrings(const std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (const std::string& s : items) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// Everything the child runs before exec is kept free of sanitizer
// instrumentation: it runs on a stack of its own in memory shared with the
// supervisor, where a sanitizer's bookkeeping would go wrong.
#define ORVANE_CHILD_CODE __attribute__((no_sanitize("address", "undefined", "thread")))

// The kernel's sigaction record (x86-64 and arm64 layout).
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  uint64_t mask;
};

ORVANE_CHILD_CODE void resetSignals() {
  KernelSigaction dfl{SIG_DFL, 0, nullptr, 0};
  for (int sig = 1; sig < 65; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, 8);
  }
  const uint64_t none = 0;
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, 8);
}

ORVANE_CHILD_CODE void writeFailure(int fd, int stage, int err) {
  ChildFailure f{stage, err};
  [[maybe_unused]] ssize_t n = ::write(fd, &f, sizeof(f));
}

ORVANE_CHILD_CODE void moveTo(int fd, int target) {
  if (fd == target) {
    ::fcntl(fd, F_SETFD, 0);  // keep it across exec
  } else {
    ::dup2(fd, target);
  }
}

// Everything the child needs, as plain values prepared by the parent.
struct ChildArgs {
  const char* path;
  char* const* argv;
  char* const* envp;
  const char* dir;  // null: inherit
  bool switch_user;
  uid_t uid;
  gid_t gid;
  const gid_t* groups;
  size_t group_count;
  int stdin_fd, stdout_fd, stderr_fd;  // already mapped to /dev/null where unset
  int err_fd;
};

// Runs in the child, which shares the supervisor's memory until it execs
// (vfork semantics): only plain system calls from here on, no allocation, no
// locks, and credentials changed with raw system calls that affect this task
// alone. Signals arrive blocked; handlers are reset before they are unblocked.
[[noreturn]] ORVANE_CHILD_CODE void execChild(const ChildArgs& a) {
  resetSignals();
  ::setpgid(0, 0);
  // Lift all three above 2 first so that moving one cannot clobber another.
  const int in2 = ::fcntl(a.stdin_fd, F_DUPFD_CLOEXEC, 3);
  const int out2 = ::fcntl(a.stdout_fd, F_DUPFD_CLOEXEC, 3);
  const int err2 = ::fcntl(a.stderr_fd, F_DUPFD_CLOEXEC, 3);
  if (in2 < 0 || out2 < 0 || err2 < 0) {
    writeFailure(a.err_fd, 3, errno);
    ::_exit(127);
  }
  moveTo(in2, 0);
  moveTo(out2, 1);
  moveTo(err2, 2);
  if (a.dir != nullptr && ::chdir(a.dir) != 0) {
    writeFailure(a.err_fd, 1, errno);
    ::_exit(127);
  }
  if (a.switch_user) {
    if (::syscall(SYS_setgroups, a.group_count, a.groups) != 0 || ::syscall(SYS_setgid, a.gid) != 0 ||
        ::syscall(SYS_setuid, a.uid) != 0) {
      writeFailure(a.err_fd, 2, errno);
      ::_exit(127);
    }
  }
  // Everything above 2 closes at exec; the error pipe reports a failed exec.
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::execve(a.path, a.argv, a.envp);
  writeFailure(a.err_fd, 0, errno);
  ::_exit(127);
}

std::vector<gid_t> supplementaryGroups(const SpawnRequest& r) {
  if (!r.user || r.user_name.empty()) return {};
  int count = 64;
  std::vector<gid_t> groups(count);
  while (::getgrouplist(r.user_name.c_str(), r.user->gid, groups.data(), &count) < 0) {
    groups.resize(count);
  }
  groups.resize(count);
  return groups;
}

ORVANE_CHILD_CODE int childMain(void* arg) { execChild(*static_cast<const ChildArgs*>(arg)); }

// Starts the child with clone(CLONE_VM | CLONE_VFORK): no copy of the
// supervisor's address space (a fork of a process with a thousand threads
// costs tens of milliseconds), and the caller resumes once the child has
// exec'd or failed. Signals stay blocked across the clone.
pid_t cloneChild(ChildArgs* args) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer keeps its state in the memory a CLONE_VM child would
  // share: under it, children are forked.
  const pid_t child = ::fork();
  if (child == 0) execChild(*args);
  return child;
#endif
  constexpr size_t kStackSize = 256 * 1024;
  void* stack = ::mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::clone(childMain, static_cast<char*>(stack) + kStackSize,
                            CLONE_VM | CLONE_VFORK | SIGCHLD, args);
  const int saved = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::munmap(stack, kStackSize);
  errno = saved;
  return pid;
}

Error failureError(const SpawnRequest& r, const std::string& path, const ChildFailure& f) {
  const std::string reason = std::strerror(f.err);
  switch (f.stage) {
    case 1: return Error::Msg("chdir " + r.dir + ": " + reason);
    case 2: return Error::Msg("fork/exec " + path + ": set credentials: " + reason);
    case 3: return Error::Msg("fork/exec " + path + ": set up standard streams: " + reason);
    default: return Error::Msg("fork/exec " + path + ": " + reason);
  }
}

}  // namespace

Result<std::string> lookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* env_path = std::getenv("PATH");
  const std::string dirs = env_path ? env_path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = end > start ? dirs.substr(start, end - start) : std::string(".");
    candidate.append("/").append(name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return Error::Msg("exec: \"" + name + "\": executable file not found in $PATH");
}

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

std::vector<std::string> mergeEnvironment(const std::vector<std::string>& base,
                                          const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  std::map<std::string, size_t> index;  // name -> position in out
  auto add = [&](const std::string& item) {
    const std::string name = item.substr(0, item.find('='));
    auto it = index.find(name);
    if (it == index.end()) {
      index.emplace(name, out.size());
      out.push_back(item);
    } else {
      out[it->second] = item;
    }
  };
  for (const std::string& item : base) add(item);
  for (const std::string& item : extra) add(item);
  return out;
}

Result<pid_t> spawnChild(const SpawnRequest& r) {
  Result<std::string> path = lookPath(r.path);
  if (!path.ok()) return path.error();
  const std::vector<char*> argv = cStrings(r.argv);
  const std::vector<char*> envp = cStrings(r.env);
  const std::vector<gid_t> groups = supplementaryGroups(r);
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return Error::Errno("open /dev/null", errno);
  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(null_fd);
    return Error::Errno("pipe", e);
  }
  ChildArgs args{path->c_str(),
                 argv.data(),
                 envp.data(),
                 r.dir.empty() ? nullptr : r.dir.c_str(),
                 r.user.has_value(),
                 r.user ? r.user->uid : 0,
                 r.user ? r.user->gid : 0,
                 groups.data(),
                 groups.size(),
                 r.stdin_fd >= 0 ? r.stdin_fd : null_fd,
                 r.stdout_fd >= 0 ? r.stdout_fd : null_fd,
                 r.stderr_fd >= 0 ? r.stderr_fd : null_fd,
                 err_pipe[1]};
  const pid_t pid = ChildRegistry::Get().SpawnOwned([&]() -> pid_t { return cloneChild(&args); });
  const int fork_errno = errno;
  ::close(err_pipe[1]);
  ::close(null_fd);
  if (pid < 0) {
    ::close(err_pipe[0]);
    return Error::Errno("fork/exec " + *path, fork_errno);
  }
  ChildFailure failure{};
  ssize_t n = 0;
  do {
    n = ::read(err_pipe[0], &failure, sizeof(failure));
  } while (n < 0 && errno == EINTR);
  ::close(err_pipe[0]);
  if (n == static_cast<ssize_t>(sizeof(failure))) {
    int status = 0;
    ChildRegistry::Get().WaitOwned(pid, &status);
    return failureError(r, *path, failure);
  }
  return pid;
}

}  // namespace orvane::process
