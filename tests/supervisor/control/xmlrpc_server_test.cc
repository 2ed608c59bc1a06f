// The XML-RPC endpoint and the HTTP layer under it, driven by real clients
// (python3's xmlrpc.client, curl and a raw socket client) over TCP and a
// Unix socket, with a small service of test methods.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "http_testutil.h"
#include "supervisor/control/basic_auth.h"
#include "supervisor/control/comm_types.h"
#include "supervisor/control/rpc_server.h"
#include "supervisor/control/xmlrpc.h"

namespace orvane::supervisor {
namespace {

using testing::BuildRequest;
using testing::RunPython;
using testing::SendRaw;

// Positional XML-RPC parameters fill the fields in the order Fields() lists them, so
// test.echo('hi') sets only Text and leaves Loud true and Count 0; parameters past the third are
// ignored, as the Python case with 'extra' shows.
struct EchoArgs {
  std::string Text;
  bool Loud = true;
  int64_t Count = 0;
  static constexpr auto Fields() {
    return std::make_tuple(Field("Text", &EchoArgs::Text), Field("Loud", &EchoArgs::Loud),
                           Field("Count", &EchoArgs::Count));
  }
};

// Builds the RPC server every fixture serves: one service named Test with three methods, plus
// lowercase aliases that clients call instead of the dotted names.
RpcServer TestRpc() {
  RpcService svc;
  // Echo copies its arguments into the reply, and the Python client sees the reply as the tuple
  // (LogData, Offset, Overflow), so test.echo('hi') prints ('hi', 0, True).
  svc.Register<EchoArgs, ProcessTailLog>("Echo", [](const ServerRequest*, const EchoArgs& a, ProcessTailLog* r) {
    r->LogData = a.Text;
    r->Offset = a.Count;
    r->Overflow = a.Loud;
    return Error();
  });
  svc.Register<NoArgs, BooleanReply>("Fail", [](const ServerRequest*, const NoArgs&, BooleanReply*) {
    // A plain message error reaches the client as fault -32500 with the prefix Application Error.
    return Error::Msg("no process named x");
  });
  svc.Register<NoArgs, BooleanReply>("Fault", [](const ServerRequest*, const NoArgs&, BooleanReply*) {
    // An explicit fault keeps its own code and text, so the client sees fault 20 NO_FILE.
    return Error::Fault(20, "NO_FILE");
  });
  RpcServer rpc;
  rpc.RegisterService("Test", std::move(svc));
  rpc.RegisterAlias("test.echo", "Test.Echo");
  rpc.RegisterAlias("test.fail", "Test.Fail");
  rpc.RegisterAlias("test.fault", "Test.Fault");
  // The alias target has three dotted parts, and the server answers it with a 400 calling the
  // request ill-formed rather than reporting a missing method.
  rpc.RegisterAlias("test.bad", "Test.Echo.More");
  return rpc;
}

// A holder serving the test endpoint at "/RPC2" on TCP (port 0) and a Unix
// socket, behind basic authentication with the given credentials.
class ServerFixture : public ::testing::Test {
 protected:
  // With the default empty user and password the auth wrapper lets requests through, which the
  // tests that call Start() without credentials rely on.
  void Start(const std::string& user = "", const std::string& password = "") {
    auto rpc = std::make_shared<RpcServer>(TestRpc());
    auto mux = std::make_shared<HttpMux>();
    // The handlers hold the RPC server and the mux by shared pointer, so both stay alive after
    // Start returns.
    mux->Handle("/RPC2", newHTTPBasicAuth(user, password, [rpc](ServerRequest& q, httplib::Response& s) {
                  rpc->Serve(q, s);
                }));
    mux->Handle("/", newHTTPBasicAuth(user, password, [](ServerRequest& q, httplib::Response& s) {
                  // The catch-all route answers with the path and body length, so the auth tests
                  // can request any path other than /RPC2 and check only the status.
                  ReplyText(s, 200, "root " + q.http.path + " " + std::to_string(q.body.size()));
                }));
    HttpHandler handler = [mux](ServerRequest& q, httplib::Response& s) { mux->Serve(q, s); };
    // The socket file name carries the process id, so test processes running at the same time do
    // not bind the same path.
    sock_ = (std::filesystem::temp_directory_path() / ("ctl-" + std::to_string(getpid()) + ".sock")).string();
    for (const auto& [proto, addr] : {std::pair<std::string, std::string>{"tcp", "127.0.0.1:0"}, {"unix", sock_}}) {
      auto started = std::make_shared<StartNotification>();
      holder_.Spawn([this, proto, addr, handler, started] { holder_.startHTTPServer(proto, addr, handler, started); });
      started->Wait();
    }
    tcp_ = "tcp:" + holder_.BoundAddress("tcp");
    unix_ = "unix:" + sock_;
    url_ = "http://" + holder_.BoundAddress("tcp") + "/RPC2";
  }

