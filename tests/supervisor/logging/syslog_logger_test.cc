/*
 * Checks the syslog logger: parsing of remote targets, the exact wire text of local and remote
 * messages under several time zones, and delivery to a real rsyslogd over UDP, TCP and its own
 * Unix socket. It also covers a missing local socket, and a TCP target that is unreachable at
 * first and so gets a BackendSysLogWriter. It further covers servers that vanish mid-use, and
 * writes after such a writer is closed. Tests that change the local socket paths put the defaults
 * back in TearDown.
 */
#include "supervisor/logging/syslog_logger.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <regex>

#include "recording_testutil.h"
#include "rsyslog_testutil.h"
#include "supervisor/logging/backend_syslog_writer.h"

namespace orvane::logging {
namespace {

using testing::RecordingEmitter;
using testing::RsyslogServer;

const std::vector<std::string> kDefaultLocalPaths = {"/dev/log", "/var/run/syslog", "/var/run/log"};

std::string Pid() { return std::to_string(::getpid()); }

// The buffer is zeroed and one byte is held back, so the name stays NUL-terminated even if
// gethostname truncates it.
std::string Host() {
  char buf[256] = {0};
  ::gethostname(buf, sizeof(buf) - 1);
  return buf;
}

// Without a network prefix the network is udp. The default port is 514 for udp and 6514 for tcp,
// and an explicit port overrides it, while "tcp4" is kept as given. "TCP" is not a network name,
// so it is read as host "TCP" with port "logs.example" and fails as an invalid port. More than two
// colon-separated parts, as in an IPv6 literal, is an invalid format.
TEST(ParseSysLogConfigTest, AddressTable) {
  struct Case {
    std::string target;
    std::string network, host;
    int port;
    std::string error;
  };
  const Case cases[] = {
      {"logs.example", "udp", "logs.example", 514, ""},
      {"tcp:logs.example", "tcp", "logs.example", 6514, ""},
      {"udp:logs.example", "udp", "logs.example", 514, ""},
      {"logs.example:1514", "udp", "logs.example", 1514, ""},
      {"tcp:logs.example:601", "tcp", "logs.example", 601, ""},
      {"tcp4:logs.example:601", "tcp4", "logs.example", 601, ""},
      {"TCP:logs.example", "udp", "TCP", 0, "invalid port"},
      {"logs.example:x", "", "", 0, "invalid port"},
      {"tcp:logs.example:", "", "", 0, "invalid port"},
      {"a:b:c:d", "", "", 0, "invalid format"},
      {"tcp:fe80::1:514", "", "", 0, "invalid format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Result<SysLogAddress> got = parseSysLogConfig(c.target);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_NE(got.error().message().find(c.error), std::string::npos) << got.error().message();
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error().String();
    EXPECT_EQ(got->network, c.network);
    EXPECT_EQ(got->host, c.host);
    EXPECT_EQ(got->port, c.port);
  }
}

// Sets TZ for one test and restores it.
class ScopedTimeZone {
 public:
  // The old value is kept so the destructor can restore or unset it. tzset makes local-time
  // conversions see the change.
  explicit ScopedTimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (had_) {
      ::setenv("TZ", old_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// The remote form has an ISO-style time with Z or a ±hh:mm offset, the host, tag[pid] and the
// message, and a newline is added only if missing. The local form has a "Mon dd hh:mm:ss" time
// with the day padded by a blank and no host, and it always appends a newline, keeping inner ones.
// Time 0 in UTC gives "Jan  1 00:00:00".
TEST(SyslogWireFormatTest, LocalAndRemoteForms) {
  const std::time_t when = 1700000000;  // 2023-11-14T22:13:20Z
  {
    ScopedTimeZone utc("UTC");
    EXPECT_EQ(FormatRemoteSyslogMessage(191, when, "node1", "web", 42, "hello"),
              "<191>2023-11-14T22:13:20Z node1 web[42]: hello\n");
    EXPECT_EQ(FormatRemoteSyslogMessage(191, when, "node1", "web", 42, "hello\n"),
              "<191>2023-11-14T22:13:20Z node1 web[42]: hello\n");
    EXPECT_EQ(FormatLocalSyslogMessage(7, when, "web", 42, "a\nb"), "<7>Nov 14 22:13:20 web[42]: a\nb\n");
    EXPECT_EQ(FormatLocalSyslogMessage(7, 0, "web", 1, ""), "<7>Jan  1 00:00:00 web[1]: \n");
  }
  {
    // POSIX TZ signs are inverted: "-5:30" is five and a half hours ahead, so 22:13:20Z becomes
    // 03:43:20+05:30 on the next day.
    ScopedTimeZone india("<+0530>-5:30");
    EXPECT_EQ(FormatRemoteSyslogMessage(191, when, "h", "t", 1, "m"),
              "<191>2023-11-15T03:43:20+05:30 h t[1]: m\n");
  }
  {
    // "3" is three hours behind UTC, giving 19:13:20-03:00.
    ScopedTimeZone west("<-03>3");
    EXPECT_EQ(FormatRemoteSyslogMessage(191, when, "h", "t", 1, "m"),
              "<191>2023-11-14T19:13:20-03:00 h t[1]: m\n");
  }
}

class SyslogRsyslogTest : public ::testing::Test {
 protected:
  void TearDown() override { TEST_SetLocalSyslogPaths(kDefaultLocalPaths); }
  std::shared_ptr<RecordingEmitter> emitter_ = std::make_shared<RecordingEmitter>();
};

// The patterns accept any timestamp of each form, since the loggers use the real clock.
const char kRemoteLine[] =
    R"(<191>\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) )";
const char kLocalLine[] = R"(<7>[A-Z][a-z]{2} [ 1-3]\d \d\d:\d\d:\d\d )";

// A reachable target gets a direct writer, not the backend one. The byte count is the caller's
// text: "hello imudp\n" is 7 + 5 = 12. rsyslogd must log each message as one line tagged with the
// input that took it.
TEST_F(SyslogRsyslogTest, RemoteUdpAndTcpMessagesReachRsyslog) {
  RsyslogServer server;
  ASSERT_TRUE(server.ready());
  struct Case {
    std::string target, input;
  };
  const Case cases[] = {
      {"127.0.0.1:" + std::to_string(server.udp_port()), "imudp"},
      {"udp:127.0.0.1:" + std::to_string(server.udp_port()), "imudp"},
      {"tcp:127.0.0.1:" + std::to_string(server.tcp_port()), "imtcp"},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto logger = NewRemoteSysLogger("web", c.target, emitter_);
    ASSERT_TRUE(logger->connected());
    ASSERT_EQ(dynamic_cast<BackendSysLogWriter*>(logger->writer()), nullptr);
    WriteResult r = logger->Write("hello " + c.input + "\n");
    EXPECT_TRUE(r.error.ok()) << r.error.String();
    EXPECT_EQ(r.n, 7 + c.input.size());
    // The count is cumulative because one server receives every case.
    std::vector<std::string> lines = server.WaitForLines(++seen);
    ASSERT_EQ(lines.size(), seen);
    std::regex want(c.input + " " + kRemoteLine + Host() + " web\\[" + Pid() + "\\]: hello " + c.input);
    EXPECT_TRUE(std::regex_match(lines.back(), want)) << lines.back();
    EXPECT_TRUE(logger->Close().ok());
  }
  EXPECT_EQ(emitter_->blocks().size(), 3u);
}

TEST_F(SyslogRsyslogTest, LocalMessagesReachTheLocalSocket) {
  RsyslogServer server;
  ASSERT_TRUE(server.ready());
  // The only local path is now rsyslogd's own socket, and remote specs that the parser refuses
  // fall back to it.
  TEST_SetLocalSyslogPaths({server.unix_socket()});
  // "syslog" itself, and remote specs the parser refuses, use the local logger.
  const std::string specs[] = {"", "logs.example:x", "a:b:c:d"};
  size_t seen = 0;
  for (const std::string& target : specs) {
    SCOPED_TRACE(target);
    auto logger = target.empty() ? NewSysLogger("web", emitter_) : NewRemoteSysLogger("web", target, emitter_);
    ASSERT_TRUE(logger->connected());
    WriteResult r = logger->Write("local " + std::to_string(seen));
    EXPECT_TRUE(r.error.ok()) << r.error.String();
    std::vector<std::string> lines = server.WaitForLines(++seen);
    ASSERT_EQ(lines.size(), seen);
    std::regex want(std::string("imuxsock ") + kLocalLine + "web\\[" + Pid() + "\\]: local " +
                    std::to_string(seen - 1));
    EXPECT_TRUE(std::regex_match(lines.back(), want)) << lines.back();
    EXPECT_TRUE(logger->Close().ok());
  }
}

// When /dev/log is absent, the default list is used. Each write fails with 0 bytes but is still
// emitted. Close repeats the connection message, reads give fault 20 and clears give "No log".
TEST_F(SyslogRsyslogTest, NoLocalLoggerRefusesEveryBlockAfterTheEmitterSawIt) {
  std::vector<std::string> paths = {"/nonexistent-orvane/log"};
  // The machine's own system logger, when it has none, takes the same path.
  if (!testing::FileExists("/dev/log")) paths = kDefaultLocalPaths;
  TEST_SetLocalSyslogPaths(paths);
  auto logger = NewSysLogger("web", emitter_);
  EXPECT_FALSE(logger->connected());
  for (const char* block : {"one", "two"}) {
    WriteResult r = logger->Write(block);
    EXPECT_EQ(r.n, 0u);
    EXPECT_EQ(r.error, Error::Msg("not connect to syslog server"));
  }
  EXPECT_EQ(emitter_->blocks(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(logger->Close(), Error::Msg("not connect to syslog server"));
  EXPECT_EQ(logger->ReadLog(0, 0).error(), Error::Fault(20, "NO_FILE"));
  EXPECT_EQ(logger->ClearCurLogFile(), Error::Msg("No log"));
}

// An unreachable TCP server gives a queued writer; blocks that come while it
// cannot connect are lost, the first block after the server appears connects.
TEST_F(SyslogRsyslogTest, BackendWriterConnectsOnceTheServerAppears) {
  // Nothing listens on this free port, so the connection fails and the logger gets a
  // BackendSysLogWriter.
  int port = testing::FreePort(SOCK_STREAM);
  auto logger = NewRemoteSysLogger("web", "tcp:127.0.0.1:" + std::to_string(port), emitter_);
  ASSERT_NE(dynamic_cast<BackendSysLogWriter*>(logger->writer()), nullptr);
  // Each write still reports all its bytes, even though "lost 1" is never delivered.
  EXPECT_EQ(logger->Write("lost 1").n, 6u);
  EXPECT_EQ(logger->Write("lost 2").n, 6u);  // returns once "lost 1" was dropped
  // rsyslogd is started on that same port.
  RsyslogServer server(port);
  ASSERT_TRUE(server.ready());
  ASSERT_EQ(server.tcp_port(), port);
  EXPECT_TRUE(logger->Write("kept").error.ok());
  EXPECT_TRUE(logger->Close().ok());
  logger.reset();  // waits for the task, which has sent "kept" by then
  std::vector<std::string> lines = server.WaitForLines(1);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("web[" + Pid() + "]: kept"), std::string::npos) << lines.back();
  // No received line may carry the block that was written while no server listened.
  for (const std::string& line : lines) EXPECT_EQ(line.find("lost 1"), std::string::npos);
}

// Once rsyslogd is gone, writes may fail but must return, and Close must not be a fault. The
// emitter has seen all 7 blocks: one before, plus three times two after.
TEST_F(SyslogRsyslogTest, VanishedServersNeitherCrashNorHang) {
  std::optional<RsyslogServer> server(std::in_place);
  ASSERT_TRUE(server->ready());
  auto tcp = NewRemoteSysLogger("web", "tcp:127.0.0.1:" + std::to_string(server->tcp_port()), emitter_);
  auto udp = NewRemoteSysLogger("web", "127.0.0.1:" + std::to_string(server->udp_port()), emitter_);
  ASSERT_TRUE(tcp->Write("before\n").error.ok());
  server.reset();  // rsyslogd ends; its ports are gone
  for (int i = 0; i < 3; i++) {
    (void)tcp->Write("after\n");
    (void)udp->Write("after\n");
  }
  EXPECT_FALSE(tcp->Close().is_fault());
  EXPECT_FALSE(udp->Close().is_fault());
  EXPECT_EQ(emitter_->blocks().size(), 7u);
}

// The writer is built directly with network, address, priority 191 and tag. The first write is
// accepted though no one listens, but after Close a write fails.
TEST(BackendSysLogWriterTest, WriteAfterCloseFailsAndDoesNotWait) {
  int port = testing::FreePort(SOCK_STREAM);
  BackendSysLogWriter writer("tcp", "127.0.0.1:" + std::to_string(port), 191, "web");
  EXPECT_TRUE(writer.Write("dropped").error.ok());
  EXPECT_TRUE(writer.Close().ok());
  EXPECT_TRUE(writer.Write("late").error.failed());
}

}  // namespace
}  // namespace orvane::logging
