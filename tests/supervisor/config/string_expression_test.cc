/*
 * Checks StringExpression, which replaces %(name)X references in text with values added by name
 * or, for ENV_-prefixed names, taken from the environment. EvalTest runs a table through one
 * evaluator preloaded with fixed values and checks either the result or the exact error message.
 * The other tests cover references formed by a replacement, endless expansion, huge widths,
 * NewStringExpression, and FormatDecimal's printf-style flags.
 */
#include "supervisor/config/string_expression.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace orvane::config {
namespace {

// One evaluation case: the input text, plus either the expected result or the expected error
// message.
struct EvalCase {
  const char* text;
  const char* want;        // the result, when `error` is null
  const char* error;       // the error text, or null
};

void PrintTo(const EvalCase& c, std::ostream* os) { *os << c.text; }

class EvalTest : public ::testing::TestWithParam<EvalCase> {};

TEST_P(EvalTest, ReplacesReferences) {
  testing::ScopedEnv home("ORVANE_TEST_HOME", "/home/x=y");
  StringExpression e;
  // "chain" holds a reference itself and "paren" holds an open parenthesis, so the table shows
  // that replaced text is evaluated again.
  e.Add("here", "/etc/sv").Add("process_num", "3").Add("program_name", "web").Add("neg", "-42");
  e.Add("chain", "%(here)s/sub").Add("paren", "(").Add("seven", "7");
  Result<std::string> r = e.Eval(GetParam().text);
  if (GetParam().error != nullptr) {
    ASSERT_FALSE(r.ok()) << *r;
    EXPECT_EQ(r.error().message(), GetParam().error);
  } else {
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(*r, GetParam().want);
  }
}

// The s type inserts the value, and d formats it as an integer with printf flags, width and
// precision. A lone "%" or "%%" stays as is. A name without the ENV_ prefix is not looked up in
// the environment. An unsupported type, a missing closing parenthesis or a missing type letter
// gives an error, and one failed reference fails the whole text.
INSTANTIATE_TEST_SUITE_P(
    Cases, EvalTest,
    ::testing::Values(
        EvalCase{"plain 50% and %% text", "plain 50% and %% text", nullptr},
        EvalCase{"", "", nullptr},
        EvalCase{"%(here)s/logs", "/etc/sv/logs", nullptr},
        EvalCase{"worker-%(process_num)d", "worker-3", nullptr},
        EvalCase{"%(process_num)02d", "03", nullptr},
        EvalCase{"%(seven)03d", "007", nullptr},
        EvalCase{"[%(seven)-4d]", "[7   ]", nullptr},
        EvalCase{"[%(seven)+d]", "[+7]", nullptr},
        EvalCase{"[%(neg)06d]", "[-00042]", nullptr},
        EvalCase{"[%(seven).3d]", "[007]", nullptr},
        EvalCase{"[%(neg)8.4d]", "[   -0042]", nullptr},
        EvalCase{"%(here)12s", "/etc/sv", nullptr},  // characters before the letter dropped
        EvalCase{"%(ORVANE_TEST_HOME)s", nullptr, "fail to find the environment variable ORVANE_TEST_HOME"},
        EvalCase{"%(ENV_ORVANE_TEST_HOME)s", "/home/x=y", nullptr},
        EvalCase{"%(chain)s!", "/etc/sv/sub!", nullptr},
        EvalCase{"%%(paren)shere)s", "/etc/sv", nullptr},  // "%" + "(" forms a new reference
        EvalCase{"a%(program_name)s-%(process_num)s", "aweb-3", nullptr},
        EvalCase{"%(program_name)d", nullptr, "can't convert web to integer"},
        EvalCase{"%(here)/logs", nullptr, "not implement type:108"},
        EvalCase{"%(here)f", nullptr, "not implement type:102"},
        EvalCase{"%(nope)s", nullptr, "fail to find the environment variable nope"},
        EvalCase{"50%(", nullptr, "invalid string expression format"},
        EvalCase{"%(here", nullptr, "invalid string expression format"},
        EvalCase{"%(here)123", nullptr, "invalid string expression format"},
        EvalCase{"ok %(here)s then %(nope)s", nullptr,
                 "fail to find the environment variable nope"}));

TEST(StringExpressionTest, ReferenceFormedByReplacementIsExpandedToo) {
  // "%" followed by a value starting with "(" forms a new reference.
  StringExpression e;
  // In "x%%(open)s", replacing %(open)s yields "x%(name)s", which is then expanded to "xdone".
  e.Add("open", "(name)s").Add("name", "done");
  EXPECT_EQ(*e.Eval("x%%(open)s"), "xdone");
}

// References that keep producing more references fail with a message containing "does not end".
// This covers direct self-reference, text that grows each round, and two names referring to each
// other.
TEST(StringExpressionTest, SelfReferenceFailsInsteadOfRunningForever) {
  StringExpression e;
  e.Add("loop", "%(loop)s").Add("grow", "x%(grow)s").Add("a", "%(b)s").Add("b", "%(a)s");
  for (const char* text : {"%(loop)s", "%(grow)s", "%(a)s"}) {
    Result<std::string> r = e.Eval(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_NE(r.error().message().find("does not end"), std::string::npos);
  }
}

// A width too large to read makes Eval fail rather than build a huge string, while an ordinary
// width still pads.
TEST(StringExpressionTest, HugeWidthIsCappedNotAllocated) {
  StringExpression e;
  e.Add("n", "1");
  Result<std::string> r = e.Eval("%(n)99999999999999999999d");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(*e.Eval("%(n)5d"), "    1");
}

// NewStringExpression takes a flat list of name, value pairs, and a trailing name with no value is
// not added. Given pairs win over an environment lookup of the same name. host_node_name is set
// from the host name, replacing any given value when the name can be read.
TEST(StringExpressionTest, NewStringExpressionOrderAndHostName) {
  testing::ScopedEnv v("ORVANE_TEST_VAR", "from-env");
  StringExpression e = NewStringExpression({"ENV_ORVANE_TEST_VAR", "given", "k", "v", "dangling"});
  EXPECT_EQ(*e.Eval("%(ENV_ORVANE_TEST_VAR)s"), "given");  // given pairs win over the environment
  EXPECT_EQ(*e.Eval("%(k)s"), "v");
  EXPECT_FALSE(e.Eval("%(dangling)s").ok());
  std::string host;
  ASSERT_TRUE(ReadHostName(&host));
  EXPECT_EQ(*e.Eval("%(host_node_name)s"), host);
  // The host name replaces a given one when it can be read.
  EXPECT_EQ(*NewStringExpression({"host_node_name", "Unknown"}).Eval("%(host_node_name)s"), host);
}

// ENV_ references read the environment at each Eval, so a variable set after construction is seen,
// even when empty.
TEST(StringExpressionTest, EnvironmentIsReadAtEvaluation) {
  StringExpression e = NewStringExpression();
  EXPECT_FALSE(e.Eval("%(ENV_ORVANE_LATE)s").ok());
  testing::ScopedEnv v("ORVANE_LATE", "");
  EXPECT_EQ(*e.Eval("[%(ENV_ORVANE_LATE)s]"), "[]");
}

// FormatDecimal applies the zero-pad, space, plus, left-align and precision flags, and precision 0
// prints nothing for zero. "#" and "/" change nothing, and INT64_MIN prints in full.
TEST(FormatDecimalTest, PrintfFlags) {
  struct Case { int64_t v; const char* format; const char* want; };
  for (const Case& c : std::initializer_list<Case>{
           {3, "", "3"}, {3, "02", "03"}, {-3, "03", "-03"}, {3, " ", " 3"}, {3, "+05", "+0003"},
           {3, "-03", "3  "}, {0, ".0", ""}, {0, "3.0", "   "}, {12345, "2", "12345"},
           {INT64_MIN, "", "-9223372036854775808"}, {5, "#", "5"}, {5, "/", "5"}}) {
    EXPECT_EQ(FormatDecimal(c.v, c.format), c.want) << c.v << " " << c.format;
  }
}

}  // namespace
}  // namespace orvane::config
