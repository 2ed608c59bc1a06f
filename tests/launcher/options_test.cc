/*
 * Tests command-line parsing, option merging and config-file reading for the launcher.
 * ParseCommandLine returns an outcome (run, error or help), a text for errors and help, the parsed
 * Opts and the positional words; Opts are compared through their JSON encoding so that every field
 * is compared at once. The config tests write each case to the same config.json in a fresh mkdtemp
 * directory and read it both into Opts and into a raw key map.
 */
#include "launcher/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace orvane::launcher {
namespace {

// A fixed program path is put in front as argv[0]; the pointers refer to the local copy args,
// which lives until ParseCommandLine returns.
CommandLine Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/local/bin/orvane");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

std::string Dump(const Opts& o) { return json::Encode(o); }

TEST(ParseCommandLineTest, OptionsAndCommandWords) {
  struct Case {
    std::vector<std::string> args;
    Opts want;
    std::vector<std::string> positional;
  };
  // Every expected Opts starts with User "root", the value the parser fills in when -u is absent,
  // and the case's lambda then changes only the fields it sets.
  auto opts = [](auto fill) {
    Opts o;
    o.User = "root";
    fill(o);
    return o;
  };
  // Cases show that options may follow command words, that the "--x=v" and "-cvalue" forms work,
  // that a repeated option keeps its last value ("-d a --data-dir b" gives "b"), that "--" makes
  // every later word positional, and that an explicit empty -u replaces "root".
  const std::vector<Case> cases = {
      {{}, opts([](Opts&) {}), {}},
      {{"-b", "addr", "install", "-d", "/d"},
       opts([](Opts& o) {
         o.BeneficiaryAddr = "addr";
         o.DataDir = "/d";
       }),
       {"install"}},
      {{"--data-dir=/x", "-cfile.json", "service", "extra"},
       opts([](Opts& o) {
         o.DataDir = "/x";
         o.ConfigFile = "file.json";
       }),
       {"service", "extra"}},
      {{"--config-file", "c.json", "--user", "bob", "-v"},
       opts([](Opts& o) {
         o.ConfigFile = "c.json";
         o.User = "bob";
         o.Version = true;
       }),
       {}},
      {{"--base-url", "http://h", "--launcher-channel=l", "--services-channel", "s"},
       opts([](Opts& o) {
         o.BaseURL = "http://h";
         o.LauncherChannel = "l";
         o.ServicesChannel = "s";
       }),
       {}},
      {{"-d", "a", "--data-dir", "b"}, opts([](Opts& o) { o.DataDir = "b"; }), {}},
      {{"launcher", "--", "-d", "--version"}, opts([](Opts&) {}), {"launcher", "-d", "--version"}},
      {{"-u", "", "x"}, opts([](Opts& o) { o.User = ""; }), {"x"}},
  };
  for (const Case& c : cases) {
    CommandLine cl = Parse(c.args);
    std::string label = ::testing::PrintToString(c.args);
    // ASSERT stops at the first case that does not parse and shows the parser's own text.
    ASSERT_EQ(cl.outcome, CommandLine::Outcome::kRun) << label << ": " << cl.text;
    EXPECT_EQ(Dump(cl.opts), Dump(c.want)) << label;
    EXPECT_EQ(cl.args, c.positional) << label;
  }
}

// An unknown long option, an unknown short option and an option with no value at the end each give
// kError with a message.
TEST(ParseCommandLineTest, ParserErrorsCarryTheParsersText) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--nope"}, {"-x"}, {"-d"}, {"install", "--data-dir"}}) {
    CommandLine cl = Parse(args);
    EXPECT_EQ(cl.outcome, CommandLine::Outcome::kError) << ::testing::PrintToString(args);
    EXPECT_FALSE(cl.text.empty());
  }
}

// Either help flag gives kHelp even after a command word; the text must list the visible options
// with their descriptions, the "root" default and the program name "orvane", and must not mention
// the three URL and channel options.
TEST(ParseCommandLineTest, HelpListsVisibleOptionsOnly) {
  for (const char* flag : {"-h", "--help"}) {
    CommandLine cl = Parse({"install", flag});
    ASSERT_EQ(cl.outcome, CommandLine::Outcome::kHelp);
    for (const char* text :
         {"-b,--beneficiary-addr", "Beneficiary address (ZOR wallet address to receive rewards)",
          "-c,--config-file",
          "Config file path. Default value is config.json in current working directory.",
          "-d,--data-dir", "Data directory", "-u,--user",
          "Systemd run as user (for install command only)", "root", "-v,--version", "Print version",
          "orvane"}) {
      EXPECT_NE(cl.text.find(text), std::string::npos) << text << "\n" << cl.text;
    }
    for (const char* hidden : {"base-url", "launcher-channel", "services-channel"})
      EXPECT_EQ(cl.text.find(hidden), std::string::npos) << hidden;
  }
}

