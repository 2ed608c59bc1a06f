/*
 * Checks Entry, one configuration section: how its name decides its kind, and how its typed
 * getters read stored values. MakeEntry fixes the config directory to "/etc/sv", so %(here)s
 * expansions have a known result, and each test then calls one family of readers: integers,
 * booleans, byte sizes, expanded strings, split arrays or environment lists. GetEnvTest runs a
 * table of environment strings through GetEnv while a test variable is set. The last test checks
 * that parse merges repeated sections and what String prints.
 */
#include "supervisor/config/entry.h"

#include <gtest/gtest.h>

#include "supervisor/config/ini.h"
#include "supervisor/config/string_expression.h"
#include "test_support.h"

namespace orvane::config {
namespace {

// Builds an entry named name and stores each key-value pair through Set; with no group argument
// the group is the empty string.
EntryPtr MakeEntry(const std::string& name, std::initializer_list<std::pair<std::string, std::string>> kv,
                   const std::string& group = "") {
  // This directory is the value %(here)s expands to in the string tests below.
  auto e = std::make_shared<Entry>("/etc/sv");
  e->SetName(name);
  e->SetGroup(group);
  for (const auto& [k, v] : kv) e->Set(k, v);
  return e;
}

TEST(EntryTest, KindsAndNames) {
  // Each case gives the section name, the three expected kind flags, and the expected program,
  // listener and group names, each empty when the kind does not match.
  struct Case { const char* name; bool program, listener, group; const char* pn, *ln, *gn; };
  // "Program:web" matches no kind, so the prefix test is case-sensitive; a bare "program:" still
  // counts as a program, with an empty name.
  for (const Case& c : std::initializer_list<Case>{
           {"program:web", true, false, false, "web", "", ""},
           {"program:", true, false, false, "", "", ""},
           {"eventlistener:ev", false, true, false, "", "ev", ""},
           {"group:g", false, false, true, "", "", "g"},
           {"Program:web", false, false, false, "", "", ""},
           {"supervisord", false, false, false, "", "", ""}}) {
    EntryPtr e = MakeEntry(c.name, {});
    EXPECT_EQ(e->IsProgram(), c.program) << c.name;
    EXPECT_EQ(e->IsEventListener(), c.listener) << c.name;
    EXPECT_EQ(e->IsGroup(), c.group) << c.name;
    EXPECT_EQ(e->GetProgramName(), c.pn) << c.name;
    EXPECT_EQ(e->GetEventListenerName(), c.ln) << c.name;
    EXPECT_EQ(e->GetGroupName(), c.gn) << c.name;
  }
}

// GetPrograms splits the programs value on commas and trims each item, keeping empty items such as
// those from "a,,b,". It returns nothing when the key is absent or the entry is not a group.
TEST(EntryTest, GetProgramsOfGroups) {
  EXPECT_EQ(MakeEntry("group:g", {{"programs", "a, b ,d"}})->GetPrograms(),
            (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(MakeEntry("group:g", {{"programs", "a,,b,"}})->GetPrograms(),
            (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_TRUE(MakeEntry("group:g", {})->GetPrograms().empty());
  EXPECT_TRUE(MakeEntry("program:g", {{"programs", "a"}})->GetPrograms().empty());
}

// Only a whole decimal string with an optional sign, after trimming, is read. A unit suffix, an
// empty value, a hex prefix, a lone sign, a number beyond the 64-bit range or a missing key all
// give the default.
TEST(EntryTest, GetIntReadings) {
  EntryPtr e = MakeEntry("program:p", {{"a", "5"}, {"b", "5s"}, {"c", " -7 "}, {"d", "+3"}, {"e", ""},
                                       {"f", "99999999999999999999"}, {"g", "0x10"}, {"h", "-"}});
  EXPECT_EQ(e->GetInt("a", 999), 5);
  EXPECT_EQ(e->GetInt("b", 999), 999);
  EXPECT_EQ(e->GetInt("c", 999), -7);  // stored values are trimmed
  EXPECT_EQ(e->GetInt("d", 999), 3);
  EXPECT_EQ(e->GetInt("e", 999), 999);
  EXPECT_EQ(e->GetInt("f", 999), 999);
  EXPECT_EQ(e->GetInt("g", 999), 999);
  EXPECT_EQ(e->GetInt("h", 999), 999);
  EXPECT_EQ(e->GetInt("absent", 999), 999);
}

// Only exact spellings count: "1", "t", "T", "TRUE", "true" and "True" read as true, and their
// false counterparts read as false. Anything else, including "yes", "tRUE" and the empty string,
// returns the default.
TEST(EntryTest, GetBoolReadings) {
  struct Case { const char* v; bool def; bool want; };
  for (const Case& c : std::initializer_list<Case>{
           {"1", false, true}, {"t", false, true}, {"T", false, true}, {"TRUE", false, true},
           {"true", false, true}, {"True", false, true}, {"0", true, false}, {"f", true, false},
           {"F", true, false}, {"FALSE", true, false}, {"false", true, false}, {"False", true, false},
           {"yes", true, true}, {"yes", false, false}, {"tRUE", false, false}, {"", true, true}}) {
    EXPECT_EQ(MakeEntry("program:p", {{"k", c.v}})->GetBool("k", c.def), c.want) << c.v;
  }
  // An absent key also returns the default.
  EXPECT_TRUE(MakeEntry("program:p", {})->GetBool("k", true));
}

// A size takes an optional KB, MB or GB suffix in capitals, written directly after the number,
// each a power of 1024; for example "50MB" is 50 * 1048576 = 52428800. A lowercase or spaced
// suffix, a suffix with no number, a bare "K", a non-digit, or a product that overflows 64 bits
// returns kDef.
TEST(EntryTest, GetBytesReadings) {
  struct Case { const char* v; int64_t want; };
  constexpr int64_t kDef = -5;
  for (const Case& c : std::initializer_list<Case>{
           {"50MB", 52428800}, {"1MB", 1048576}, {"10KB", 10240}, {"1GB", 1073741824},
           {"2GB", 2147483648LL}, {"-1MB", -1048576}, {"1024", 1024}, {"1mb", kDef},
           {"1 MB", kDef}, {"MB", kDef}, {"KB", kDef}, {"1K", kDef}, {"xMB", kDef},
           {"99999999999GB", kDef}, {"12", 12}}) {
    EXPECT_EQ(MakeEntry("program:p", {{"k", c.v}})->GetBytes("k", kDef), c.want) << c.v;
  }
}

// GetString expands %(here)s only; any other reference makes it log the failure and return the
// default.
TEST(EntryTest, GetStringExpandsOnlyHere) {
  testing::LogCapture log;
  EntryPtr e = MakeEntry("program:web", {{"dir", "%(here)s/run"}, {"bad", "%(program_name)s"},
                                         {"empty", ""}});
  EXPECT_EQ(e->GetString("dir", ""), "/etc/sv/run");
  // The log lines checked below carry the message, key, program name and error of this failed
  // expansion.
  EXPECT_EQ(e->GetString("bad", "fallback"), "fallback");
  // A stored empty value comes back as is and is not replaced by the default.
  EXPECT_EQ(e->GetString("empty", "fallback"), "");
  EXPECT_EQ(e->GetString("absent", "%(here)s"), "%(here)s");  // the default is not expanded
  std::string text = log.Text();
  EXPECT_NE(text.find("msg=\"Unable to parse expression\""), std::string::npos) << text;
  EXPECT_NE(text.find("key=bad"), std::string::npos) << text;
  EXPECT_NE(text.find("program=web"), std::string::npos) << text;
  EXPECT_NE(text.find("error=\"fail to find the environment variable program_name\""),
            std::string::npos) << text;
}

// GetStringExpression also knows program_name, process_num, group_name, here and host_node_name.
// process_num comes from the entry's own process_num key, so %(process_num)03d gives "002".
TEST(EntryTest, GetStringExpressionProgramVariables) {
  testing::LogCapture log;
  EntryPtr e = MakeEntry("program:web_02", {{"process_num", "2"},
                                            {"cmd", "run %(program_name)s %(process_num)03d %(group_name)s %(here)s"},
                                            {"bad", "x %(nope)s"}, {"empty", ""}},
                         "backend");
  EXPECT_EQ(e->GetStringExpression("cmd"), "run web_02 002 backend /etc/sv");
  // On a failed expansion the stored text comes back unchanged, and the logged message, unlike
  // GetString's, starts in lowercase. An empty or absent value yields the empty string.
  EXPECT_EQ(e->GetStringExpression("bad"), "x %(nope)s");
  EXPECT_EQ(e->GetStringExpression("empty"), "");
  EXPECT_EQ(e->GetStringExpression("absent"), "");
  EXPECT_NE(log.Text().find("msg=\"unable to parse expression\""), std::string::npos);

  // For an event listener, program_name is the listener's name, and process_num is 0 when no such
  // key is stored.
  EntryPtr listener = MakeEntry("eventlistener:ev", {{"cmd", "%(program_name)s-%(process_num)s"}});
  EXPECT_EQ(listener->GetStringExpression("cmd"), "ev-0");
  // For an entry of no known kind, program_name expands to the empty string.
  EntryPtr other = MakeEntry("supervisord", {{"cmd", "[%(program_name)s]"}});
  EXPECT_EQ(other->GetStringExpression("cmd"), "[]");
  // The expected host name comes from ReadHostName; the test stops if it can't be read.
  std::string host;
  ASSERT_TRUE(ReadHostName(&host));
  EXPECT_EQ(MakeEntry("program:p", {{"h", "%(host_node_name)s"}})->GetStringExpression("h"), host);
}

// GetStringArray splits the stored text on the separator without trimming or expanding, so " 2"
// keeps its space and %(here)s stays. An empty value gives one empty item, and an absent key gives
// none.
TEST(EntryTest, GetStringArrayRawSplit) {
  EntryPtr e = MakeEntry("program:p", {{"codes", "0, 2,%(here)s"}, {"empty", ""}, {"sig", "TERM INT"}});
  EXPECT_EQ(e->GetStringArray("codes", ","), (std::vector<std::string>{"0", " 2", "%(here)s"}));
  EXPECT_EQ(e->GetStringArray("empty", ","), (std::vector<std::string>{""}));
  EXPECT_EQ(e->GetStringArray("sig", " "), (std::vector<std::string>{"TERM", "INT"}));
  EXPECT_TRUE(e->GetStringArray("absent", ",").empty());
}

// One GetEnv case: the environment value text and the KEY=value items it should yield.
struct EnvCase {
  const char* value;
  std::vector<std::string> want;
};

// Lets gtest name a failing case by its input text.
void PrintTo(const EnvCase& c, std::ostream* os) { *os << c.value; }

class GetEnvTest : public ::testing::TestWithParam<EnvCase> {};

// Each case runs with ORVANE_TEST_PATH set, so %(ENV_ORVANE_TEST_PATH)s has a known value, on a
// program named web with process_num 4 and group "g".
TEST_P(GetEnvTest, Items) {
  testing::ScopedEnv path("ORVANE_TEST_PATH", "/usr/bin:/bin");
  EntryPtr e = MakeEntry("program:web", {{"process_num", "4"}, {"environment", GetParam().value}}, "g");
  EXPECT_EQ(e->GetEnv("environment"), GetParam().want) << GetParam().value;
}

// Items are comma-separated KEY=value pairs with key and value trimmed and expressions expanded.
// Quotes directly after "=" keep commas and are removed, while quotes after a space stay in the
// value. An unterminated quote or junk after a closing quote ends parsing, keeping earlier items.
// An item with no "=" or an empty trailing item is dropped, and an item whose expression fails is
// skipped on its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetEnvTest,
    ::testing::Values(
        EnvCase{"A=1,B=\"two, three\", D = x", {"A=1", "B=two, three", "D=x"}},
        EnvCase{"A = \"x\"", {"A=\"x\""}},
        EnvCase{"A=\"x", {}},
        EnvCase{"A=1,B=\"x", {"A=1"}},
        EnvCase{"A=\"x\"junk,B=2", {"A=x"}},
        EnvCase{"PATH=\"/opt/bin:%(ENV_ORVANE_TEST_PATH)s\"", {"PATH=/opt/bin:/usr/bin:/bin"}},
        EnvCase{"N=%(program_name)s-%(process_num)s-%(group_name)s", {"N=web-4-g"}},
        EnvCase{"A=%(nope)s,B=2", {"B=2"}},
        EnvCase{"A=1,TRAILING", {"A=1"}},
        EnvCase{"A=", {"A="}},
        EnvCase{"A=1,", {"A=1"}},
        EnvCase{"=v", {"=v"}},
        EnvCase{"", {}},
        EnvCase{"A=x=y", {"A=x=y"}}));

// parse takes its name from the section. Called again, it overwrites the keys in the new section
// and keeps the others. String prints configDir and group before the keys.
TEST(EntryTest, ParseMergesAndStringLists) {
  IniDocument doc;
  doc.ReadText("[program:a]\nx = 1\ny=2\n");
  auto e = std::make_shared<Entry>("/cfg");
  e->parse(*doc.Section("program:a"));
  EXPECT_EQ(e->Name(), "program:a");
  IniDocument second;
  second.ReadText("[program:a]\nx=3\n");
  e->parse(*second.Section("program:a"));
  e->SetGroup("g");
  EXPECT_EQ(e->String(), "configDir=/cfg\ngroup=g\nx=3\ny=2\n");  // y kept from the first parse
  EXPECT_TRUE(e->HasParameter("y"));
  EXPECT_FALSE(e->HasParameter("z"));
  // A key set to an empty value still counts as present.
  e->Set("z", "");
  EXPECT_TRUE(e->HasParameter("z"));
}

}  // namespace
}  // namespace orvane::config
