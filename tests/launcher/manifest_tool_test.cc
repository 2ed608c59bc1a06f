// Black-box tests of orvane-manifest: the built executable runs as a child.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/build_info.h"
#include "manifest_server_testutil.h"

// Declared so posix_spawn can hand the child this test process's own environment, which keeps
// ORVANE_BINARY_DIR and any other settings visible to the tool.
extern char** environ;

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;

// Outcome of one child run; when posix_spawn itself fails, status stays -1 and err holds the spawn
// error text instead of the child's stderr.
struct RunResult {
  // For example, exit(4) gives 4, and a child killed by SIGSEGV (signal 11) gives 139.
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

// ORVANE_BINARY_DIR wins when set; otherwise the tool is looked for two directories above the
// running test binary, so /b/tests/launcher/test becomes /b/tests/launcher/../../orvane-manifest,
// which lexically_normal turns into /b/orvane-manifest.
std::string ToolPath() {
  if (const char* dir = std::getenv("ORVANE_BINARY_DIR"))
    return std::string(dir) + "/orvane-manifest";
  return (fs::read_symlink("/proc/self/exe").parent_path() / "../../orvane-manifest")
      .lexically_normal();
}

// Binary mode keeps every byte as written, which the byte-for-byte output comparisons rely on.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each test gets a scratch directory named after the process id; SetUp creates it and TearDown
// deletes it with everything in it, so names such as m.tmpl or d.json can be reused from one test
// to the next.
class ManifestToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orvane_manifest_tool_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The temporary ofstream is flushed and closed at the end of the statement, so the file is
  // complete before the returned absolute path reaches the tool; an existing file of that name is
  // overwritten.
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }

  // Runs the tool in the test's directory; its output goes through files.
  RunResult Run(std::vector<std::string> args) {
    // The tool path becomes argv[0], and posix_spawn (not posix_spawnp) also uses it as the exact
    // file to run, with no PATH search.
    args.insert(args.begin(), ToolPath());
    std::vector<char*> argv;
    // argv points into the strings held by args, so args must stay alive and unchanged until
    // posix_spawn returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Output goes to files rather than pipes, so a child that writes a lot, like the 10 MiB render
    // below, can never block on a full pipe while this process sits in waitpid.
    const std::string out = (dir_ / ".stdout").string(), err = (dir_ / ".stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC empties the files on every run, so a run never reads back the previous run's output.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child starts in the scratch directory, so the tool's default config.json lookup resolves
    // to dir_/config.json; addchdir_np is a glibc extension.
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    RunResult result;
    // posix_spawn returns the error number directly instead of setting errno, which is why rc is
    // passed to strerror.
    if (rc != 0) {
      result.err = "spawn failed: " + std::string(strerror(rc));
      return result;
    }
    int wstatus = 0;
    // waitpid is retried when a signal interrupts it, so one stray signal cannot cut the wait
    // short.
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    // The files are read only after the child has been reaped, so everything it wrote is already
    // in them.
    result.out = Slurp(out);
    result.err = Slurp(err);
    return result;
  }

  fs::path dir_;
};

// Template over the data keys Names, GOOS and GOARCH; a comma is written before each item except
// the first ($i is 0 there), and the trailing "  \n\n" checks that the output is never trimmed.
// With Names ["a","b"] it yields two Services entries.
const char kTemplate[] =
    "{\"Services\":[{{range $i, $n := .Names}}{{if $i}},{{end}}"
    "{\"Name\":\"{{$n}}\",\"Version\":\"{{$.GOOS}}/{{$.GOARCH}}\"}{{end}}]}  \n\n";

