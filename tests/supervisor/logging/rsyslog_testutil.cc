/*
 * Implements the shared test helpers: a temporary directory, whole-file read and write, a wait
 * driven by inotify, a free loopback port, and a real rsyslogd. RsyslogServer writes an rsyslogd
 * config into its own TempDir and starts rsyslogd in the foreground. It then waits until the TCP
 * port file, the Unix socket and the pid file all exist. Received messages are read back from
 * received.log, one per line, and WaitForLines pairs that with WaitUntil. The destructor sends
 * SIGTERM and reaps the process before the TempDir member removes the directory.
 */
#include "rsyslog_testutil.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

// The process environment is handed to posix_spawnp so rsyslogd inherits the test's environment.
extern char** environ;

namespace orvane::logging::testing {

TempDir::TempDir() {
  char tmpl[] = "/tmp/orvane-logging-XXXXXX";
  char* p = ::mkdtemp(tmpl);
  path_ = p ? p : "/tmp";
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool WaitUntil(const std::string& path, const std::function<bool()>& done,
               std::chrono::milliseconds limit) {
  // The parent directory is watched rather than the file itself, so the creation of a file that
  // does not exist yet is seen.
  std::string dir = std::filesystem::path(path).parent_path().string();
  int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  // Without inotify the condition is checked once, with no waiting.
  if (fd < 0) return done();
  ::inotify_add_watch(fd, dir.c_str(),
                      IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB);
  auto deadline = std::chrono::steady_clock::now() + limit;
  // Checked once after the watch is added, so a change made before any event arrives is not
  // missed.
  bool ok = done();
  while (!ok) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    // On timeout or a poll error, the condition gets one last check and the loop ends.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      ok = done();
      break;
    }
    char buf[4096];
    // Events are only drained, non-blocking, to clear readiness. Their contents are ignored and
    // done() alone decides.
    while (::read(fd, buf, sizeof(buf)) > 0) {
    }
    ok = done();
  }
  ::close(fd);
  return ok;
}

// Binding to port 0 lets the kernel pick a free loopback port, which getsockname reads back before
// the socket is closed.
int FreePort(int type) {
  int fd = ::socket(AF_INET, type, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

RsyslogServer::RsyslogServer(int tcp_port) : udp_port_(FreePort(SOCK_DGRAM)) {
  const std::string& d = dir_.path();
  // A fixed port is opened before the chosen one, whose port file then tells
  // that both listen.
  std::string fixed;
  // This line fills the {2} slot in the config, or the slot stays empty when rsyslogd picks the
  // port.
  if (tcp_port != 0) {
    fixed = fmt::format("input(type=\"imtcp\" address=\"127.0.0.1\" port=\"{}\")\n", tcp_port);
  }
  // Each message is logged as its input name, a blank and the raw text, and messages rsyslogd
  // makes about itself are filtered out. imuxsock's system socket is turned off and a socket
  // inside this directory is used instead.
  WriteFile(dir_.File("rsyslog.conf"),
            fmt::format(R"(global(workDirectory="{0}")
module(load="imudp")
module(load="imtcp")
module(load="imuxsock" SysSock.Use="off")
input(type="imudp" address="127.0.0.1" port="{1}")
{2}input(type="imtcp" address="127.0.0.1" port="0" listenPortFileName="{0}/tcpport")
input(type="imuxsock" Socket="{0}/log" RateLimit.Interval="0")
template(name="raw" type="string" string="%inputname% %rawmsg%\n")
if $inputname != "rsyslogd" then action(type="omfile" file="{0}/received.log" template="raw")
)",
                        d, udp_port_, fixed));
  std::string conf = dir_.File("rsyslog.conf");
  std::string pidfile = dir_.File("rsyslogd.pid");
  std::string out = dir_.File("rsyslogd.out");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // stdout goes to rsyslogd.out, and stderr is duplicated onto it.
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  // -n keeps rsyslogd in the foreground, so pid_ is the process that the destructor kills and
  // waits for.
  const char* argv[] = {"rsyslogd", "-n", "-f", conf.c_str(), "-i", pidfile.c_str(), nullptr};
  int rc = ::posix_spawnp(&pid_, "rsyslogd", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  // When the spawn fails, pid_ is -1 and ready_ stays false, so the destructor does nothing.
  if (rc != 0) {
    pid_ = -1;
    return;
  }
  std::string portfile = dir_.File("tcpport");
  ready_ = WaitUntil(portfile, [&] {
    return !ReadFile(portfile).empty() && FileExists(dir_.File("log")) && FileExists(pidfile);
  });
  // A fixed port is reported as given. Otherwise the port file is parsed, so "40123\n" gives
  // 40123.
  if (ready_) tcp_port_ = tcp_port != 0 ? tcp_port : std::atoi(ReadFile(portfile).c_str());
}

RsyslogServer::~RsyslogServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
  }
}

std::vector<std::string> RsyslogServer::received() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(dir_.File("received.log")));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> RsyslogServer::WaitForLines(size_t count) {
  // The wait's result is ignored; the caller compares the returned line count itself.
  WaitUntil(dir_.File("received.log"), [&] { return received().size() >= count; });
  return received();
}

}  // namespace orvane::logging::testing
