/*
 * Tests HttpDo against a real cpp-httplib server on 127.0.0.1. It covers plain responses, error
 * statuses, redirect following with its limit and its scheme and method rules, time and body
 * limits, streaming to a sink, file URLs and concurrent use. For each test the fixture clears the
 * proxy environment through EnvGuard, registers its routes, starts the server on a free port in
 * its own thread and waits for one answered request. TearDown releases any handler blocked in
 * WaitForRelease before it stops the server.
 */
#include "base/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace orvane {
namespace {

using std::chrono::milliseconds;

// Sets environment variables for one test and restores them afterwards.
class EnvGuard {
 public:
  void Set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first Set of a name saves a value, so the destructor restores what was there before
    // the test even after several changes.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    // std::nullopt removes the variable rather than setting it to an empty string.
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Clears every proxy variable, so the host's settings do not leak in.
void ClearProxyEnv(EnvGuard* env) {
  for (const char* n : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY",
                        "no_proxy", "ALL_PROXY", "all_proxy", "REQUEST_METHOD"}) {
    env->Set(n, std::nullopt);
  }
}

// A real HTTP server on 127.0.0.1 with the routes the tests use.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearProxyEnv(&env_);
    server_.set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    server_.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Test", "yes");
      res.set_content("hello world", "text/plain");
    });
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<html>404 page not found</html>", "text/html");
    });
    server_.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1]);
      if (n == 0) return res.set_content("end of chain", "text/plain");
      // Odd n redirects with an absolute path and even n with a relative one; from /hop/4,
      // ../hop/3 resolves to /hop/3. So /hop/n takes exactly n redirects to reach the 200 at
      // /hop/0.
      res.set_redirect(n % 2 ? "/hop/" + std::to_string(n - 1) : "../hop/" + std::to_string(n - 1));
    });
    server_.Get("/loop",
                [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    server_.Post("/see-other", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/echo", 303);
    });
    server_.Post("/temporary", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/echo", 307);
    });
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
      // The echoed text shows which method and body the final request carried, which
      // RedirectMethodRules compares.
      res.set_content(req.method + " " + req.body, "text/plain");
    };
    server_.Get("/echo", echo);
    server_.Post("/echo", echo);
    server_.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      // A redirect to a scheme other than HTTP, which the client has to refuse.
      res.set_redirect("file:///etc/hostname");
    });
    server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(100000, 'x'), "text/plain");
    });
    server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      // Holds the response until TearDown sets released_, so the client's own time limit has to
      // end the request.
      WaitForRelease();
      res.set_content("too late", "text/plain");
    });
    // Binds to a port the system picks, on loopback only.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // The socket already listens; one answered request shows the server
    // loop runs, so TearDown's stop() cannot come before it.
    ASSERT_TRUE(httplib::Client("127.0.0.1", port_).Get("/hello"));
  }

  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Set under the lock before notifying, so a handler blocked in /stall cannot miss the
      // release, and it returns before the server is stopped and joined.
      released_ = true;
    }
    cv_.notify_all();
    server_.stop();
    thread_.join();
  }

  void WaitForRelease() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return released_; });
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  Result<HttpResponse> Get(const std::string& path, milliseconds timeout = milliseconds(5000)) {
    HttpRequest req;
    req.url = Url(path);
    req.timeout = timeout;
    return HttpDo(req);
  }

  EnvGuard env_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

TEST_F(HttpClientTest, ReadsBodyAndHeaders) {
  Result<HttpResponse> res = Get("/hello");
  ASSERT_TRUE(res.ok()) << res.error().message();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "hello world");
  bool found = false;
  for (const auto& [name, value] : res->headers) found |= (name == "X-Test" && value == "yes");
  EXPECT_TRUE(found);
}

TEST_F(HttpClientTest, ErrorStatusIsAResponseWithItsBody) {
  Result<HttpResponse> res = Get("/missing");
  ASSERT_TRUE(res.ok()) << res.error().message();
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->body, "<html>404 page not found</html>");
}

TEST_F(HttpClientTest, FollowsARedirectChain) {
  Result<HttpResponse> res = Get("/hop/5");  // absolute and relative locations alternate
  ASSERT_TRUE(res.ok()) << res.error().message();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "end of chain");
  // /hop/10 needs exactly ten redirects, while /hop/11 in RedirectFailures needs eleven and fails.
  EXPECT_TRUE(Get("/hop/10").ok()) << "ten redirects are allowed";
}