  std::string Post(const std::string& body, std::vector<std::string> headers = {"Content-Type: text/xml"}) {
    // Only the response body is returned, so callers of Post check the XML-RPC reply and not the
    // HTTP status.
    return SendRaw(tcp_, BuildRequest("POST", "/RPC2", body, headers)).body;
  }

  XMLRPC holder_;
  std::string sock_, tcp_, unix_, url_;
};

// The script evaluates argv[2] as a call on the proxy at argv[1] and prints one line per outcome:
// the result's repr, or fault with code and text, or protocol with the HTTP status.
constexpr const char* kPyCall = R"(
import sys, xmlrpc.client
p = xmlrpc.client.ServerProxy(sys.argv[1])
try:
    print(repr(eval('p.' + sys.argv[2])))
except xmlrpc.client.Fault as f:
    print('fault', f.faultCode, f.faultString)
except xmlrpc.client.ProtocolError as e:
    print('protocol', e.errcode)
)";

// The cases cover XML escaping of <, &, > and quotes, the largest 32-bit integer, a string 'true'
// taken as a boolean, extra parameters dropped, and a wrong type reported as fault -32602 naming
// the parameter.
TEST_F(ServerFixture, PythonClientCallsMethodsAndSeesFaults) {
  Start();
  struct Case {
    std::string call, want;
  } cases[] = {
      {"test.echo('hi')", "('hi', 0, True)"},
      {"test.echo('a<&>\"b', False, 2147483647)", "('a<&>\"b', 2147483647, False)"},
      {"Test.Echo('direct', 0)", "('direct', 0, False)"},
      {"test.echo('x', 'true', 1, 'extra', 'ignored')", "('x', 1, True)"},
      {"test.echo(7)", "fault -32602 Invalid Method Parameters: parameter 1 (Text): expected a string, got int"},
      {"test.fail()", "fault -32500 Application Error: no process named x"},
      {"test.fault()", "fault 20 NO_FILE"},
  };
  for (const Case& c : cases) {
    testing::ProcessOutput out = RunPython(kPyCall, {url_, c.call});
    EXPECT_EQ(out.out, c.want + "\n") << c.call;
  }
}

// Protocol and routing errors come back as HTTP statuses with plain text bodies, not as XML-RPC
// faults; Content-Type is matched regardless of case and parameters, and a lowercase name that is
// no alias is reported as an unknown service.
TEST_F(ServerFixture, HttpLevelErrorsArePlainText) {
  Start();
  std::string call = "<methodCall><methodName>test.echo</methodName></methodCall>";
  struct Case {
    std::string request;
    int status;
    std::string body;
  } cases[] = {
      {BuildRequest("GET", "/RPC2", ""), 405, "rpc: POST method required, received GET"},
      {BuildRequest("PUT", "/RPC2", call), 405, "rpc: POST method required, received PUT"},
      {BuildRequest("POST", "/RPC2", call, {"Content-Type: application/json"}), 415,
       "rpc: unrecognized Content-Type: application/json"},
      {BuildRequest("POST", "/RPC2", call, {"Content-Type: TEXT/XML; charset=utf-8"}), 200, ""},
      {BuildRequest("POST", "/RPC2", call), 200, ""},
      {BuildRequest("POST", "/RPC2", "<methodCall><methodName>x</methodName>"), 400, ""},
      {BuildRequest("POST", "/RPC2", "<methodCall><methodName>test.nothing</methodName></methodCall>"), 400,
       "rpc: can't find service \"test.nothing\""},
      {BuildRequest("POST", "/RPC2", "<methodCall><methodName>Test.Nothing</methodName></methodCall>"), 400,
       "rpc: can't find method \"Test.Nothing\""},
      {BuildRequest("POST", "/RPC2", "<methodCall><methodName>tst.Echo</methodName></methodCall>"), 400,
       "rpc: can't find service \"tst.Echo\""},
      {BuildRequest("POST", "/RPC2", "<methodCall><methodName>test.bad</methodName></methodCall>"), 400,
       "rpc: service/method request ill-formed: \"Test.Echo.More\""},
  };
  for (const Case& c : cases) {
    testing::RawResponse r = SendRaw(tcp_, c.request);
    EXPECT_EQ(r.status, c.status) << c.request;
    // An empty expected body means the body is not compared, as for the 200 replies and the
    // truncated document.
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body) << c.request;
    }
    if (c.status != 200) {
      EXPECT_EQ(r.headers["content-type"], "text/plain; charset=utf-8");
    }
  }
  testing::RawResponse ok = SendRaw(tcp_, BuildRequest("POST", "/RPC2", call));
  EXPECT_EQ(ok.headers["content-type"], "text/xml; charset=utf-8");
  // A successful call carries XML with nosniff, unlike the plain text error replies checked in the
  // loop.
  EXPECT_EQ(ok.headers["x-content-type-options"], "nosniff");
}

