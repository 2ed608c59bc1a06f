/*
 * Tests RunProgram, which runs an argument vector in a given directory, hands each stderr line to
 * a callback and reports failures as Error messages. The fixture makes a fresh temporary directory
 * per test, and Run clears lines_ before collecting the callback's lines into it. The tests check
 * the working directory, that arguments reach the program without shell parsing, how stderr is
 * split into lines, and the exact error text for a nonzero exit, a signal and a program that
 * cannot be found.
 */
#include "launcher/shell_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/launcher/archive_testutil.h"

namespace orvane {
namespace {

class ShellCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/shell-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  Error Run(std::vector<std::string> argv) {
    lines_.clear();
    return RunProgram(argv, dir_, [this](std::string_view l) { lines_.emplace_back(l); });
  }
  std::string dir_;
  std::vector<std::string> lines_;
};

TEST_F(ShellCommandTest, RunsInTheServiceDirectoryWithoutAShell) {
  // With sh -c, the word after the script becomes $0, so "a;b" arrives whole and is written to
  // args.
  ASSERT_TRUE(Run({"sh", "-c", "pwd > where; echo $0 > args", "a;b"}).ok());
  EXPECT_EQ(ReadFile(dir_ + "/where"), dir_ + "\n");
  EXPECT_EQ(ReadFile(dir_ + "/args"), "a;b\n");
  // No shell interprets the vector: the ';' reaches touch as part of a name.
  ASSERT_TRUE(Run({"touch", "x;rm -rf y"}).ok());
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/x;rm -rf y"));
}

TEST_F(ShellCommandTest, RelativeNameWithSlashIsTakenAgainstTheDirectory) {
  WriteFile(dir_ + "/install.sh", "#!/bin/sh\necho installed > done\n");
  chmod((dir_ + "/install.sh").c_str(), 0755);
  ASSERT_TRUE(Run({"./install.sh"}).ok());
  EXPECT_EQ(ReadFile(dir_ + "/done"), "installed\n");
}

TEST_F(ShellCommandTest, StderrLinesAndStdinAndStdout) {
  // "last" has no newline and the script then reads stdin, which gives end of input, so "eof"
  // joins the unfinished "last" as one line "lasteof"; stdout's "out" never reaches the callback.
  Error e = Run({"sh", "-c", "echo out; echo one >&2; printf 'two\\nlast' >&2; read x || echo eof >&2"});
  ASSERT_TRUE(e.ok()) << e.message();
  EXPECT_EQ(lines_, (std::vector<std::string>{"one", "two", "lasteof"}));
}

TEST_F(ShellCommandTest, Failures) {
  struct Case { std::vector<std::string> argv; std::string error; };
  // A bare name is looked up in PATH, while a name with a slash is taken against the directory, so
  // the two missing programs fail with different messages.
  for (const Case& c : std::vector<Case>{
           {{"sh", "-c", "exit 3"}, "exit status 3"},
           {{"sh", "-c", "kill -TERM $$"}, "signal: terminated"},
           {{"sh", "-c", "kill -KILL $$"}, "signal: killed"},
           {{"no-such-program-xyz"}, "exec: \"no-such-program-xyz\": executable file not found in $PATH"},
           {{"./missing.sh"}, "fork/exec ./missing.sh: No such file or directory"},
       }) {
    Error e = Run(c.argv);
    EXPECT_EQ(e.message(), c.error) << c.argv[0];
  }
}

}  // namespace
}  // namespace orvane