// dst keeps its non-empty DataDir and User, takes the empty BeneficiaryAddr from src, and a true
// Version in src sets the false one in dst.
TEST(MergeOptsTest, OnlyEmptyFieldsAreFilled) {
  Opts dst;
  dst.DataDir = "/cli";
  dst.User = "root";
  Opts src;
  src.DataDir = "/file";
  src.BeneficiaryAddr = "addr";
  src.User = "bob";
  src.Version = true;
  MergeOpts(&dst, src);
  EXPECT_EQ(dst.DataDir, "/cli");
  EXPECT_EQ(dst.BeneficiaryAddr, "addr");
  EXPECT_EQ(dst.User, "root");
  EXPECT_TRUE(dst.Version);
}

// mkdtemp gives each test its own directory; the ASSERT aborts the test if none can be made, and
// TearDown removes the directory through the shell.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvane-config-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  // Every call truncates and rewrites the same config.json, so each read sees only the latest
  // content.
  std::string Write(const std::string& content) {
    std::string path = dir_ + "/config.json";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
  }
  std::string dir_;
};

TEST_F(ConfigFileTest, UnreadableOrEmptyFilesGiveNothing) {
  // A missing file, a directory and an empty file all succeed with default Opts and an empty map;
  // whitespace-only content, tested below, is an error instead.
  for (const std::string& path : {dir_ + "/missing.json", dir_, Write("")}) {
    auto o = ReadOptsFromFile(path);
    ASSERT_TRUE(o.ok()) << path;
    EXPECT_EQ(Dump(*o), Dump(Opts{}));
    auto m = ReadConfigFile(path);
    ASSERT_TRUE(m.ok()) << path;
    EXPECT_TRUE(m->empty());
  }
}

// Keys match in any case and the later one wins ("datadir" a, then "DATADIR" b, gives "b");
// unknown keys with nested values are skipped.
TEST_F(ConfigFileTest, KeysInAnyCaseLastOneWins) {
  auto o = ReadOptsFromFile(Write(
      R"({"datadir":"a","DATADIR":"b","beneficiaryADDR":"x","User":"bob","other":[1,{"a":2}],)"
      R"("version":true})"));
  ASSERT_TRUE(o.ok()) << o.error().message();
  EXPECT_EQ(o->DataDir, "b");
  EXPECT_EQ(o->BeneficiaryAddr, "x");
  EXPECT_EQ(o->User, "bob");
  EXPECT_TRUE(o->Version);
}

TEST_F(ConfigFileTest, UndecodableFilesAreErrors) {
  // Wrong value types, non-JSON bytes, a top-level array, two objects in a row and whitespace only
  // all fail; the explicit length 7 keeps the embedded zero bytes in the string.
  for (const std::string& content :
       {std::string(R"({"DataDir":5})"), std::string(R"({"Version":"yes"})"),
        std::string("\x7f"
                    "ELF\x01\x00\x00",
                    7),
        std::string("[1,2]"), std::string("{} {}"), std::string("   ")}) {
    std::string path = Write(content);
    auto o = ReadOptsFromFile(path);
    ASSERT_FALSE(o.ok()) << content;
    // rfind(prefix, 0) == 0 means the message starts with the prefix.
    EXPECT_EQ(o.error().message().rfind("parse config file error: ", 0), 0u) << o.error().message();
  }
  auto m = ReadConfigFile(Write("{\"a\":"));
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().message().rfind("parse config file error: ", 0), 0u);
}

// Keys are kept exactly as written, so the two spellings of BeneficiaryAddr are separate entries,
// while the repeated "n" keeps its last value 3.5: five keys written, four entries.
TEST_F(ConfigFileTest, RawMapKeepsKeysAsWritten) {
  auto m = ReadConfigFile(Write(R"({"BeneficiaryAddr":"a","beneficiaryaddr":"b","n":2,"n":3.5,)"
                                R"("obj":{"k":[true,null]}})"));
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m->size(), 4u);
  EXPECT_EQ(m->at("BeneficiaryAddr").string(), "a");
  EXPECT_EQ(m->at("beneficiaryaddr").string(), "b");
  EXPECT_EQ(m->at("n").number(), 3.5);
  EXPECT_EQ(m->at("obj").Serialize(), R"({"k":[true,null]})");
}

// 100 << 20 = 104857600 leading spaces are read in full before the object is found; putting a
// control byte in place of the first space must make the same file fail.
TEST_F(ConfigFileTest, HugeFileIsReadWhole) {
  std::string content(100 << 20, ' ');
  content += R"({"DataDir":"big"})";
  auto o = ReadOptsFromFile(Write(content));
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(o->DataDir, "big");
  content.replace(0, 1, "\x01");
  EXPECT_FALSE(ReadOptsFromFile(Write(content)).ok());
}

}  // namespace
}  // namespace orvane::launcher
