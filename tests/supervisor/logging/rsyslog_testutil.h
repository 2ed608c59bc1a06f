// Test fixtures shared by the logging tests: a temporary directory, a real
// rsyslogd started on 127.0.0.1 (UDP, TCP and a Unix-domain socket of its
// own, never the system's) writing what it receives to a file, and waits on
// files driven by inotify rather than sleeps.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace orvane::logging::testing {

// A fresh directory under /tmp, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);       // "" when missing
void WriteFile(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);

// Waits (inotify on `path`'s directory, no polling) until `done` is true,
// at most `limit`; returns the last value of `done`.
bool WaitUntil(const std::string& path, const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

// A free port on 127.0.0.1 for `type` (SOCK_DGRAM or SOCK_STREAM).
int FreePort(int type);

// A real rsyslogd. Each received message becomes one line of received():
// the input's name ("imudp", "imtcp", "imuxsock"), a blank and the raw message.
class RsyslogServer {
 public:
  // A `tcp_port` of 0 lets rsyslogd choose; otherwise it listens there too.
  // The UDP port is always chosen here.
  explicit RsyslogServer(int tcp_port = 0);
  ~RsyslogServer();
  RsyslogServer(const RsyslogServer&) = delete;
  RsyslogServer& operator=(const RsyslogServer&) = delete;

  bool ready() const { return ready_; }
  int udp_port() const { return udp_port_; }
  int tcp_port() const { return tcp_port_; }
  std::string unix_socket() const { return dir_.File("log"); }
  std::vector<std::string> received() const;
  // Waits until `count` lines were received; returns them.
  std::vector<std::string> WaitForLines(size_t count);

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int udp_port_ = 0;
  int tcp_port_ = 0;
  bool ready_ = false;
};

}  // namespace orvane::logging::testing
