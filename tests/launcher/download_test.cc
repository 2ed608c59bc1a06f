/*
 * Tests DownloadFile against a live cpp-httplib server on the loopback interface. The fixture
 * serves a fixed body, a 404, a redirect and a chunked stream that stalls, and runs the accept
 * loop on its own thread. The tests check three things: whatever body the server returns is
 * written to the destination and replaces older content; a request that cannot connect, or a
 * destination that cannot be opened, fails; and a low-speed limit ends a transfer that stops
 * making progress.
 */
#include "launcher/download.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/launcher/archive_testutil.h"

namespace orvane {
namespace {

// A real HTTP server on 127.0.0.1 for the duration of a test.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/download-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
    server_.Get("/file", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(100000, 'x'), "application/octet-stream");
    });
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("not here", "text/plain");
    });
    server_.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/file");
    });
    // The handler sends one byte, then blocks on cv_ for up to ten seconds. It stops waiting early
    // once TearDown sets stopping_. Returning false then ends the chunked response.
    server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
        sink.write("a", 1);
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait_for(lock, std::chrono::seconds(10), [this] { return stopping_; });
        return false;
      });
    });
    // Binding happens before the listener thread starts, so port_ is already known when SetUp
    // returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // stopping_ is set under mu_ and notified before stop(), so a handler stuck in the stall wait is
  // released. The thread is joined before the directory is removed.
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    server_.stop();
    thread_.join();
    std::filesystem::remove_all(dir_);
  }
  std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  std::string dir_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
};

TEST_F(DownloadTest, WritesTheBodyWhateverTheStatus) {
  ASSERT_TRUE(DownloadFile(Url("/file"), dir_ + "/a").ok());
  EXPECT_EQ(ReadFile(dir_ + "/a"), std::string(100000, 'x'));
  // /moved redirects to /file, so the full 100000-byte size shows that the redirect was followed.
  ASSERT_TRUE(DownloadFile(Url("/moved"), dir_ + "/b").ok());
  EXPECT_EQ(ReadFile(dir_ + "/b").size(), 100000u);
  // The shorter 404 body must replace this longer old content entirely, so the destination is
  // truncated rather than written over in place.
  WriteFile(dir_ + "/c", "old content that is longer");
  ASSERT_TRUE(DownloadFile(Url("/missing"), dir_ + "/c").ok());
  EXPECT_EQ(ReadFile(dir_ + "/c"), "not here");
}

TEST_F(DownloadTest, RequestFailureLeavesNoFile) {
  // Nothing is expected to listen on port 1, so the connection attempt itself fails.
  Error e = DownloadFile("http://127.0.0.1:1/x", dir_ + "/none");
  EXPECT_TRUE(e.failed());
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/none"));
  // The parent directories do not exist, so the destination cannot be created.
  EXPECT_TRUE(DownloadFile(Url("/file"), dir_ + "/no/such/dir/f").failed());
}

TEST_F(DownloadTest, AStalledTransferFails) {
  // Only low_speed_time is changed and the other limits keep their defaults. After its single byte
  // the stall handler sends nothing, so the transfer is cut off long before the handler's
  // ten-second wait ends.
  DownloadLimits limits;
  limits.low_speed_time = std::chrono::seconds(1);
  Error e = DownloadFile(Url("/stall"), dir_ + "/s", limits);
  EXPECT_TRUE(e.failed());
}

}  // namespace
}  // namespace orvane
