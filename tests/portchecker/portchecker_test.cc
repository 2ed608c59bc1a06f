// CheckPort end to end: against our own port-check server on 127.0.0.1 for
// TCP and UDP, and against stand-in servers for every failure answer.
#include "portchecker/portchecker.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include "portchecker/check_server.h"
#include "portchecker_testutil.h"

namespace orvane::portchecker {
namespace {

using std::chrono::milliseconds;

// Builds a Config aggregate in field order, the check server URL and then the time limit, which is
// 3000 ms unless a test passes its own.
Config Cfg(const std::string& url, milliseconds timeout = milliseconds(3000)) { return {url, timeout}; }

// Options for a real PortCheckServer on loopback; port 0 lets the system pick a free port, which
// the test reads back through server.port() after Start succeeds.
ServerOptions Loopback() {
  ServerOptions o;
  o.host = "127.0.0.1";
  o.port = 0;
  o.exchange_timeout = milliseconds(2000);
  return o;
}

// Fills a StandIn handler's response with the given status and body, typed as JSON; every scripted
// answer below goes through it.
void Json(httplib::Response& r, int status, const std::string& body) {
  r.status = status;
  r.set_content(body, "application/json");
}

// For each protocol spelling, a free port of the matching socket type is checked through the real
// server, and the result must be ok with both reason and error clear.
TEST(CheckPort, ReachableThroughOurServer) {
  PortCheckServer server(Loopback());
  ASSERT_TRUE(server.Start().ok());
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/check";
  // The mixed-case spellings show that CheckPort takes the protocol name in any case.
  for (const char* proto : {"tcp", "udp", "TCP", "Udp"}) {
    SCOPED_TRACE(proto);
    // Only the first letter picks the socket type, so "TCP" and "tcp" get SOCK_STREAM and "udp"
    // and "Udp" get SOCK_DGRAM, matching the kind of port the check will open.
    int type = (proto[0] == 't' || proto[0] == 'T') ? SOCK_STREAM : SOCK_DGRAM;
    auto r = CheckPort(proto, static_cast<uint16_t>(FreePort(type)), {Cfg(url)});
    EXPECT_TRUE(r.ok) << r.reason.String() << " / " << r.error.String();
    EXPECT_TRUE(r.reason.ok());
    EXPECT_TRUE(r.error.ok());
  }
}

// One scripted server answer, and the message it must produce in the result.
struct Answer {
  const char* name;
  int status;
  const char* body;
  bool is_reason;  // the text comes back as the reason (else as the error)
  // The expected message; it is empty for a failure that carries no text.
  const char* text;
};

TEST(CheckPort, ServerAnswers) {
  // The cases give the mapping: a non-200 status is an error, carrying the body's error text for
  // 403 but "server error" for 500; a 200 with success false is a reason; an undecodable 200 is a
  // decode error.
  const Answer cases[] = {
      {"403 with an error", 403, R"({"success":false,"error":"forbidden here"})", false, "forbidden here"},
      {"500", 500, R"({"error":"not read"})", false, "server error"},
      {"success false", 200, R"({"success":false,"error":"connect: refused"})", true, "connect: refused"},
      {"400 without error", 400, R"({"success":false})", false, ""},
      {"not JSON", 200, "<html>", false, "decode port-check response: not a JSON object"},
      {"success of the wrong type", 200, R"({"success":"yes"})", false,
       "decode port-check response: \"success\" is not a boolean"},
  };
  for (const Answer& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler captures c by reference; this holds because the server is destroyed at the end
    // of each iteration, before c moves on.
    StandIn server([&](const httplib::Request&, httplib::Response& r) { Json(r, c.status, c.body); });
    auto r = CheckPort("tcp", static_cast<uint16_t>(FreePort(SOCK_STREAM)), {Cfg(server.url())});
    EXPECT_FALSE(r.ok);
    const Error& got = c.is_reason ? r.reason : r.error;
    const Error& other = c.is_reason ? r.error : r.reason;
    EXPECT_TRUE(got.failed());  // a failure even with an empty text
    EXPECT_EQ(got.message(), c.text);
    EXPECT_TRUE(other.ok());
  }
}

// The handler acts as the checking side: a first TCP connection sends plain HTTP bytes, a second
// sends the nonce, and the check still passes, so the first connection is dropped without ending
// the wait.
TEST(CheckPort, TcpConnectionWithOtherBytesIsDroppedAndTheNextOnePasses) {
  std::string body, type;
  // body and type are written on the server thread; they are read only after CheckPort returns,
  // and it returns only after the handler has sent its response.
  StandIn server([&](const httplib::Request& q, httplib::Response& r) {
    body = q.body;
    type = q.get_header_value("Content-Type");
    CheckRequest req = ParseRequest(q.body);
    // No answer callback, so Talk closes right after sending these bytes.
    Talk("tcp", req.port, "GET / HTTP/1.0\r\n\r\n");
    // The identity callback echoes back whatever the checked port sends after the nonce.
    Talk("tcp", req.port, req.nonce, [](const std::string& b) { return b; });
    Json(r, 200, R"({"success":true})");
  });
  const int port = FreePort(SOCK_STREAM);
  auto r = CheckPort("TCP", static_cast<uint16_t>(port), {Cfg(server.url())});
  EXPECT_TRUE(r.ok) << r.reason.String() << " / " << r.error.String();
  // the request: members in order, the protocol in lower case
  EXPECT_TRUE(std::regex_match(
      body, std::regex(R"(\{"protocol":"tcp","port":)" + std::to_string(port) + R"(,"nonce":"[A-Za-z0-9+/]{43}="\})")))
      << body;
  EXPECT_EQ(type, "application/json");
}

// The server reports a failure of its own, yet the result holds the nonce mismatch as the error
// and leaves the reason clear, so the check's own error wins over the server's answer.
TEST(CheckPort, UdpWrongNonceIsAnErrorOfTheCheck) {
  std::string sent;
  StandIn server([&](const httplib::Request& q, httplib::Response& r) {
    CheckRequest req = ParseRequest(q.body);
    sent = req.nonce;
    // Like a real server, wait for the answer (which never comes) before
    // reporting: the check's own error is there first.
    Talk("udp", req.port, "not the nonce", [](const std::string& b) { return b; }, 500);
    Json(r, 200, R"({"success":false,"error":"no answer"})");
  });
  auto r = CheckPort("udp", static_cast<uint16_t>(FreePort(SOCK_DGRAM)), {Cfg(server.url())});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.reason.ok());
  // The message quotes the bytes received and the nonce sent, which the handler recorded in sent.
  EXPECT_EQ(r.error.message(), "nonce received (not the nonce) is different from nonce sent (" + sent + ")");
}

// The nonce is right, but the handler answers with 32 'x' characters in place of the bytes the
// port sent; the check fails even though the server reports success.
TEST(CheckPort, UdpWrongBytesBackIsAnErrorOfTheCheck) {
  StandIn server([](const httplib::Request& q, httplib::Response& r) {
    CheckRequest req = ParseRequest(q.body);
    Talk("udp", req.port, req.nonce, [](const std::string&) { return std::string(32, 'x'); });
    Json(r, 200, R"({"success":true})");
  });
  auto r = CheckPort("udp", static_cast<uint16_t>(FreePort(SOCK_DGRAM)), {Cfg(server.url())});
  EXPECT_FALSE(r.ok);
  // Only fragments are matched: the returned bytes in the form expected here, and the phrase about
  // bytes sent, because the test does not know the bytes the port sent.
  EXPECT_NE(r.error.message().find("(7878787878787878787878787878787878787878787878787878787878787878)"),
            std::string::npos)
      << r.error.message();
  EXPECT_NE(r.error.message().find("is different from bytes sent ("), std::string::npos);
}

// The server reports success without ever contacting the port, so the check waits out its 300 ms
// limit; the outcome is a reason and not an error.
TEST(CheckPort, NothingConnectsWithinTheTimeLimit) {
  StandIn server([](const httplib::Request&, httplib::Response& r) { Json(r, 200, R"({"success":true})"); });
  const struct {
    const char* proto;
    int type;
    const char* reason;
  } cases[] = {{"tcp", SOCK_STREAM, "accept tcp [::]:"}, {"udp", SOCK_DGRAM, "read: i/o timeout"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proto);
    auto r = CheckPort(c.proto, static_cast<uint16_t>(FreePort(c.type)), {Cfg(server.url(), milliseconds(300))});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.ok());
    EXPECT_NE(r.reason.message().find(c.reason), std::string::npos) << r.reason.message();
    EXPECT_NE(r.reason.message().find("i/o timeout"), std::string::npos) << r.reason.message();
  }
}

