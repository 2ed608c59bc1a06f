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

void writeFailure(int fd, int stage, int err) {
  ChildFailure f{stage, err};
  [[maybe_unused]] ssize_t n = ::write(fd, &f, sizeof(f));
}

void moveTo(int fd, int target) {
  if (fd == target) {
    ::fcntl(fd, F_SETFD, 0);  // keep it across exec
  } else {
    ::dup2(fd, target);
  }
}

// Runs in the child, which shares the supervisor's memory until it execs
// (vfork semantics): only plain system calls from here on, no allocation, no
// locks, and credentials changed with raw system calls that affect this task
// alone. Signals arrive blocked; handlers are reset before they are unblocked.
[[noreturn]] void execChild(const SpawnRequest& r, const char* path, char* const* argv,
                            char* const* envp, const std::vector<gid_t>& groups, int null_fd,
                            int err_fd) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::setpgid(0, 0);
  const int in = r.stdin_fd >= 0 ? r.stdin_fd : null_fd;
  const int out = r.stdout_fd >= 0 ? r.stdout_fd : null_fd;
  const int errs = r.stderr_fd >= 0 ? r.stderr_fd : null_fd;
  // Lift all three above 2 first so that moving one cannot clobber another.
  const int in2 = ::fcntl(in, F_DUPFD_CLOEXEC, 3);
  const int out2 = ::fcntl(out, F_DUPFD_CLOEXEC, 3);
  const int err2 = ::fcntl(errs, F_DUPFD_CLOEXEC, 3);
  if (in2 < 0 || out2 < 0 || err2 < 0) {
    writeFailure(err_fd, 3, errno);
    ::_exit(127);
  }
  moveTo(in2, 0);
  moveTo(out2, 1);
  moveTo(err2, 2);
  if (!r.dir.empty() && ::chdir(r.dir.c_str()) != 0) {
    writeFailure(err_fd, 1, errno);
    ::_exit(127);
  }
  if (r.user) {
    if (::syscall(SYS_setgroups, groups.size(), groups.data()) != 0 ||
        ::syscall(SYS_setgid, r.user->gid) != 0 || ::syscall(SYS_setuid, r.user->uid) != 0) {
      writeFailure(err_fd, 2, errno);
      ::_exit(127);
    }
  }
  // Everything above 2 closes at exec; the error pipe reports a failed exec.
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::execve(path, argv, envp);
  writeFailure(err_fd, 0, errno);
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

struct ChildArgs {
  const SpawnRequest* request;
  const char* path;
  char* const* argv;
  char* const* envp;
  const std::vector<gid_t>* groups;
  int null_fd;
  int err_fd;
};

int childMain(void* arg) {
  const ChildArgs* a = static_cast<const ChildArgs*>(arg);
  execChild(*a->request, a->path, a->argv, a->envp, *a->groups, a->null_fd, a->err_fd);
}

// Starts the child with clone(CLONE_VM | CLONE_VFORK): no copy of the
// supervisor's address space (a fork of a process with a thousand threads
// costs tens of milliseconds), and the caller resumes once the child has
// exec'd or failed. Signals stay blocked across the clone.
pid_t cloneChild(ChildArgs* args) {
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
  ChildArgs args{&r, path->c_str(), argv.data(), envp.data(), &groups, null_fd, err_pipe[1]};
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