TEST_F(ServerFixture, HostileBodiesAnswerWithoutHarm) {
  Start();
  std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
      "<methodCall><methodName>test.echo</methodName><params><param><value>&b;</value></param></params></methodCall>";
  // A body whose DOCTYPE declares entities is answered with 400.
  EXPECT_EQ(SendRaw(tcp_, BuildRequest("POST", "/RPC2", bomb)).status, 400);
  std::string bad_params =
      "<methodCall><methodName>test.echo</methodName><params><param><value><int>x</int></value></param>"
      "</params></methodCall>";
  // A bad value inside a well-formed call becomes an XML-RPC fault with code -32700 in the
  // response body, not an HTTP error.
  EXPECT_NE(Post(bad_params).find("<int>-32700</int>"), std::string::npos);
  EXPECT_NE(Post(bad_params).find("Parsing error: not well formed"), std::string::npos);

  // A declared 100 MB body is refused before it is sent.
  std::string huge_head = "POST /RPC2 HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 104857600\r\n\r\n";
  EXPECT_EQ(SendRaw(tcp_, huge_head).status, 413);
  // A chunked body over the cap is cut off.
  std::string chunked = "POST /RPC2 HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
  std::string chunk(1 << 20, 'a');
  for (int i = 0; i < 10; ++i) chunked += "100000\r\n" + chunk + "\r\n";
  chunked += "0\r\n\r\n";
  EXPECT_EQ(SendRaw(tcp_, chunked).status, 413);
  // A GET with a chunked body is refused rather than read into memory.
  EXPECT_EQ(SendRaw(tcp_, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n").status,
            413);
}

TEST_F(ServerFixture, AStalledClientDelaysNoOne) {
  Start();
  // Eight clients that send half a request and never finish, one that sends
  // a body that never ends: each holds only its own thread.
  std::vector<int> stalled;
  for (int i = 0; i < 8; ++i) {
    int fd = testing::ConnectTo(tcp_);
    ASSERT_GE(fd, 0);
    std::string part = "POST /RPC2 HTTP/1.1\r\nHost: x\r\n";
    ASSERT_GT(send(fd, part.data(), part.size(), MSG_NOSIGNAL), 0);
    stalled.push_back(fd);
  }
  int endless = testing::ConnectTo(tcp_);
  // The head declares a 1000-byte body but only the 12 bytes of <methodCall> follow, so the server
  // keeps waiting on this connection.
  std::string head = "POST /RPC2 HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n<methodCall>";
  ASSERT_GT(send(endless, head.data(), head.size(), MSG_NOSIGNAL), 0);
  stalled.push_back(endless);
  // This call must be answered while all nine connections above are still open.
  testing::ProcessOutput out = RunPython(kPyCall, {url_, "test.echo('still served')"});
  EXPECT_EQ(out.out, "('still served', 0, True)\n");
  for (int fd : stalled) close(fd);
}

TEST_F(ServerFixture, UnixSocketServesAndIsRemovedOnStop) {
  Start();
  std::string call = "<methodCall><methodName>test.echo</methodName><params><param><value>u</value></param>"
                     "</params></methodCall>";
  testing::RawResponse r = SendRaw(unix_, BuildRequest("POST", "/RPC2", call));
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("<string>u</string>"), std::string::npos);
  // The standard client over the socket, through a small transport.
  const char* script = R"(
import sys, socket, http.client, xmlrpc.client
class C(http.client.HTTPConnection):
    def connect(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(sys.argv[1])
class T(xmlrpc.client.Transport):
    def make_connection(self, host):
        return C('localhost')
p = xmlrpc.client.ServerProxy('http://localhost/RPC2', transport=T())
print(p.test.echo('over unix'))
)";
  // The socket path is passed as argv[1] for the connection class to open.
  EXPECT_EQ(RunPython(script, {sock_}).out, "('over unix', 0, True)\n");
  ASSERT_TRUE(std::filesystem::exists(sock_));
  EXPECT_TRUE(holder_.isHTTPServerStartedOnProtocol("unix"));
  // Stop shuts down both listeners: the socket file is removed and the TCP port no longer accepts
  // connections.
  holder_.Stop();
  EXPECT_FALSE(std::filesystem::exists(sock_));
  EXPECT_FALSE(holder_.isHTTPServerStartedOnProtocol("unix"));
  EXPECT_FALSE(testing::CanConnect(tcp_));
}

