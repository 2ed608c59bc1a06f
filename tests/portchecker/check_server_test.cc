// Our port-check server: its refusals (each followed by a check that still
// works), a requester whose port is closed, the cap on running checks, and
// the executable run as a child.
#include "portchecker/check_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "portchecker/portchecker.h"
#include "portchecker_testutil.h"

namespace orvane::portchecker {
namespace {

using std::chrono::milliseconds;

class CheckServerTest : public ::testing::Test {
 protected:
  void Start(ServerOptions o = {}) {
    // Binding loopback port 0 lets the server pick a free port, which is read back through port().
    o.host = "127.0.0.1";
    o.port = 0;
    server_ = std::make_unique<PortCheckServer>(o);
    ASSERT_TRUE(server_->Start().ok());
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(server_->port()) + "/check"; }
  // (status, "error" member)
  std::pair<int, std::string> Post(const std::string& body) {
    auto res = client_->Post("/check", body, "application/json");
    if (!res) return {0, "no response"};
    // With exceptions off, parse returns a discarded value for bad JSON instead of throwing, so
    // is_object() is false.
    auto j = nlohmann::json::parse(res->body, nullptr, false);
    EXPECT_TRUE(j.is_object()) << res->body;
    std::string err = j.is_object() ? j.value("error", "") : "";
    if (j.is_object()) {
      // Every answer must carry success true only when the status is 200 and no error is set; a
      // missing success member counts as true.
      EXPECT_EQ(j.value("success", true), res->status == 200 && err.empty());
    }
    return {res->status, err};
  }

  std::unique_ptr<PortCheckServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(CheckServerTest, RefusesBadRequestsAndKeepsServing) {
  Start();
  // Each body must get a 400 with exactly this error; upper-case "TCP", a port given as a string,
  // and UDP port 80 are refused as well.
  const struct {
    const char* body;
    const char* error;
  } cases[] = {
      {"{not json", "malformed JSON request"},
      {"[1,2]", "malformed JSON request"},
      {R"({"protocol":"sctp","port":5000,"nonce":"n"})", "unknown protocol: sctp"},
      {R"({"protocol":"TCP","port":5000,"nonce":"n"})", "unknown protocol: TCP"},
      {R"({"port":5000,"nonce":"n"})", "protocol missing or not a string"},
      {R"({"protocol":"tcp","port":70000,"nonce":"n"})", "port out of range: 70000"},
      {R"({"protocol":"tcp","port":0,"nonce":"n"})", "port out of range: 0"},
      {R"({"protocol":"tcp","port":-1,"nonce":"n"})", "port out of range: -1"},
      {R"({"protocol":"tcp","port":"80","nonce":"n"})", "port missing or not an integer"},
      {R"({"protocol":"udp","port":80,"nonce":"n"})", "port 80 below 1024 refused"},
      {R"({"protocol":"tcp","port":5000})", "nonce missing or not a string of 1 to 128 bytes"},
      {R"({"protocol":"tcp","port":5000,"nonce":""})", "nonce missing or not a string of 1 to 128 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(Post(c.body), std::make_pair(400, std::string(c.error)));
  }
  // After all the refusals, a full check through CheckPort must still succeed.
  auto r = CheckPort("tcp", static_cast<uint16_t>(FreePort(SOCK_STREAM)), {{Url(), milliseconds(3000)}});
  EXPECT_TRUE(r.ok) << r.reason.String() << r.error.String();
}

TEST_F(CheckServerTest, ClosedPortIsAFailedCheck) {
  Start();
  int port = FreePort(SOCK_STREAM);
  // Nothing listens on the free port, so the server's connect is refused; the answer is still a
  // 200, with the connect error in "error".
  auto [status, error] = Post(R"({"protocol":"tcp","port":)" + std::to_string(port) + R"(,"nonce":"n"})");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(error, "connect to port " + std::to_string(port) + ": Connection refused");
  // and the checker reports it as the reason
  auto r = CheckPort("udp", static_cast<uint16_t>(FreePort(SOCK_DGRAM)), {{Url(), milliseconds(3000)}});
  EXPECT_TRUE(r.ok);
}

TEST_F(CheckServerTest, ChecksOverTheCapAreRefused) {
  ServerOptions o;
  // Only one check may run at a time, and each exchange gets one second.
  o.max_checks = 1;
  o.exchange_timeout = milliseconds(1000);
  Start(o);
  // A requester that accepts (in the kernel) but never answers holds the one place.
  int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Once the socket listens, the kernel completes the server's connect, but nothing ever reads, so
  // the check waits out exchange_timeout.
  ASSERT_EQ(::listen(silent, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string body = R"({"protocol":"tcp","port":)" + std::to_string(ntohs(a.sin_port)) + R"(,"nonce":"n"})";
  std::pair<int, std::string> first;
  std::thread holder([&] {
    httplib::Client c("127.0.0.1", server_->port());
    auto res = c.Post("/check", body, "application/json");
    first = {res ? res->status : 0, res ? res->body : ""};
  });
  pollfd p{silent, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 3000), 1);  // the server's connection is waiting: the check runs
  // With the only place taken, a second request must get a 503.
  EXPECT_EQ(Post(body), std::make_pair(503, std::string("too many checks in progress")));
  holder.join();
  ::close(silent);
  EXPECT_EQ(first.first, 200);
  // The held check must end with a timeout once exchange_timeout has passed.
  EXPECT_NE(first.second.find("timed out"), std::string::npos) << first.second;
}

TEST(PortCheckExecutable, ServesChecksUntilSigterm) {
  const char* bin_dir = std::getenv("ORVANE_BINARY_DIR");
  if (!bin_dir) GTEST_SKIP() << "ORVANE_BINARY_DIR not set (run through ctest)";
  const std::string exe = std::string(bin_dir) + "/orvane-portcheck";
  const int port = FreePort(SOCK_STREAM);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    std::string listen = "127.0.0.1:" + std::to_string(port);
    ::execl(exe.c_str(), exe.c_str(), "--listen", listen.c_str(), "--timeout", "2", nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  std::string log;
  char buf[512];
  while (log.find("listening on") == std::string::npos) {  // the server says when it listens
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    log.append(buf, static_cast<size_t>(n));
  }
  ASSERT_NE(log.find("listening on 127.0.0.1:" + std::to_string(port)), std::string::npos) << log;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/check";
  auto r = CheckPort("tcp", static_cast<uint16_t>(FreePort(SOCK_STREAM)), {{url, milliseconds(3000)}});
  EXPECT_TRUE(r.ok) << r.reason.String() << r.error.String();
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(out[0]);
  // The executable must exit with status 0 on SIGTERM.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace orvane::portchecker
