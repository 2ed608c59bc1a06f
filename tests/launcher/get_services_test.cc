/*
 * Tests fetching the service manifest. FetchServices gets a URL, renders the body as a template
 * against a JSON config file and the target platform, then decodes the rendered text into
 * services. The fixture writes config.json into a per-process temporary directory and serves
 * responses from a ManifestServer. Each test checks either the decoded names and versions, or the
 * exact text or prefix of the error raised at each failing stage.
 */
#include "launcher/get_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "launcher/state.h"
#include "manifest_server_testutil.h"

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Iterates over .Names from the config and puts a comma before every item except the first,
// filling in Release and GOOS. With the default config it renders alpha and beta, both at version
// 1.0, each with "os=linux".
const char kManifest[] = R"({"Services":[
  {{- range $i, $name := .Names}}{{if $i}},{{end}}
  {"Name":"{{$name}}","Version":"{{$.Release}}","Supervisord":["os={{$.GOOS}}"]}
  {{- end}}]})";

class GetServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the directory name keeps separate test processes from sharing a directory.
    dir_ = fs::temp_directory_path() / ("orvane_get_services_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    opts_.DataDir = dir_.string();
    // The environment carries opts_ plus the OS and architecture, which is where "linux" for
    // {{$.GOOS}} comes from.
    env_ = TemplateEnvironment{&opts_, "linux", "amd64"};
    WriteConfig(R"({"Names":["alpha","beta"],"Release":"1.0"})");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The temporary ofstream is flushed and closed at the end of the statement, so the file is
  // complete before the next fetch.
  void WriteConfig(const std::string& text) { std::ofstream(Config()) << text; }
  std::string Config() const { return (dir_ / "config.json").string(); }

  Result<GetServicesResponse> Fetch(const std::string& url,
                                    milliseconds timeout = milliseconds(5000)) {
    return FetchServices(url, Config(), env_, timeout);
  }

  // Joins each service as "name@version" followed by a space, so two services end with a trailing
  // space.
  static std::string Names(const GetServicesResponse& r) {
    std::string out;
    for (const Service& s : r.Services) out += s.Name + "@" + s.Version + " ";
    return out;
  }

  fs::path dir_;
  Opts opts_;
  TemplateEnvironment env_;
  ManifestServer server_;
};

TEST_F(GetServicesTest, FetchesRendersAndDecodes) {
  server_.Serve("/launcher/linux-amd64.json", 200, kManifest);
  Result<GetServicesResponse> r = Fetch(server_.Url("/launcher/linux-amd64.json"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(Names(*r), "alpha@1.0 beta@1.0 ");
  EXPECT_EQ(r->Services[1].Supervisord, std::vector<std::string>{"os=linux"});
}

TEST_F(GetServicesTest, FollowsRedirects) {
  server_.Serve("/final.json", 200, kManifest);
  // Two hops, the first to a relative path and the second to an absolute URL, are both followed.
  server_.Redirect("/a", "/b");
  server_.Redirect("/b", server_.Url("/final.json"));
  Result<GetServicesResponse> r = Fetch(server_.Url("/a"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(Names(*r), "alpha@1.0 beta@1.0 ");
}

TEST_F(GetServicesTest, ErrorStatusBodyIsUsedAsTheManifest) {
  // The body is rendered and decoded whatever the status code, so a 418 response still yields both
  // services.
  server_.Serve("/teapot", 418, kManifest);
  Result<GetServicesResponse> r = Fetch(server_.Url("/teapot"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(Names(*r), "alpha@1.0 beta@1.0 ");
}

TEST_F(GetServicesTest, FailuresAndTheirTexts) {
  server_.Serve("/html-404", 404, "<html><body>{{ not found</body></html>");
  server_.Serve("/render-404", 404, "{{index .Names 5}}");
  server_.Serve("/bad-json", 200, R"({"Services":[{"Name":"a","Rollout":[{"Install":"x"}]}]})");
  server_.Serve("/ok", 200, kManifest);
  struct Case {
    std::string url;
    std::string want_prefix;  // the whole text when it ends in no ": "
    milliseconds timeout = milliseconds(5000);
  };
  for (const Case& c : std::vector<Case>{
           {server_.Url("/nothing-here"), "parse services error: "},  // the plain 404 page
           {server_.Url("/html-404"), "template services:1: parse error"},
           {server_.Url("/render-404"), "template services:1: render error"},
           {server_.Url("/bad-json"), "parse services error: "},
           {server_.Url(ManifestServer::kStallPath), "get services failed", milliseconds(200)},
           {"http://127.0.0.1:1/x.json", "get services failed"},
           {"ftp://127.0.0.1/x.json", "get services failed"},
       }) {
    Result<GetServicesResponse> r = Fetch(c.url, c.timeout);
    ASSERT_FALSE(r.ok()) << c.url;
    // rfind with position 0 only matches at the start, so this is a starts-with test.
    EXPECT_EQ(r.error().message().rfind(c.want_prefix, 0), 0u)
        << c.url << ": " << r.error().message();
    if (c.want_prefix == "get services failed") {
      EXPECT_EQ(r.error().message(), c.want_prefix);
    }
  }
}

TEST_F(GetServicesTest, BodyThatBreaksOffIsAReadError) {
  // A body shorter than its promised length produces its own non-empty error, not the generic
  // transport text.
  Result<GetServicesResponse> r = Fetch(server_.Url(ManifestServer::kBrokenPath));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message(), "get services failed");
  EXPECT_FALSE(r.error().message().empty());
}

TEST_F(GetServicesTest, ConfigurationFileErrors) {
  server_.Serve("/ok", 200, kManifest);
  // A truncated config fails before any manifest is rendered.
  WriteConfig("{\"Names\": [");
  Result<GetServicesResponse> r = Fetch(server_.Url("/ok"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message().rfind("parse config file error: ", 0), 0u) << r.error().message();

  fs::remove(Config());  // a missing file is an empty map: the range has nothing to do
  r = Fetch(server_.Url("/ok"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(r->Services.empty());
}

TEST_F(GetServicesTest, FileUrl) {
  std::ofstream(dir_ / "linux-amd64.json") << kManifest;
  Result<GetServicesResponse> r = Fetch("file://" + (dir_ / "linux-amd64.json").string());
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(Names(*r), "alpha@1.0 beta@1.0 ");
  // A missing local file yields the same text as a failed HTTP request.
  r = Fetch("file://" + (dir_ / "absent.json").string());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "get services failed");
}

// GetServices reads the process-wide opts and getServicesURL. Both are restored before any
// assertion, so a failing ASSERT cannot leave them changed for later tests.
TEST_F(GetServicesTest, GetServicesUsesTheProcessWideState) {
  server_.Serve("/launcher/linux-amd64.json", 200, kManifest);
  const Opts saved_opts = opts;
  const std::string saved_url = getServicesURL;
  opts.ConfigFile = Config();
  getServicesURL = server_.Url("/launcher/linux-amd64.json");
  Result<GetServicesResponse> r = GetServices();
  opts = saved_opts;
  getServicesURL = saved_url;
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(Names(*r), "alpha@1.0 beta@1.0 ");
}

}  // namespace
}  // namespace orvane::launcher