TEST_F(ManifestToolTest, RenderPrintsTheOutputByteForByte) {
  std::string tmpl = Write("m.tmpl", kTemplate);
  std::string config = Write("conf.json", R"({"Names":["a","b"]})");
  // Expected Version when no --goos or --goarch is given: the test binary's own GOOS/GOARCH from
  // build_info.
  const std::string host = std::string(GOOS()) + "/" + GOARCH();
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The last case has no config.json in the scratch directory, yet it succeeds with .Names showing
  // "<no value>", while ConfigFile holds the absolute default path and User the default "root".
  for (
      const Case& c : std::vector<Case>{
          {{"render", tmpl, "--config", config},
           R"({"Services":[{"Name":"a","Version":")" + host + R"("},{"Name":"b","Version":")" +
               host + "\"}]}  \n\n"},
          {{"render", tmpl, "--config", config, "--goos", "darwin", "--goarch", "arm64"},
           R"({"Services":[{"Name":"a","Version":"darwin/arm64"},{"Name":"b","Version":"darwin/arm64"}]})"
           "  \n\n"},
          // --data is the whole data: no environment keys.
          {{"render", tmpl, "--data", Write("d.json", R"({"Names":["x"]})")},
           R"({"Services":[{"Name":"x","Version":"<no value>/<no value>"}]})"
           "  \n\n"},
          // Without --config, config.json of the working directory is read.
          {{"render", Write("cwd.tmpl", "{{.Names}} {{.ConfigFile}} {{.User}}")},
           "<no value> " + (dir_ / "config.json").string() + " root"},
      }) {
    // Each case starts a fresh child; stderr is printed only when a status check fails.
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// check re-encodes the rendered manifest with every Service field: absent ones come out as null,
// Requirement is always present with null Dependencies and Ports, and the output ends in exactly
// one newline.
TEST_F(ManifestToolTest, CheckPrintsEveryField) {
  std::string tmpl = Write("m.tmpl", kTemplate);
  RunResult r =
      Run({"check", tmpl, "--data", Write("d.json", R"({"Names":["x"],"GOOS":"l","GOARCH":"a"})")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      r.out,
      R"({"Services":[{"Name":"x","Version":"l/a","Requirement":{"Dependencies":null,"Ports":null},)"
      R"("PreInstall":null,"Install":null,"PostInstall":null,"PreUpgrade":null,"Upgrade":null,)"
      R"("PostUpgrade":null,"PreUninstall":null,"Uninstall":null,"PostUninstall":null,"Nat":null,)"
      R"("Rollout":null,"Supervisord":null}]})"
      "\n");
}

// Manifest keys are accepted in lower case, and a Rollout entry that omits Upgrade decodes as 0.
// With --opts, config keys match in any case ("datadir", "BASEURL"), the unknown "Other" is
// dropped, and every Opts field is printed.
TEST_F(ManifestToolTest, DecodeManifestsAndOptions) {
  RunResult r = Run(
      {"decode", Write("m.json", R"({"services":[{"name":"n","rollout":[{"install":0.25}]}]})")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(R"("Rollout":[{"Install":0.25,"Upgrade":0}])"), std::string::npos) << r.out;
  r = Run(
      {"decode", "--opts", Write("c.json", R"({"datadir":"/d","BASEURL":"http://x","Other":1})")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      r.out,
      R"({"BaseURL":"http://x","LauncherChannel":"","ServicesChannel":"","BeneficiaryAddr":"",)"
      R"("ConfigFile":"","DataDir":"/d","User":"","Version":false})"
      "\n");
}

// Status meanings as asserted: 1 for usage errors and unreadable inputs, 2 for template parse
// errors, 3 for errors while rendering, and 4 for JSON that does not decode into services or
// config. Every failing run must leave stdout empty.
TEST_F(ManifestToolTest, ExitStatuses) {
  std::string good = Write("good.tmpl", kTemplate);
  std::string data = Write("d.json", R"({"Names":["x"]})");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err_part;
  };
  for (const Case& c : std::vector<Case>{
           {{"render", Write("p.tmpl", "{{.Names")}, 2, "parse error"},
           {{"check", Write("p2.tmpl", "{{end}}")}, 2, "parse error"},
           {{"render", Write("x.tmpl", "{{index .Names 7}}"), "--data", data}, 3, "render error"},
           {{"check", Write("j.tmpl", "{\"Services\":[{\"Name\":1}]}")},
            4,
            "parse services error: "},
           {{"check",
             Write("r.tmpl",
                   "{\"Services\":[{\"Requirement\":{\"Ports\":[{\"RandomCheck\":1.5}]}}]}")},
            4,
            "parse services error: "},
           {{"decode", Write("two.json", "{} {}")}, 4, "parse services error: "},
           {{"decode", "--opts", Write("o.json", R"({"User": 5})")},
            4,
            "parse config file error: "},
           {{"render", good, "--config", Write("bad.json", "{\"Names\":")},
            4,
            "parse config file error: "},
           {{"render", good, "--data", Write("bad2.json", "[1,")}, 4, ""},
           {{"render", (dir_ / "absent.tmpl").string()}, 1, "absent.tmpl"},
           {{"render", good, "--data", (dir_ / "absent.json").string()}, 1, "absent.json"},
           {{"render", good, "--data", data, "--config", data}, 1, ""},
           {{"render"}, 1, "--url"},
           {{"frobnicate"}, 1, ""},
           {{}, 1, ""},
           {{"render", good, "--bogus"}, 1, "--bogus"},
       }) {
    RunResult r = Run(c.args);
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(r.status, c.status) << joined << "\n" << r.err;
    // find("") always returns 0, so an empty err_part checks only the status.
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << joined << "\n" << r.err;
    if (c.status != 0) {
      EXPECT_EQ(r.out, "") << joined;
    }
  }
  // --help counts as success and prints its usage text, which includes "render", on stdout.
  RunResult help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("render"), std::string::npos);
}

TEST_F(ManifestToolTest, UrlSource) {
  ManifestServer server;
  server.Serve("/services/default/linux-amd64.json", 200, kTemplate);
  std::string data = Write("d.json", R"({"Names":["u"],"GOOS":"g","GOARCH":"h"})");
  RunResult r =
      Run({"render", "--url", server.Url("/services/default/linux-amd64.json"), "--data", data});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"Services\":[{\"Name\":\"u\",\"Version\":\"g/h\"}]}  \n\n");
  // The 404 page is read like a manifest and fails in the decoding.
  r = Run({"check", "--url", server.Url("/missing.json"), "--data", data});
  EXPECT_EQ(r.status, 4) << r.err;
  r = Run({"decode", "--url", server.Url("/missing.json")});
  EXPECT_EQ(r.status, 4) << r.err;
  // Nothing is expected to listen on loopback port 1, so the request fails before any body
  // arrives, giving status 1 rather than a decode error.
  r = Run({"render", "--url", "http://127.0.0.1:1/none.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("get services failed"), std::string::npos) << r.err;
  r = Run({"render", "--url", "file://" + Write("f.tmpl", "{{.GOOS}}"), "--data", data});
  EXPECT_EQ(r.status, 0) << r.err;
  // Rendering adds no newline of its own: a one-action template prints exactly "g".
  EXPECT_EQ(r.out, "g");
}

// Each template must end in one of the listed statuses rather than a crash: 20000 nested ifs may
// succeed or fail with a parse or render error, endless self-inclusion must fail while rendering
// (3), and plain text must pass through unchanged.
TEST_F(ManifestToolTest, PathologicalTemplatesEndWithAnError) {
  std::string data = Write("d.json", "{}");
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "{{if 1}}";
  deep += "x";
  for (int i = 0; i < 20000; ++i) deep += "{{end}}";
  // 10 << 20 = 10485760 bytes of 'a', which has no actions and so must render to output of exactly
  // that size.
  std::string big(10 << 20, 'a');
  struct Case {
    std::string name, text;
    std::vector<int> statuses;  // acceptable outcomes: success or an error, never a crash
  };
  for (const Case& c : std::vector<Case>{
           {"deep.tmpl", deep, {0, 2, 3}},
           {"recursive.tmpl", R"({{define "a"}}{{template "a" .}}{{end}}{{template "a" .}})", {3}},
           {"big.tmpl", big, {0}},
       }) {
    RunResult r = Run({"render", Write(c.name, c.text), "--data", data});
    EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), r.status), c.statuses.end())
        << c.name << ": status " << r.status << " " << r.err.substr(0, 200);
    if (c.name == "big.tmpl") {
      EXPECT_EQ(r.out.size(), big.size());
    }
  }
}

}  // namespace
}  // namespace orvane::launcher
