/*
 * Checks that parseCommand splits a command line into arguments. Each table case gives input text
 * and the exact argument vector expected. Empty or blank input must fail with one fixed message.
 */
#include "supervisor/process/command_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::process {
namespace {

struct SplitCase {
  std::string command;
  std::vector<std::string> args;
};

class ParseCommandTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ParseCommandTest, SplitsAsWritten) {
  // A quote that opens a word is stripped, and its closing quote ends the word. A quote inside a
  // word keeps its quotes and spans the blank, as in x='1 2'y. A backslash keeps the next
  // character in the word and stays itself. Each rule is traced by one row of the table below.
  Result<std::vector<std::string>> args = parseCommand(GetParam().command);
  ASSERT_TRUE(args.ok()) << args.error().message();
  EXPECT_EQ(*args, GetParam().args);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandTest,
    ::testing::Values(
        SplitCase{"/bin/sh -c \"echo hi there\"", {"/bin/sh", "-c", "echo hi there"}},
        SplitCase{"  prog\t a \n b\r\v\fc  ", {"prog", "a", "b", "c"}},
        SplitCase{"--name=\"a b\"", {"--name=\"a b\""}},
        SplitCase{"\"a\"b", {"a", "b"}},
        SplitCase{"'x y'z w", {"x y", "z", "w"}},
        SplitCase{"a\\ b", {"a\\ b"}},
        SplitCase{"\"a \\\" b\" c", {"a \\\" b", "c"}},
        SplitCase{"say 'it''s'", {"say", "it", "s"}},
        SplitCase{"x='1 2'y z", {"x='1 2'", "y", "z"}},
        SplitCase{"\"\" e", {"", "e"}},
        // Bytes above 0x7F (U+2005 is E2 80 85, U+00A0 is C2 A0) are never blanks.
        SplitCase{"echo a\xE2\x80\x85" "b c\xC2\xA0" "d", {"echo", "a\xE2\x80\x85" "b", "c\xC2\xA0" "d"}},
        // Unclosed quotes run to the end as written; a trailing backslash stays.
        SplitCase{"echo \"open quote", {"echo", "\"open quote"}},
        SplitCase{"echo mid\"dle x", {"echo", "mid\"dle x"}},
        SplitCase{"echo '", {"echo", "'"}},
        SplitCase{"echo x\\", {"echo", "x\\"}}));

// Each input is empty or holds only ASCII blanks. After blanks are skipped nothing is left, so the
// same error text is expected each time.
TEST(ParseCommand, EmptyOrBlankFails) {
  for (const char* text : {"", "   ", "\t\n\r\v\f"}) {
    Result<std::vector<std::string>> args = parseCommand(text);
    ASSERT_FALSE(args.ok()) << text;
    EXPECT_EQ(args.error().message(), "no command from empty string");
  }
}

}  // namespace
}  // namespace orvane::process
