/*
 * Tests start-up: flag and config.json parsing, resolving and creating the data directory, and the
 * install and uninstall commands. StartupTest runs the built binary in a child process with
 * ORVANE_TEST_STOP_BEFORE_RUN set, so each run ends after start-up, and keeps its stdout and
 * stderr in files inside the test directory. InProcessStartupTest calls Main in this process with
 * StartupSeams instead, so the unit path and host system are chosen by the test and systemctl
 * calls are recorded. GuardPanics and ResolveDataDir are also called directly.
 */
#include "launcher/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/build_info.h"
#include "base/files.h"
#include "systemd_testutil.h"
#include "wallet/uint160.h"

namespace orvane::launcher {
namespace {

// Twenty fixed bytes (1, 14, 27, ... up to 19*13+1 = 248) give the same address on every run; on
// failure the empty string is caught by the caller's ASSERT_FALSE.
std::string ValidAddress() {
  std::array<uint8_t, 20> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
  auto addr = wallet::Uint160(bytes).ToAddress();
  return addr.ok() ? *addr : "";
}

struct Outcome {
  // Stays -1 when the child did not exit normally, for example when killed by a signal.
  int status = -1;
  std::string out, err;
};

// A fresh working directory per test, removed afterwards.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvane-startup-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  void WriteFileAt(const std::string& name, const std::string& content) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
  }
  bool IsDir(const std::string& name) {
    struct stat st;
    return stat((dir_ + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  // Runs the built program in the test directory (or in `gone`, a
  // directory removed before the program starts), output in two files.
  Outcome RunOrvane(const std::vector<std::string>& args, const std::string& gone = "",
                    uid_t stranger = 0) {
    // ORVANE_BINARY_DIR says where the built binary lives; without it the binary is looked for in
    // the current directory.
    const char* bin = std::getenv("ORVANE_BINARY_DIR");
    std::string program = std::string(bin ? bin : ".") + "/orvane";
    std::vector<const char*> argv = {program.c_str()};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    std::string out = dir_ + "/.stdout", err = dir_ + "/.stderr";
    pid_t pid = fork();
    // In the child, exit codes 124 to 127 tell which setup step failed, before the program itself
    // has run.
    if (pid == 0) {
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (o < 0 || e < 0 || chdir(dir_.c_str()) != 0) _exit(126);
      // To leave the process in a working directory that no longer exists, the child makes `gone`,
      // enters it and then removes it.
      if (!gone.empty() && (mkdir(gone.c_str(), 0755) != 0 || chdir(gone.c_str()) != 0 ||
                            rmdir((dir_ + "/" + gone).c_str()) != 0))
        _exit(125);
      // setgid must come before setuid, because after giving up root the process could no longer
      // change its group; HOME is unset so the home lookup cannot use it.
      if (stranger != 0 &&
          (unsetenv("HOME") != 0 || setgid(stranger) != 0 || setuid(stranger) != 0))
        _exit(124);
      // Makes the program return after start-up instead of entering its run loop, as the expected
      // "stopping before the run loop" output shows.
      setenv("ORVANE_TEST_STOP_BEFORE_RUN", "1", 1);
      dup2(o, 1);
      dup2(e, 2);
      execv(program.c_str(), const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    Outcome r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The files are read only after waitpid, so they hold everything the program wrote.
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    unlink(out.c_str());
    unlink(err.c_str());
    return r;
  }

  std::string dir_;
};

TEST_F(StartupTest, CommandLinesEndAsTheyShould) {
  struct Case {
    std::string config;  // config.json in the working directory; "" for none
    std::vector<std::string> args;
    int status;
    std::string stdout_has;
    std::string made_dir;  // a directory start-up must have created
  };
  const std::string addr = ValidAddress();
  ASSERT_FALSE(addr.empty());
  // Rows check precedence and path forms: --version works even with a broken config.json,
  // "datadir" in lower case still sets the directory, --data-dir on the command line beats DataDir
  // in the file, "~" and "~nobody/x" are kept as literal relative names, and "a/../b/./c" is
  // cleaned to b/c.
  const std::vector<Case> cases = {
      {"{broken", {"--version"}, 0, std::string(BuildVersion()) + "\n", ""},
      {"", {"-b", "not-an-address"}, 1, "Invalid beneficiary address: ", ""},
      {"", {"-b", addr, "-d", "data"}, 0, "stopping before the run loop", "data"},
      {R"({"datadir":"fromfile","User":"bob"})", {}, 0, "level=info", "fromfile"},
      {R"({"DataDir":"ignored"})", {"--data-dir=cli"}, 0, "", "cli"},
      {R"({"DataDir":5})", {}, 1, "level=fatal msg=\"parse config file error: ", ""},
      {R"({"BeneficiaryAddr":"bad1"})", {}, 1, "Invalid beneficiary address: ", ""},
      {"", {"bogus"}, 1, "msg=\"Unknown command: bogus\"", ""},
      {"", {"launcher", "bogus"}, 0, "stopping before the run loop", ""},
      {"", {"service", "-d", "s"}, 0, "stopping before the run loop", "s"},
      {"", {"-d", "~"}, 0, "", "~"},
      {"", {"-d", "~nobody/x"}, 0, "", "~nobody/x"},
      {"", {"-d", "a/../b/./c"}, 0, "", "b/c"},
      {"", {"-c", ".", "-d", "cfgdir"}, 0, "stopping before the run loop", "cfgdir"},
      {"\x7f"
       "ELF\x02\x01",
       {},
       1,
       "parse config file error: ",
       ""},
  };
  for (const Case& c : cases) {
    std::string label = c.config + " " + ::testing::PrintToString(c.args);
    // Removing config.json first makes a row with config "" really run with no file, not with the
    // previous row's.
    unlink((dir_ + "/config.json").c_str());
    if (!c.config.empty()) WriteFileAt("config.json", c.config);
    Outcome r = RunOrvane(c.args);
    EXPECT_EQ(r.status, c.status) << label << "\n" << r.out << r.err;
    // An empty stdout_has always matches, so those rows check only the status and the directory.
    EXPECT_NE(r.out.find(c.stdout_has), std::string::npos) << label << "\n" << r.out;
    if (!c.made_dir.empty()) {
      EXPECT_TRUE(IsDir(c.made_dir)) << label;
    }
  }
}

TEST_F(StartupTest, LogLinesAreKeyValueWhenPiped) {
  Outcome r = RunOrvane({"-d", "d"});
  ASSERT_EQ(r.status, 0);
  // rfind at position 0 checks that the output starts with time=".
  EXPECT_EQ(r.out.rfind("time=\"", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\" level=info msg="), std::string::npos) << r.out;
}

TEST_F(StartupTest, BundledExampleConfigurationStartsCleanly) {
  const char* src = std::getenv("ORVANE_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  Outcome r =
      RunOrvane({"--config-file", std::string(src) + "/examples/config.json", "-d", "data"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(IsDir("data"));
}

TEST_F(StartupTest, ConfigPathFromTheCommandLineWins) {
  WriteFileAt("config.json", R"({"DataDir":"from-default"})");
  std::string sub = dir_ + "/sub";
  mkdir(sub.c_str(), 0755);
  // other.json names config.json as its own ConfigFile; start-up must not follow that back to the
  // default file, so only from-other is created.
  WriteFileAt("sub/other.json", R"({"ConfigFile":"config.json","DataDir":"from-other"})");
  Outcome r = RunOrvane({"-c", "sub/other.json"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(IsDir("from-other"));
  EXPECT_FALSE(IsDir("from-default"));
}

TEST_F(StartupTest, HelpAndParserErrors) {
  Outcome help = RunOrvane({"service", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Systemd run as user (for install command only)"), std::string::npos);
  // "base-url" must not appear in the service command's help.
  EXPECT_EQ(help.out.find("base-url"), std::string::npos);
  // --help must end before any data directory is created.
  EXPECT_FALSE(IsDir("data"));
  Outcome bad = RunOrvane({"--no-such-option"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("no-such-option"), std::string::npos) << bad.err;
  // A parser error is reported twice: the parser's message on stderr and a fatal log line on
  // stdout.
  EXPECT_NE(bad.out.find("level=fatal"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("no-such-option"), std::string::npos) << bad.out;
}

// Each case fails validation, and nodir must not exist afterwards, so every check comes before
// directories are created.
TEST_F(StartupTest, BadInputChangesNothingOnDisk) {
  struct Case {
    std::string config;
    std::vector<std::string> args;
  };
  for (const Case& c : std::vector<Case>{{"", {"-b", "bad", "-d", "nodir"}},
                                         {R"({"DataDir":["x"]})", {"-d", "nodir"}},
                                         {"", {"-d", "nodir", "--bad-option"}}}) {
    unlink((dir_ + "/config.json").c_str());
    if (!c.config.empty()) WriteFileAt("config.json", c.config);
    Outcome r = RunOrvane(c.args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_FALSE(IsDir("nodir")) << r.out;
  }
}

TEST_F(StartupTest, RemovedWorkingDirectoryCannotAnchorRelativePaths) {
  // With no arguments the default config path is relative and cannot be expanded without a working
  // directory.
  Outcome r = RunOrvane({}, "gone1");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("msg=\"Expand config path error: "), std::string::npos) << r.out << r.err;
  // An absolute config path gets past that step, but the default data directory is still relative.
  r = RunOrvane({"-c", dir_ + "/none.json"}, "gone2");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("msg=\"Expand data directory error: "), std::string::npos) << r.out << r.err;
  // With both paths absolute start-up succeeds; IsDir("abs") looks at dir_/abs, the path that was
  // given.
  r = RunOrvane({"-c", dir_ + "/none.json", "-d", dir_ + "/abs"}, "gone3");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(IsDir("abs"));
}

TEST_F(StartupTest, HomeOfAnUnknownUserWithoutHomeVariable) {
  // Only root can switch to a user id with no account.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become a user without an account";
  const uid_t kStranger = 54321;  // no account has this id on the test hosts
  Outcome r = RunOrvane({"-d", "~/x"}, "", kStranger);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("msg=\"Cannot get user home directory: "), std::string::npos) << r.out;
}

TEST_F(StartupTest, DataDirectoryThatCannotBeCreated) {
  WriteFileAt("afile", "x");
  // afile is a regular file, so no directory can be created beneath it.
  Outcome r = RunOrvane({"-d", "afile/sub"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Create data directory error: "), std::string::npos) << r.out;
}

// GuardPanics returns the callable's value; an escaping exception becomes a fatal log line and
// exit status 1, with a std::exception's message included and anything else reported as "unknown
// failure".
TEST(GuardPanicsTest, EscapingFailuresAreFatal) {
  EXPECT_EQ(GuardPanics([] { return 7; }), 7);
  // Inside each death-test child stdout is pointed at stderr, because the log goes to stdout while
  // EXPECT_EXIT matches stderr.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        GuardPanics([]() -> int { return std::vector<int>().at(3); });
      },
      ::testing::ExitedWithCode(1), "level=fatal msg=\"Panic: vector::_M_range_check");
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        GuardPanics([]() -> int { throw 5; });
      },
      ::testing::ExitedWithCode(1), "Panic: unknown failure");
}

// Only "~/" refers to the home directory; "~" alone and "~user" are names under the working
// directory, an empty input gives the working directory itself, and ".", "..", repeated and
// trailing slashes are cleaned away.
TEST(ResolveDataDirTest, TildeAndRelativeForms) {
  auto cwd = Getwd();
  ASSERT_TRUE(cwd.ok());
  auto home = UserHomeDir();
  ASSERT_TRUE(home.ok());
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{{"~/node", *home + "/node"},
                                         {"~/a/../b/", *home + "/b"},
                                         {"~", *cwd + "/~"},
                                         {"~user", *cwd + "/~user"},
                                         {"", *cwd},
                                         {"x/./y/..", *cwd + "/x"},
                                         {"/abs//dir/", "/abs/dir"}}) {
    auto got = ResolveDataDir(c.in);
    ASSERT_TRUE(got.ok()) << c.in;
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

// Start-up in this process, for the systemd commands (their unit path and
// host system come from the test).
class InProcessStartupTest : public StartupTest {
 protected:
  // Main resolves relative paths against the process's working directory, so the fixture enters
  // dir_ and TearDown goes back to the previous one.
  void SetUp() override {
    StartupTest::SetUp();
    auto cwd = Getwd();
    // If the current directory cannot be read, TearDown returns to "/".
    old_cwd_ = cwd.ok() ? *cwd : "/";
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    (void)!chdir(old_cwd_.c_str());
    StartupTest::TearDown();
  }
  // Puts the program name in front as argv[0]; argc is the vector's size, with no null entry
  // added.
  static int CallMain(std::vector<std::string> args, const StartupSeams& seams) {
    args.insert(args.begin(), "orvane");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    return Main(static_cast<int>(argv.size()), argv.data(), seams);
  }
  std::string old_cwd_;
};

TEST_F(InProcessStartupTest, InstallWritesTheUnitWithTheTypedConfigPath) {
  FakeSystemctl systemctl;
  WriteFileAt("cfg.json", R"({"User":"bob","DataDir":"dd"})");
  StartupSeams seams;
  seams.unit_path = dir_ + "/orvane.service";
  std::string addr = ValidAddress();
  StdoutCapture out;
  int status = CallMain({"install", "-b", addr, "-c", "cfg.json"}, seams);
  std::string printed = out.Finish();
  EXPECT_EQ(status, 0);
  EXPECT_NE(printed.find("Restarting service...\nInstall success!\n"), std::string::npos)
      << printed;
  std::string unit = ReadAll(seams.unit_path);
  // "dd" from the config file is made absolute against dir_ for WorkingDirectory and -d, while -c
  // keeps cfg.json as typed.
  EXPECT_NE(unit.find("\nWorkingDirectory=" + dir_ + "/dd\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find(" -b " + addr + " -c cfg.json -d " + dir_ + "/dd\n"), std::string::npos)
      << unit;
  // The unit's user is root even though the config file sets User to bob.
  EXPECT_NE(unit.find("\nUser=root\n"), std::string::npos) << unit;
}

TEST_F(InProcessStartupTest, SystemdCommandsRefusedOffLinux) {
  FakeSystemctl systemctl;
  StartupSeams seams;
  seams.goos = "darwin";
  seams.unit_path = dir_ + "/orvane.service";
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        CallMain({"install", "-d", "made"}, seams);
      },
      ::testing::ExitedWithCode(1), "level=fatal msg=\"Install on darwin is not supported\"");
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        CallMain({"uninstall"}, seams);
      },
      ::testing::ExitedWithCode(1), "Uninstall on darwin is not supported");
  EXPECT_TRUE(systemctl.Calls().empty());
  // The data directory exists although install was refused, so it is prepared before the system
  // check.
  EXPECT_TRUE(IsDir("made"));  // the data directory was prepared first
}

TEST_F(InProcessStartupTest, SystemdFailuresAreFatal) {
  FakeSystemctl systemctl;
  // Both verbs make the recording script exit with 5, so uninstall stops at disable and install at
  // daemon-reload.
  systemctl.FailOn("disable");
  systemctl.FailOn("daemon-reload");
  StartupSeams seams;
  seams.unit_path = dir_ + "/orvane.service";
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        CallMain({"uninstall"}, seams);
      },
      ::testing::ExitedWithCode(1), "Disabling service...\n.*Uninstall failed: exit status 5");
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        CallMain({"install"}, seams);
      },
      ::testing::ExitedWithCode(1), "Install failed: exit status 5");
}

}  // namespace
}  // namespace orvane::launcher
