/*
 * Runs one program as a child with no shell. It resolves argv[0] against PATH, then spawns it with
 * standard input and output on the null device and standard error on a pipe. It pumps that pipe
 * line by line into a callback and then waits for the exit status. Spawn and wait both go through
 * ChildRegistry's owned calls.
 */
#include "launcher/shell_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "base/child_registry.h"
#include "base/path.h"

extern char** environ;

namespace orvane {
namespace {

// Closes its fd on scope exit.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The program to exec: PATH lookup for a bare name, `dir` for a relative
// path with a slash.
Result<std::string> ResolveProgram(const std::string& name, const std::string& dir) {
  // The child changes to `dir` before exec, so a relative name resolves there.
  (void)dir;
  // A name with a slash is returned as given, so the existence check is left to the spawn itself.
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view p = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    size_t colon = p.find(':');
    std::string_view elem = p.substr(0, colon);
    // An empty PATH element stands for the current directory.
    std::string candidate = JoinPath(elem.empty() ? "." : elem, name);
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      // A hit found through a relative PATH element is made absolute against the launcher's own
      // working directory, because the child changes to dir before exec and would otherwise look
      // there.
      if (candidate[0] == '/') return candidate;
      char cwd[4096];
      if (::getcwd(cwd, sizeof cwd) == nullptr) return Error::Errno("getcwd", errno);
      return JoinPath(cwd, candidate);
    }
    if (colon == std::string_view::npos) break;
    p.remove_prefix(colon + 1);
  }
  return Error::Msg("exec: \"" + name + "\": executable file not found in $PATH");
}

// Reads the child's standard error until it closes, line by line.
void PumpLines(int fd, const std::function<void(std::string_view)>& on_line) {
  std::string pending;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    size_t start = 0;
    // Each complete line goes out without its newline; reading a, newline, b hands out a and keeps
    // b pending until more data or the end arrives.
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
      on_line(std::string_view(pending).substr(start, nl - start));
    pending.erase(0, start);
  }
  // A last line with no trailing newline is still delivered.
  if (!pending.empty()) on_line(pending);
}

Error StatusError(int status) {
  if (WIFEXITED(status)) {
    int code = WEXITSTATUS(status);
    return code == 0 ? Error() : Error::Msg("exit status " + std::to_string(code));
  }
  if (WIFSIGNALED(status)) {
    std::string name = ::strsignal(WTERMSIG(status));
    // The signal's description gets its first letter lower-cased to form the signal: name text.
    if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return Error::Msg("signal: " + name);
  }
  return Error::Msg("unexpected wait status " + std::to_string(status));
}

}  // namespace

Error RunProgram(const std::vector<std::string>& argv, const std::string& dir,
                 const std::function<void(std::string_view line)>& on_stderr_line) {
  auto program = ResolveProgram(argv[0], dir);
  if (!program.ok()) return program.error();
  int fds[2];
  // Close-on-exec keeps both ends out of the child, except the dup2 onto fd 2, whose duplicate
  // does not inherit the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error::Errno("pipe", errno);
  Fd read_end(fds[0]), write_end(fds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), 2);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  // The child starts with an empty signal mask, whatever the launcher's thread has blocked.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = 0;
  ChildRegistry::Get().SpawnOwned([&] {
    rc = ::posix_spawn(&pid, program->c_str(), &actions, &attr, args.data(), environ);
    return rc == 0 ? pid : -1;
  });
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Error::Msg("fork/exec " + *program + ": " + ::strerror(rc));

  // The parent's copy of the write end must close before reading, or the read would never reach
  // end of file.
  write_end.reset();
  PumpLines(read_end.get(), on_stderr_line);
  int status = 0;
  if (ChildRegistry::Get().WaitOwned(pid, &status) < 0) return Error::Errno("wait " + *program, errno);
  return StatusError(status);
}

}  // namespace orvane
