/*
 * Client-side helpers for control tests: connecting to a Unix socket or an IPv4 address, sending a
 * raw HTTP request and parsing the reply, building requests, and running commands while collecting
 * their output. SendRaw reads until the peer closes, so it depends on BuildRequest's "Connection:
 * close". RunningCommand keeps a child running, lets a test wait for text on its standard output,
 * and stops the child when destroyed.
 */
#include "http_testutil.h"

#include <fcntl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

namespace orvane::supervisor::testing {
namespace {

// Lowercases ASCII letters so header names can be looked up regardless of case.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Decodes a chunked HTTP body, where each chunk is a hex size line, the data and a CRLF. Reading
// stops at a zero-size chunk or at a size line without a CRLF; for example "3\r\nabc\r\n0\r\n\r\n"
// gives "abc".
std::string Dechunk(const std::string& raw) {
  std::string out;
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t eol = raw.find("\r\n", pos);
    if (eol == std::string::npos) break;
    size_t n = std::stoul(raw.substr(pos, eol - pos), nullptr, 16);
    if (n == 0) break;
    out += raw.substr(eol + 2, n);
    // Skips the size line, the data and the CRLF that follows the data.
    pos = eol + 2 + n + 2;
  }
  return out;
}

}  // namespace

// Returns a connected descriptor, or -1 when connect fails. For "unix:" the rest of the string is
// the socket path, cut to fit sun_path.
int ConnectTo(const std::string& where) {
  if (where.rfind("unix:", 0) == 0) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, where.c_str() + 5, sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  // Any other address skips its first four characters and splits the rest at the last colon into
  // an IPv4 address and a port.
  std::string hp = where.substr(4);
  size_t colon = hp.rfind(':');
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(std::stoi(hp.substr(colon + 1))));
  inet_pton(AF_INET, hp.substr(0, colon).c_str(), &addr.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Checks whether anything accepts connections at where, closing the connection at once.
bool CanConnect(const std::string& where) {
  int fd = ConnectTo(where);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Sends the whole request, reads until the peer closes, and splits the reply at the first blank
// line. When the connection fails or no complete header block arrives, r keeps its default fields.
RawResponse SendRaw(const std::string& where, const std::string& request) {
  RawResponse r;
  int fd = ConnectTo(where);
  if (fd < 0) return r;
  for (size_t off = 0; off < request.size();) {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test process; after a short
    // send the loop sends the rest.
    ssize_t n = send(fd, request.data() + off, request.size() - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  std::string raw;
  char buf[65536];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return r;
  std::string head = raw.substr(0, head_end);
  // The status is the three characters after the first space, so "HTTP/1.1 200 OK" gives 200.
  r.status = std::stoi(head.substr(head.find(' ') + 1, 3));
  size_t pos = head.find("\r\n");
  // Each header line after the status line is split at its first colon. The name is lowercased,
  // leading spaces are trimmed from the value, and a later duplicate replaces an earlier one.
  while (pos != std::string::npos && pos < head.size()) {
    size_t next = head.find("\r\n", pos + 2);
    std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      r.headers[Lower(line.substr(0, colon))] = value;
    }
    pos = next;
  }
  r.body = raw.substr(head_end + 4);
  if (r.headers["transfer-encoding"] == "chunked") r.body = Dechunk(r.body);
  return r;
}

// Extra headers are passed as full "Name: value" lines. Content-Length is added for any body, or
// for POST or PUT even without one, so an empty POST sends "Content-Length: 0".
std::string BuildRequest(const std::string& method, const std::string& path, const std::string& body,
                         const std::vector<std::string>& headers) {
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n";
  for (const std::string& h : headers) req += h + "\r\n";
  if (!body.empty() || method == "POST" || method == "PUT")
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return req + "\r\n" + body;
}

// Runs argv to completion with stdout and stderr sharing one pipe. It returns the combined text
// and the exit status, or -1 when the child did not exit normally; exit code 127 means exec
// failed.
ProcessOutput RunCommand(const std::vector<std::string>& argv) {
  ProcessOutput result;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent must close its write end, or read would never see end of file.
  close(fds[1]);
  char buf[4096];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    result.out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Starts argv with only stdout piped back; stderr stays the test process's own.
RunningCommand::RunningCommand(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  fd_ = fds[0];
}

// Sends SIGTERM and waits for the child so it is reaped, then closes the pipe.
RunningCommand::~RunningCommand() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (fd_ >= 0) close(fd_);
}

// Reads until text occurs count times in all output so far, counting overlapping matches. It also
// stops when one poll waits the given seconds with nothing to read, or when the pipe ends, and
// returns everything read. The timeout applies to each wait, not to the whole call.
std::string RunningCommand::ReadUntil(const std::string& text, int count, int seconds) {
  auto occurrences = [&] {
    int n = 0;
    for (size_t pos = out_.find(text); pos != std::string::npos; pos = out_.find(text, pos + 1)) ++n;
    return n;
  };
  while (occurrences() < count) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, seconds * 1000) <= 0) break;
    char buf[4096];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    out_.append(buf, static_cast<size_t>(n));
  }
  return out_;
}

// Runs python3 -c with the script and extra arguments through RunCommand, so output and exit code
// come back the same way.
ProcessOutput RunPython(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv);
}

}  // namespace orvane::supervisor::testing
