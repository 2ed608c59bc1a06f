/*
 * Tests the log formatter and logger: the text form with its quoting rule, the coloured terminal
 * form, print-style joining of parts, the level threshold, Fatal's exit code and level-name
 * parsing. Each test runs with TZ set to UTC so that time 0 formats as the epoch, and TearDown
 * puts back the default output and the info level, so global logger state set by one test does not
 * reach the next.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvane::applog {
namespace {

class LogTest : public ::testing::Test {
 protected:
  // tzset makes the new TZ value take effect for later time conversions in this process.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    ResetOutput();
    SetLevel(Level::kInfo);
  }
  // Sends every formatted line into lines_, and terminal chooses which form the logger writes.
  // Tests read lines_ directly after logging.
  std::vector<std::string> Capture(bool terminal) {
    lines_.clear();
    SetOutput([this](std::string_view l) { lines_.emplace_back(l); }, terminal);
    return lines_;
  }
  std::vector<std::string> lines_;
};

// The order is time, level and msg, then fields sorted by key; an empty message leaves out msg
// entirely.
TEST_F(LogTest, TextFormSortsFieldsAndQuotes) {
  EXPECT_EQ(FormatText(Level::kInfo, 0, "hello world", {{"signal", "terminated"}, {"program", "svc-1"}}),
            "time=\"1970-01-01T00:00:00Z\" level=info msg=\"hello world\" program=svc-1 "
            "signal=terminated\n");
  EXPECT_EQ(FormatText(Level::kWarning, 0, "", {}), "time=\"1970-01-01T00:00:00Z\" level=warning\n");
}

TEST_F(LogTest, QuotingRule) {
  struct Case { std::string in, out; };
  // Values stay unquoted only when built from letters, digits and the characters in the first
  // case; anything else, including non-ASCII text, is quoted. Control characters and invalid bytes
  // are escaped inside the quotes.
  for (const Case& c : std::vector<Case>{
           {"abc-1.2/x@y^z+_", "abc-1.2/x@y^z+_"},
           {"", ""},
           {"a b", "\"a b\""},
           {"say \"hi\"", "\"say \\\"hi\\\"\""},
           {"back\\slash", "\"back\\\\slash\""},
           {"tab\there\n", "\"tab\\there\\n\""},
           {std::string("\x01", 1), "\"\\x01\""},
           {"k=v", "\"k=v\""},
           {"héllo", "\"héllo\""},
           {"\xff", "\"\\xff\""},
       }) {
    EXPECT_EQ(QuoteValue(c.in), c.out) << c.in;
  }
}

TEST_F(LogTest, TerminalForm) {
  // The level is a four-letter coloured tag, the message loses its trailing newline and is padded
  // to a fixed width, and each key is coloured. Fields are sorted here too.
  EXPECT_EQ(FormatTerminal(Level::kWarning, 0, "careful\n", {{"b", "2"}, {"a", "x y"}}),
            "\x1b[33mWARN\x1b[0m[1970-01-01T00:00:00Z] careful                                     "
            " \x1b[33ma\x1b[0m=\"x y\" \x1b[33mb\x1b[0m=2\n");
  EXPECT_EQ(FormatTerminal(Level::kError, 0, "x", {}).substr(0, 14), "\x1b[31mERRO\x1b[0m[");
}

TEST_F(LogTest, JoinsPartsLikePrint) {
  EXPECT_EQ(Sprint("Install:", std::string("svc")), "Install:svc");
  EXPECT_EQ(Sprint("Check port error:", Error::Msg("refused")), "Check port error:refused");
  // A space goes between two neighbouring parts only when neither is a string, so 1 and 2 are
  // separated but 2 and x are not. An empty Error prints as <nil>.
  EXPECT_EQ(Sprint(1, 2, "x", 3), "1 2x3");
  EXPECT_EQ(Sprint("Failed to stop service:", orvane::Error()), "Failed to stop service:<nil>");
}

// The default threshold is info, so the first Debug is dropped, and lowering the threshold takes
// effect for the very next record.
TEST_F(LogTest, ThresholdDropsRecords) {
  Capture(false);
  Debug("hidden");
  Info("shown");
  SetLevel(Level::kDebug);
  WithField("program", "a b").Debug("now shown");
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_NE(lines_[0].find("msg=shown"), std::string::npos);
  EXPECT_NE(lines_[1].find("level=debug msg=\"now shown\" program=\"a b\""), std::string::npos);
}

TEST_F(LogTest, FatalWritesThenExitsWithOne) {
  // The statement runs in a child process; ResetOutput there restores normal output, so the test
  // sink's captured lines are not involved.
  EXPECT_EXIT(
      {
        ResetOutput();
        Fatal("Invalid beneficiary address:", Error::Msg("bad"));
      },
      ::testing::ExitedWithCode(1), "");
}

// Names are matched without regard to case, WARN is accepted for warning, and an unknown name
// gives an empty optional.
TEST_F(LogTest, ParsesLevelNames) {
  EXPECT_EQ(ParseLevel("WARN"), Level::kWarning);
  EXPECT_EQ(ParseLevel("debug"), Level::kDebug);
  EXPECT_FALSE(ParseLevel("verbose").has_value());
}

}  // namespace
}  // namespace orvane::applog
