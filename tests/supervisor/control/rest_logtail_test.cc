// REST routes, the live log tail and the static pages, driven with curl
// against a real Supervisor and real children.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "http_testutil.h"
#include "supervisor/control/http_server.h"
#include "supervisor/control/webgui.h"
#include "supervisor/control/xmlrpc.h"
#include "supervisor_fixture.h"

namespace orvane::supervisor {
namespace {

using testing::BaseConfig;
using testing::RunCommand;
using testing::SupervisorFixture;

// Both helpers dereference sup_, so they can only be used after Load has run in the test.
class RestFixture : public SupervisorFixture {
 protected:
  // curl's "<status> <body>" for a request.
  std::string Curl(const std::string& method, const std::string& path, const std::string& body = "") {
    // "-w ' %{http_code}'" appends a space and the status after the body. An empty body therefore
    // reads as " 405", and a body ending in a newline reads as "...\n 200"; every expectation
    // below is written in this shape.
    std::vector<std::string> argv = {"curl", "-s", "-X", method, "-w", " %{http_code}"};
    // --data-binary sends the bytes unchanged. With no body, no data option is passed at all, so
    // curl sends no request body.
    if (!body.empty()) argv.insert(argv.end(), {"--data-binary", body});
    // The inet server is configured with port 0, so the real port is only known from BoundAddress
    // after Load.
    argv.push_back("http://" + sup_->GetXMLRPC().BoundAddress("tcp") + path);
    return RunCommand(argv).out;
  }
  // Reads the state through the Supervisor object rather than over HTTP, so the check does not
  // depend on the routes under test. The call's own result is discarded, and "none" means no
  // listed process had that name.
  std::string State(const std::string& name) {
    AllProcessInfoReply all;
    (void)sup_->GetAllProcessInfo(nullptr, NoArgs{}, &all);
    for (const ProcessInfo& i : all.AllProcessInfo)
      if (i.Name == name) return i.Statename;
    return "none";
  }
};

// All cases share one Supervisor and run in order, so each sees the state the previous one left.
// For example, b is started by PUT and stopped again by POST before startPrograms is sent.
TEST_F(RestFixture, ProgramAndSupervisorRoutes) {
  Load(BaseConfig(dir_.path().string()));
  struct Case {
    std::string method, path, body, want;
  } cases[] = {
      {"POST", "/program/start/nope", "", "{\"success\":false}\n 200"},
      {"GET", "/program/start/b", "", " 405"},
      {"GET", "/program/nothing", "", "404 page not found\n 404"},
      {"PUT", "/program/start/b", "", "{\"success\":true}\n 200"},
      {"POST", "/program/stop/b", "", "{\"success\":true}\n 200"},
      {"GET", "/program/log/a10/stdout", "", " 200"},
      {"POST", "/program/startPrograms", "[\"nope\",\"b\"]", "Success to start the programs 200"},
      {"POST", "/program/stopPrograms", "{\"a\":1}", "not a valid request 400"},
      {"POST", "/program/stopPrograms", "[\"b\", 3]", "not a valid request 400"},
      {"PUT", "/program/stopPrograms", "not json", "not a valid request 400"},
      {"GET", "/supervisor/reload", "", " 405"},
      {"PUT", "/supervisor/reload", "", "{\"success\":true}\n 200"},
  };
  // Streaming method and path tells which of the twelve cases failed.
  for (const Case& c : cases) EXPECT_EQ(Curl(c.method, c.path, c.body), c.want) << c.method << " " << c.path;
  // startPrograms reported success although "nope" is unknown; b running shows the list was not
  // abandoned at the first name.
  EXPECT_EQ(State("b"), "Running");  // started by startPrograms, after "nope" failed
  EXPECT_EQ(Curl("POST", "/program/stopPrograms", "[\"b\"]"), "Success to stop the programs 200");
  // Stopping a sleep leaves it Exited rather than Stopped.
  EXPECT_EQ(State("b"), "Exited");
}

TEST_F(RestFixture, ListGivesProcessInfoByWireNames) {
  Load(BaseConfig(dir_.path().string()));
  // The body is decoded with python's json module rather than compared as text, so only the listed
  // properties are pinned.
  std::string out = testing::RunPython(
                        "import json, sys, urllib.request\n"
                        "body = urllib.request.urlopen(sys.argv[1]).read().decode()\n"
                        "items = json.loads(body)\n"
                        "print(body.endswith(']\\n'), [i['name'] for i in items], len(items[0]), items[0]['statename'],"
                        " list(items[0])[:3])\n",
                        {"http://" + sup_->GetXMLRPC().BoundAddress("tcp") + "/program/list"})
                        .out;
  // The expected line encodes four facts: the array ends with "]\n", names come sorted as a10, a2,
  // b, each item has 14 keys, and the key order begins name, group, description.
  EXPECT_EQ(out, "True ['a10', 'a2', 'b'] 14 Running ['name', 'group', 'description']\n");
}

TEST_F(RestFixture, ShutdownOverRest) {
  Load(BaseConfig(dir_.path().string()));
  // The reply text is sent before the children are stopped and the exit hook runs.
  EXPECT_EQ(Curl("POST", "/supervisor/shutdown"), "Shutdown... 200");
  EXPECT_EQ(State("a10"), "Exited");
  // WaitExits returns the status the fixture's exit hook recorded in place of ending the test
  // process.
  EXPECT_EQ(WaitExits(), std::vector<int>{0});
}

TEST_F(RestFixture, TailDeliversEachLineAsItIsPrinted) {
  // ticker prints one line about every 0.3 s and never ends on its own. startsecs=0 lets it count
  // as started at once.
  Load(BaseConfig(dir_.path().string()) +
       "[program:ticker]\n"
       "command=/bin/sh -c 'i=0; while true; do echo tick$i; i=$((i+1)); sleep 0.3; done'\n"
       "startsecs=0\nautorestart=false\nstdout_logfile=" + dir_.File("ticker.log") + "\n");
  // An unknown program is refused with 400 and an empty body.
  EXPECT_EQ(Curl("GET", "/logtail/nope/stdout"), " 400");
  std::string base = "http://" + sup_->GetXMLRPC().BoundAddress("tcp");
  std::shared_ptr<process::Process> ticker = sup_->GetManager().Find("ticker");
  ASSERT_TRUE(ticker);
  // This counts the loggers on ticker's composite stdout log before any tail attaches. After the
  // client leaves, the count must fall back to this number.
  size_t members = ticker->StdoutCompositeLog()->size();
  {
    // The child never ends: lines can only arrive while it prints them.
    testing::RunningCommand tail({"curl", "-s", "-N", "--compressed", base + "/logtail/ticker/stdout"});
    // ReadUntil waits for three "tick" occurrences, each read bounded by the default 10 s.
    std::string got = tail.ReadUntil("tick", 3);
    EXPECT_GE(std::count(got.begin(), got.end(), '\n'), 3) << got;
    EXPECT_EQ(got.find("tick0\n"), std::string::npos) << "only output written after the request: " << got;
  }
  // The client has gone: at its next write the tail removes its logger.
  for (int i = 0; i < 40 && ticker->StdoutCompositeLog()->size() != members; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The loop above polls up to 40 × 50 ms = 2 s; this check fails if the tail's logger was never
  // removed.
  EXPECT_EQ(ticker->StdoutCompositeLog()->size(), members);
}

TEST_F(RestFixture, TailEndsWhenTheProgramStops) {
  Load(BaseConfig(dir_.path().string()));
  std::string base = "http://" + sup_->GetXMLRPC().BoundAddress("tcp");
  // "-D -" writes the response headers to stdout ahead of the body. "END%{http_code}" is written
  // only once curl finishes, so seeing END200 proves the server closed the stream.
  testing::RunningCommand tail({"curl", "-s", "-N", "-D", "-", "-w", "END%{http_code}", base + "/logtail/a10/stdout"});
  // The blank line "\r\n\r\n" ends the headers, which marks the point where the tail has answered.
  ASSERT_NE(tail.ReadUntil("\r\n\r\n", 1).find("200 OK"), std::string::npos);  // the tail is attached
  // Stopping closes the program's loggers, and with them the tail's queue.
  BooleanReply reply;
  ASSERT_TRUE(sup_->StopProcess(nullptr, {"a10", true}, &reply).ok());
  // The child is a silent sleep, so the only way END200 can appear is the server ending the
  // response.
  EXPECT_NE(tail.ReadUntil("END200", 1).find("END200"), std::string::npos);
}

// The fixture builds a webgui root holding index.html and css/site.css, with secret.txt placed
// outside the root and link.txt inside pointing to it. It then serves that root on an ephemeral
// port.
class WebguiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    root_ = dir_.path() / "webgui";
    fs::create_directories(root_ / "css");
    fs::create_directories(root_ / "empty");
    std::ofstream(root_ / "index.html") << "<h1>home</h1>";
    std::ofstream(root_ / "css" / "site.css") << "body{}";
    std::ofstream(dir_.path() / "secret.txt") << "secret";
    // This symlink stays inside the root but targets a file outside it; the cases expect 404 for
    // it.
    fs::create_symlink(dir_.path() / "secret.txt", root_ / "link.txt");
    auto started = std::make_shared<StartNotification>();
    HttpHandler h = SupervisorWebgui(nullptr, root_.string()).CreateHandler();
    // startHTTPServer runs through holder_.Spawn. Wait blocks until the start notification fires,
    // so BoundAddress is usable once SetUp returns.
    holder_.Spawn([this, h, started] { holder_.startHTTPServer("tcp", "127.0.0.1:0", h, started); });
    started->Wait();
  }
  std::string Get(const std::string& path, const std::string& method = "GET") {
    // --path-as-is stops curl from collapsing "../" segments, so traversal attempts reach the
    // server unchanged. The -w format appends the status and content type.
    return RunCommand({"curl", "-s", "--path-as-is", "-X", method, "-w", " %{http_code} %{content_type}",
                       "http://" + holder_.BoundAddress("tcp") + path})
        .out;
  }
  process::testing::ScratchDir dir_;
  std::filesystem::path root_;
  // Members are destroyed in reverse order, so the server holder goes before the scratch directory
  // it serves.
  XMLRPC holder_;
};

// "/" maps to index.html. A directory path, a missing file, raw or percent-encoded "..", and the
// outward symlink all give the same plain 404.
TEST_F(WebguiFixture, ServesFilesButNothingOutside) {
  struct Case {
    std::string path, want;
  } cases[] = {
      {"/", "<h1>home</h1> 200 text/html; charset=utf-8"},
      {"/index.html", "<h1>home</h1> 200 text/html; charset=utf-8"},
      {"/css/site.css", "body{} 200 text/css; charset=utf-8"},
      {"/css/", "404 page not found\n 404 text/plain; charset=utf-8"},
      {"/missing.js", "404 page not found\n 404 text/plain; charset=utf-8"},
      {"/../secret.txt", "404 page not found\n 404 text/plain; charset=utf-8"},
      {"/css/../../secret.txt", "404 page not found\n 404 text/plain; charset=utf-8"},
      {"/%2e%2e/secret.txt", "404 page not found\n 404 text/plain; charset=utf-8"},
      {"/link.txt", "404 page not found\n 404 text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) EXPECT_EQ(Get(c.path), c.want) << c.path;
  // A non-GET method on an existing file is answered with 405, not the file.
  EXPECT_EQ(Get("/index.html", "POST"), "405 method not allowed\n 405 text/plain; charset=utf-8");
}

TEST(Webgui, NoDirectoryMeansNotFound) {
  httplib::Response res;
  // Calling ServeStaticFile directly with a root that does not exist yields 404 rather than an
  // error.
  ServeStaticFile("/nonexistent/webgui", "/index.html", "GET", res);
  EXPECT_EQ(res.status, 404);
}

}  // namespace
}  // namespace orvane::supervisor