TEST_F(HttpClientTest, RedirectFailures) {
  struct Case {
    std::string path, error_part;
  };
  // /loop and /hop/11 both run into the ten-redirect limit; /to-file fails, and the message names
  // the scheme in quotes.
  for (const Case& c : std::vector<Case>{
           {"/loop", "stopped after 10 redirects"},
           {"/hop/11", "stopped after 10 redirects"},
           {"/to-file", "\"file\""},  // a redirect may not leave HTTP(S)
       }) {
    Result<HttpResponse> res = Get(c.path);
    ASSERT_FALSE(res.ok()) << c.path;
    EXPECT_NE(res.error().message().find(c.error_part), std::string::npos) << res.error().message();
  }
}

TEST_F(HttpClientTest, RedirectMethodRules) {
  struct Case {
    std::string path, want;
  };
  // The body from /echo shows the final method and body: 303 turns POST into GET and drops the
  // payload, while 307 repeats both.
  for (const Case& c : std::vector<Case>{
           {"/see-other", "GET "},          // 303: GET without the body
           {"/temporary", "POST payload"},  // 307: same method and body
       }) {
    HttpRequest req;
    req.method = "POST";
    req.url = Url(c.path);
    req.body = "payload";
    req.headers = {{"Content-Type", "text/plain"}};
    Result<HttpResponse> res = HttpDo(req);
    ASSERT_TRUE(res.ok()) << res.error().message();
    EXPECT_EQ(res->body, c.want);
  }
}

TEST_F(HttpClientTest, TimeLimitCoversAStalledServer) {
  // 200 ms against a handler that does not answer before TearDown; the error text must say the
  // request timed out.
  Result<HttpResponse> res = Get("/stall", milliseconds(200));
  ASSERT_FALSE(res.ok());
  EXPECT_NE(res.error().message().find("timed out"), std::string::npos) << res.error().message();
}

TEST_F(HttpClientTest, ConnectionRefusedIsAnError) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  // Binding port 0 lets the kernel choose a free port, which getsockname then reports.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);  // the port is now free and nobody listens on it
  HttpRequest req;
  req.url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  Result<HttpResponse> res = HttpDo(req);
  ASSERT_FALSE(res.ok());
  // rfind at position 0 is a starts-with test: the error must begin with Get, the quoted URL and a
  // colon.
  EXPECT_EQ(res.error().message().rfind("Get \"" + req.url + "\": ", 0), 0u)
      << res.error().message();
}

TEST_F(HttpClientTest, BodyLimitAndSink) {
  HttpRequest req;
  req.url = Url("/big");
  // 100000 bytes against a 1000-byte limit must fail.
  req.max_body_bytes = 1000;
  Result<HttpResponse> limited = HttpDo(req);
  ASSERT_FALSE(limited.ok());
  EXPECT_NE(limited.error().message().find("exceeds 1000 bytes"), std::string::npos);

  // With the limit at 0 and a sink, all 100000 bytes reach the sink and none is kept in body.
  req.max_body_bytes = 0;
  size_t received = 0;
  Result<HttpResponse> sunk = HttpDo(req, [&](std::string_view chunk) {
    received += chunk.size();
    return true;
  });
  ASSERT_TRUE(sunk.ok()) << sunk.error().message();
  EXPECT_EQ(received, 100000u);
  EXPECT_TRUE(sunk->body.empty());

  // A sink that returns false makes the request fail.
  Result<HttpResponse> refused = HttpDo(req, [](std::string_view) { return false; });
  EXPECT_FALSE(refused.ok());
}

TEST_F(HttpClientTest, SinkSeesOnlyTheFinalBodyOfARedirect) {
  HttpRequest req;
  // /hop/3 goes through three redirects; the sink must collect only the text from /hop/0.
  req.url = Url("/hop/3");
  std::string got;
  Result<HttpResponse> res = HttpDo(req, [&](std::string_view chunk) {
    got.append(chunk);
    return true;
  });
  ASSERT_TRUE(res.ok()) << res.error().message();
  EXPECT_EQ(got, "end of chain");
}

TEST_F(HttpClientTest, FileUrls) {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("orvane_http_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "manifest.json") << "{\"Services\":[]}"; }
  HttpRequest req;
  req.url = "file://" + (dir / "manifest.json").string();
  Result<HttpResponse> res = HttpDo(req);
  ASSERT_TRUE(res.ok()) << res.error().message();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "{\"Services\":[]}");
  // A missing file is an error, not a response with an error status.
  req.url = "file://" + (dir / "absent.json").string();
  EXPECT_FALSE(HttpDo(req).ok());
  std::filesystem::remove_all(dir);
}

TEST_F(HttpClientTest, ConcurrentRequests) {
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  // Four threads make five requests each, and every request follows two redirects, so 20 successes
  // are expected.
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 5; ++j) {
        Result<HttpResponse> res = Get("/hop/2");
        if (res.ok() && res->body == "end of chain") ++ok;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 20);
}

}  // namespace
}  // namespace orvane