TEST(CheckPort, PortInUseFailsWithoutAskingTheServer) {
  StandIn server([](const httplib::Request&, httplib::Response& r) { Json(r, 200, R"({"success":true})"); });
  // Holds a TCP port by listening on it, so the check's own bind fails before any request is made.
  int busy = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  // The zeroed address is the IPv6 wildcard with port 0, so the kernel assigns the port that
  // getsockname then reports.
  ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(busy, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(busy, reinterpret_cast<sockaddr*>(&a), &len);
  // The listener stays open for the whole call and is closed only afterwards.
  auto r = CheckPort("tcp", ntohs(a.sin6_port), {Cfg(server.url())});
  ::close(busy);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.error.ok());
  EXPECT_NE(r.reason.message().find("Address already in use"), std::string::npos) << r.reason.message();
  // requests() counts POSTs to the handler; zero shows the server was never asked.
  EXPECT_EQ(server.requests(), 0);
}

// Argument problems come back as errors with the reason clear: no configs, an empty URL, or an
// unknown protocol, which is named in lower case.
TEST(CheckPort, RefusedBeforeAnythingIsOpened) {
  const struct {
    const char* proto;
    std::vector<Config> configs;
    const char* error;
  } cases[] = {
      {"tcp", {}, "ServerAddr should not be empty"},
      {"tcp", {Config{"", milliseconds(1)}}, "ServerAddr should not be empty"},
      {"SCTP", {Config{"http://127.0.0.1:1/check", {}}}, "unknown protocol: sctp"},
  };
  for (const auto& c : cases) {
    auto r = CheckPort(c.proto, 40000, c.configs);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.reason.ok());
    EXPECT_EQ(r.error.message(), c.error);
  }
}

// checkTimeout replaces a zero or negative limit with ten seconds and keeps a positive one as
// given.
TEST(CheckPort, TimeLimit) {
  EXPECT_EQ(checkTimeout({"x", std::chrono::seconds(0)}), std::chrono::seconds(10));
  EXPECT_EQ(checkTimeout({"x", std::chrono::seconds(-3)}), std::chrono::seconds(10));
  EXPECT_EQ(checkTimeout({"x", milliseconds(1500)}), milliseconds(1500));
}

// Two calls must give different nonces; each is 44 characters of the base64 alphabet ending in one
// '=' pad.
TEST(CheckPort, NonceIsFortyFourCharactersOfBase64AndFresh) {
  std::string a = newNonce(), b = newNonce();
  EXPECT_EQ(a.size(), 44u);
  EXPECT_EQ(a.back(), '=');
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
}

}  // namespace
}  // namespace orvane::portchecker