TEST_F(ServerFixture, SecondStartOnAProtocolLeavesTheRunningServer) {
  Start();
  std::string before = holder_.BoundAddress("tcp");
  auto started = std::make_shared<StartNotification>();
  // The second start runs on the test thread; it must still signal started, or the Wait below
  // would block, and it must leave the bound port unchanged.
  holder_.startHTTPServer("tcp", "127.0.0.1:0", [](ServerRequest&, httplib::Response&) {}, started);
  started->Wait();
  EXPECT_EQ(holder_.BoundAddress("tcp"), before);
}

TEST_F(ServerFixture, PortIsNotSharedWithAnotherListener) {
  Start();
  HttpServer other([](ServerRequest&, httplib::Response&) {});
  // A second listener on the bound address must fail rather than share the port.
  EXPECT_TRUE(other.Listen("tcp", holder_.BoundAddress("tcp")).failed());
}

TEST_F(ServerFixture, BasicAuthentication) {
  // "{SHA}" + sha1("secret")
  Start("admin", "{SHA}e5e9fa1ba31ecd1ae84f75caaa474f3a663f05f4");
  struct Case {
    std::vector<std::string> curl;
    std::string want;
  } cases[] = {
      {{"-u", "admin:secret"}, "200"},
      {{"-u", "admin:{SHA}e5e9fa1ba31ecd1ae84f75caaa474f3a663f05f4"}, "401"},
      {{"-u", "admin:wrong"}, "401"},
      {{"-u", "Admin:secret"}, "401"},
      {{}, "401"},
  };
  std::string url = "http://" + holder_.BoundAddress("tcp") + "/page";
  for (const Case& c : cases) {
    // curl discards the body and prints only the status code, which is compared as text.
    std::vector<std::string> argv = {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}"};
    argv.insert(argv.end(), c.curl.begin(), c.curl.end());
    argv.push_back(url);
    EXPECT_EQ(testing::RunCommand(argv).out, c.want) << (c.curl.empty() ? "none" : c.curl[1]);
  }
  testing::RawResponse denied = SendRaw(tcp_, BuildRequest("GET", "/page", ""));
  EXPECT_EQ(denied.headers["www-authenticate"], "Basic realm=\"supervisor\"");
  EXPECT_EQ(denied.body, "");
}

TEST(BasicAuth, PasswordForms) {
  struct Case {
    std::string configured, given;
    bool pass;
  } cases[] = {
      {"plain", "plain", true},
      {"plain", "plain ", false},
      {"{SHA}e5e9fa1ba31ecd1ae84f75caaa474f3a663f05f4", "secret", true},
      {"{SHA}E5E9FA1BA31ECD1AE84F75CAAA474F3A663F05F4", "secret", false},
      {"{SHA}", "{SHA}", false},  // a digest of nothing: nothing matches it
      {"{SHA", "{SHA", true},     // too short to be a digest: plain
  };
  // The configured user and password come first, then the pair the client gave; a trailing space
  // or an uppercase digest does not match.
  for (const Case& c : cases)
    EXPECT_EQ(CheckBasicCredentials("u", c.configured, "u", c.given), c.pass) << c.configured << " " << c.given;
}

// A username with an empty password turns authentication off, so a request without credentials is
// served.
TEST(BasicAuthOpen, OnlyUsernameSetLetsEveryoneIn) {
  XMLRPC holder;
  HttpHandler h = newHTTPBasicAuth("admin", "", [](ServerRequest&, httplib::Response& s) { ReplyText(s, 200, "in"); });
  auto started = std::make_shared<StartNotification>();
  holder.Spawn([&holder, h, started] { holder.startHTTPServer("tcp", "127.0.0.1:0", h, started); });
  started->Wait();
  EXPECT_EQ(SendRaw("tcp:" + holder.BoundAddress("tcp"), BuildRequest("GET", "/", "")).body, "in");
}

}  // namespace
}  // namespace orvane::supervisor
