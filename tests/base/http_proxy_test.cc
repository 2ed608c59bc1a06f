/*
 * Tests how proxy settings in the environment pick a proxy for a URL, and that a request really
 * travels through the chosen proxy. The fixture saves every variable named in kProxyVars before
 * each test and restores it afterwards, so cases cannot leak into each other or into the process.
 * SelectionTable runs a table of environment and URL pairs through ProxyForURL, where an empty
 * result means a direct connection. The second test starts RecordingProxy, points HTTP_PROXY at it
 * and checks both the reply body and the request line the proxy received.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include "base/http_client.h"

namespace orvane {
namespace {

// Every variable the fixture saves, clears and restores; a proxy variable that is not listed here
// could leak between tests.
const char* const kProxyVars[] = {"HTTP_PROXY",     "http_proxy", "HTTPS_PROXY",
                                  "https_proxy",    "NO_PROXY",   "no_proxy",
                                  "REQUEST_METHOD", "ALL_PROXY",  "all_proxy"};

// Gives each test a clean proxy environment and restores the old one.
class ProxyEnvTest : public ::testing::Test {
 protected:
  // Records each variable's old value, with nullopt for unset, before clearing it, so TearDown can
  // tell an empty value apart from an unset one.
  void SetUp() override {
    for (const char* n : kProxyVars) {
      const char* v = std::getenv(n);
      saved_[n] = v ? std::optional<std::string>(v) : std::nullopt;
      unsetenv(n);
    }
  }
  // Runs after every test, so the restored environment never depends on what a case set.
  void TearDown() override {
    for (const auto& [n, v] : saved_) {
      if (v)
        setenv(n.c_str(), v->c_str(), 1);
      else
        unsetenv(n.c_str());
    }
  }
  // Clears every listed variable before applying vars, so each table case starts from nothing
  // rather than building on the previous one.
  void SetEnv(const std::map<std::string, std::string>& vars) {
    for (const char* n : kProxyVars) unsetenv(n);
    for (const auto& [n, v] : vars) setenv(n.c_str(), v.c_str(), 1);
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(ProxyEnvTest, SelectionTable) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string url, want;
  };
  // Base environment for the loopback and NO_PROXY cases: plain http URLs should choose hp:1 and
  // https URLs sp:2.
  const std::map<std::string, std::string> both = {{"HTTP_PROXY", "http://hp:1"},
                                                   {"HTTPS_PROXY", "http://sp:2"}};
  // Adds both proxies to a case's extra variables; map insert skips keys that already exist, so an
  // entry in extra would win over both.
  auto with = [&](std::map<std::string, std::string> extra) {
    extra.insert(both.begin(), both.end());
    return extra;
  };
  for (const Case& c : std::vector<Case>{
           {{}, "http://example.com/", ""},
           {both, "http://example.com/x", "http://hp:1"},
           {both, "https://example.com/x", "http://sp:2"},
           {both, "file:///tmp/x", ""},
           {{{"http_proxy", "http://lower:3"}}, "http://example.com/", "http://lower:3"},
           {{{"HTTP_PROXY", "http://upper:4"}, {"http_proxy", "http://lower:3"}},
            "http://a.org/",
            "http://upper:4"},
           {{{"HTTP_PROXY", "proxy.lan:3128"}}, "http://a.org/", "http://proxy.lan:3128"},
           {{{"HTTP_PROXY", "socks5://s:1080"}}, "http://a.org/", "socks5://s:1080"},
           {{{"ALL_PROXY", "http://all:5"}}, "http://a.org/", ""},  // not a convention we follow
           {{{"HTTP_PROXY", "http://u:6"}, {"REQUEST_METHOD", "GET"}}, "http://a.org/", ""},
           // Loopback is never proxied.
           {both, "http://127.0.0.1:8080/", ""},
           {both, "http://127.3.4.5/", ""},
           {both, "http://localhost/", ""},
           {both, "http://[::1]:80/", ""},
           // NO_PROXY forms.
           {with({{"NO_PROXY", "*"}}), "http://a.org/", ""},
           {with({{"NO_PROXY", "a.org"}}), "http://a.org/", ""},
           {with({{"NO_PROXY", "a.org"}}), "http://x.a.org/", ""},
           {with({{"NO_PROXY", "a.org"}}), "http://ba.org/", "http://hp:1"},
           {with({{"NO_PROXY", ".a.org"}}), "http://a.org/", "http://hp:1"},
           {with({{"NO_PROXY", ".a.org"}}), "http://x.a.org/", ""},
           {with({{"NO_PROXY", "*.a.org"}}), "http://x.a.org/", ""},
           {with({{"no_proxy", " b.org , A.ORG "}}), "http://A.org/", ""},
           {with({{"NO_PROXY", "a.org:8080"}}), "http://a.org:8080/", ""},
           {with({{"NO_PROXY", "a.org:8080"}}), "http://a.org/", "http://hp:1"},
           {with({{"NO_PROXY", "a.org:443"}}), "https://a.org/", ""},
           {with({{"NO_PROXY", "10.0.0.0/8"}}), "http://10.1.2.3/", ""},
           {with({{"NO_PROXY", "10.0.0.0/8"}}), "http://11.1.2.3/", "http://hp:1"},
           {with({{"NO_PROXY", "192.168.1.1"}}), "http://192.168.1.1/", ""},
           {with({{"NO_PROXY", "192.168.1.1:81"}}), "http://192.168.1.1/", "http://hp:1"},
           {with({{"NO_PROXY", "fd00::/8"}}), "http://[fd00::5]/", ""},
       }) {
    SetEnv(c.env);
    std::string env_text;
    // Puts the case's variables into the failure message, since the URL alone does not show which
    // case failed.
    for (const auto& [n, v] : c.env) env_text += n + "=" + v + " ";
    EXPECT_EQ(ProxyForURL(c.url), c.want) << c.url << " with " << env_text;
  }
}

// A one-connection raw HTTP proxy on 127.0.0.1 that records the request line.
class RecordingProxy {
 public:
  // Binds to port 0 on loopback because sockaddr_in is zeroed, letting the kernel pick a free
  // port, which getsockname then reads back. The serving thread starts only after the port is
  // known.
  RecordingProxy() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), len);
    listen(fd_, 4);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // shutdown on the listening socket wakes an accept that is still blocked when no client ever
  // connected, so the join cannot hang.
  ~RecordingProxy() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  // Blocks until Serve has set the promise. A future can be taken only once, so a second call
  // throws std::future_error.
  std::string request_line() { return request_line_.get_future().get(); }

 private:
  // Serves exactly one connection. If accept fails, which includes the shutdown in the destructor,
  // the promise gets an empty line so request_line never blocks forever.
  void Serve() {
    int conn = accept(fd_, nullptr, nullptr);
    if (conn < 0) return request_line_.set_value("");
    std::string data;
    char buf[4096];
    // Reads until the blank line that ends the headers, or until EOF or an error, so a request
    // split across several reads is still recorded in full.
    while (data.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = read(conn, buf, sizeof(buf));
      if (n <= 0) break;
      data.append(buf, static_cast<size_t>(n));
    }
    // Keeps only the text before the first CRLF, which is the request line; with no CRLF, substr
    // keeps the whole buffer.
    request_line_.set_value(data.substr(0, data.find("\r\n")));
    // Content-Length 7 matches the seven-byte body, so the client can finish reading without
    // waiting for the connection to close.
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nproxied";
    (void)!write(conn, reply.data(), reply.size());
    close(conn);
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::promise<std::string> request_line_;
};

// The .invalid host name can never resolve, so a successful response shows the client connected to
// the proxy rather than to the host.
TEST_F(ProxyEnvTest, RequestGoesThroughTheChosenProxy) {
  RecordingProxy proxy;
  setenv("HTTP_PROXY", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  HttpRequest req;
  req.url = "http://orvane-test.invalid/manifest.json";
  req.timeout = std::chrono::milliseconds(5000);
  Result<HttpResponse> res = HttpDo(req);
  ASSERT_TRUE(res.ok()) << res.error().message();
  EXPECT_EQ(res->body, "proxied");
  // Going through a proxy, the client must send the absolute URL in the request line instead of
  // only the path.
  EXPECT_EQ(proxy.request_line(), "GET http://orvane-test.invalid/manifest.json HTTP/1.1");
}

}  // namespace
}  // namespace orvane
