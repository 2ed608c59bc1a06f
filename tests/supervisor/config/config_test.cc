/*
 * Tests of loading a supervisord-style configuration from files in a temporary directory:
 * instances from numprocs, groups, reloads that reuse entries, program defaults, include patterns,
 * environment substitution and section accessors. The ConfigTest fixture writes the main file and
 * sorts the names that Load and GetEntries return, so comparisons do not depend on their order.
 */
#include "supervisor/config/config.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_support.h"

namespace orvane::config {
namespace {

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class ConfigTest : public ::testing::Test {
 protected:
  std::string Main(const std::string& text) { return dir_.Write("supervisord.conf", text); }
  // Load must succeed; its result lists the loaded program and event listener names.
  std::vector<std::string> Load(Config& c) {
    Result<std::vector<std::string>> r = c.Load();
    EXPECT_TRUE(r.ok());
    return Sorted(*r);
  }
  // A filter that accepts every entry, giving each entry's full name, such as "program:a".
  std::vector<std::string> EntryNames(const Config& c) {
    std::vector<std::string> names;
    for (const EntryPtr& e : c.GetEntries([](const Entry&) { return true; })) names.push_back(e->Name());
    return Sorted(names);
  }

  testing::TempDir dir_;
};

// A missing file is not an error: Load succeeds with no names. The config directory is the file's
// directory, or "." for a bare file name.
TEST_F(ConfigTest, MissingFileLoadsEmpty) {
  Config c(dir_.path() + "/nope.conf");
  EXPECT_TRUE(Load(c).empty());
  EXPECT_TRUE(EntryNames(c).empty());
  EXPECT_EQ(c.GetConfigFileDir(), dir_.path());
  EXPECT_EQ(Config("x.conf").GetConfigFileDir(), ".");
}

// numprocs=3 with process_num in process_name gives three instances named by the format, where
// %(process_num)02d turns 1 into "01".
TEST_F(ConfigTest, InstanceExpansion) {
  Config c(Main("[program:w]\nnumprocs=3\nprocess_name=%(program_name)s_%(process_num)02d\n"
                "command=/bin/w --n %(process_num)d --g %(group_name)s\n"));
  EXPECT_EQ(Load(c), (std::vector<std::string>{"w_01", "w_02", "w_03"}));
  for (int k = 1; k <= 3; ++k) {
    std::string name = "w_0" + std::to_string(k);
    EntryPtr e = c.GetProgram(name);
    ASSERT_NE(e, nullptr) << name;
    // Instance k is entry program:w_0k in group w, with process_num k and numprocs_start k-1, and
    // its command expanded with both.
    EXPECT_EQ(e->Name(), "program:" + name);
    EXPECT_EQ(e->Group(), "w");
    EXPECT_EQ(e->GetInt("process_num", 0), k);
    EXPECT_EQ(e->GetInt("numprocs_start", -1), k - 1);
    EXPECT_EQ(e->GetString("process_name", ""), name);
    EXPECT_EQ(e->GetString("command", ""), "/bin/w --n " + std::to_string(k) + " --g w");
    EXPECT_EQ(e->ConfigDir(), dir_.path());
  }
  // The group w lists the program name w, not the instance names.
  EXPECT_EQ(c.ProgramGroup().GetAllProcess("w"), (std::vector<std::string>{"w"}));
}

// Without process_num in process_name, numprocs=2 collapses into one instance p and logs why;
// numprocs=0 drops zero, and a non-numeric numprocs keeps bad as one instance.
TEST_F(ConfigTest, NumprocsWithoutProcessNumCollapses) {
  testing::LogCapture log;
  Config c(Main("[program:p]\nnumprocs=2\ncommand=x\n[program:zero]\nnumprocs=0\n"
                "[program:bad]\nnumprocs=two\n"));
  EXPECT_EQ(Load(c), (std::vector<std::string>{"bad", "p"}));
  EXPECT_NE(log.Text().find("msg=\"no process_num in process name\""), std::string::npos);
  // The kept instance has process_num 2, the higher of the two.
  EXPECT_EQ(c.GetProgram("p")->GetInt("process_num", 0), 2);
}

// A numprocs above Config::kMaxNumprocs gives exactly kMaxNumprocs instances and logs the cap.
TEST_F(ConfigTest, HugeNumprocsIsCapped) {
  testing::LogCapture log;
  Config c(Main("[program:p]\nnumprocs=999999999999\nprocess_name=p%(process_num)d\n"));
  EXPECT_EQ(Load(c).size(), static_cast<size_t>(Config::kMaxNumprocs));
  EXPECT_NE(log.Text().find("numprocs too large"), std::string::npos);
}

// An unknown name in a command or process_name expression drops that program, and the log names
// it.
TEST_F(ConfigTest, FailedExpressionDropsTheInstance) {
  testing::LogCapture log;
  Config c(Main("[program:a]\ncommand=run %(nope)s\n[program:b]\nprocess_name=%(bad)s\n"
                "[program:ok]\ncommand=run\n"));
  EXPECT_EQ(Load(c), (std::vector<std::string>{"ok"}));
  std::string text = log.Text();
  EXPECT_NE(text.find("msg=\"get envs failed\""), std::string::npos) << text;
  EXPECT_NE(text.find("program=a"), std::string::npos) << text;
  EXPECT_NE(text.find("program=b"), std::string::npos) << text;
}

// Programs listed in a group take its name, others form a group of their own; an event listener is
// its own group but not a program.
TEST_F(ConfigTest, GroupsAndOwnGroups) {
  Config c(Main("[group:g]\nprograms=a, b\n[program:a]\ncommand=a\n[program:b]\ncommand=b\n"
                "[program:d]\ncommand=d\n[eventlistener:ev]\ncommand=e\n"));
  EXPECT_EQ(Load(c), (std::vector<std::string>{"a", "b", "d", "ev"}));
  EXPECT_EQ(c.GetProgram("a")->Group(), "g");
  EXPECT_EQ(c.GetProgram("b")->Group(), "g");
  EXPECT_EQ(c.GetProgram("d")->Group(), "d");
  ProcessGroup groups = c.ProgramGroup();
  EXPECT_EQ(groups.GetAllGroup(), (std::vector<std::string>{"d", "ev", "g"}));
  // String prints groups in name order as "group:members;".
  EXPECT_EQ(groups.String(), "d:d;ev:ev;g:a,b;");
  ASSERT_EQ(c.GetGroups().size(), 1u);
  EXPECT_EQ(c.GetGroups()[0]->GetGroupName(), "g");
  ASSERT_EQ(c.GetEventListeners().size(), 1u);
  EXPECT_EQ(c.GetEventListeners()[0]->Group(), "ev");
  EXPECT_EQ(c.GetProgramNames(), (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(c.GetProgram("ev"), nullptr);
}

// Reload keeps the same EntryPtr for a program still in the file and rewrites its values.
TEST_F(ConfigTest, ReloadReusesEntries) {
  std::string path = Main("[program:a]\ncommand=a\nkeep=1\n[program:b]\ncommand=b\n");
  Config c(path);
  Load(c);
  EntryPtr a = c.GetProgram("a");
  Main("[program:a]\ncommand=a2\n");
  EXPECT_EQ(Load(c), (std::vector<std::string>{"a"}));
  EXPECT_EQ(c.GetProgram("a"), a);  // the same entry, rewritten in place
  EXPECT_EQ(a->GetString("command", ""), "a2");
  EXPECT_EQ(a->GetString("keep", ""), "1");  // a removed key keeps its value
  EXPECT_NE(c.GetProgram("b"), nullptr);    // removed programs stay until RemoveProgram
  c.RemoveProgram("b");
  EXPECT_EQ(c.GetProgram("b"), nullptr);
}

// Unlike programs, a control server section missing from the new file is gone after the reload.
TEST_F(ConfigTest, RemovedControlServerSectionsAreForgotten) {
  std::string path = Main("[inet_http_server]\nport=:9001\n[unix_http_server]\nfile=/tmp/s\n"
                          "[supervisord]\nlogfile=a\n");
  Config c(path);
  Load(c);
  ASSERT_NE(c.GetInetHTTPServer(), nullptr);
  Main("[unix_http_server]\nfile=/tmp/s\n");
  Load(c);
  EXPECT_EQ(c.GetInetHTTPServer(), nullptr);
  EXPECT_NE(c.GetUnixHTTPServer(), nullptr);
}

// [program-default] values fill keys a program leaves empty or omits but do not override a value
// it sets; event listeners get none of them.
TEST_F(ConfigTest, ProgramDefaults) {
  Config c(Main("[program-default]\nautorestart=true\nstartsecs=5\n"
                "[program:a]\nautorestart=\n[program:b]\nautorestart=false\n[eventlistener:e]\n"));
  Load(c);
  EXPECT_EQ(c.GetProgram("a")->GetString("autorestart", ""), "true");
  EXPECT_EQ(c.GetProgram("a")->GetInt("startsecs", 1), 5);
  EXPECT_EQ(c.GetProgram("b")->GetString("autorestart", ""), "false");
  EntryPtr listener = c.GetEventListeners().at(0);
  EXPECT_FALSE(listener->HasParameter("startsecs"));
}

// Only the main file's [include] is followed, so nested.conf is not loaded; *.ini also matches
// x.ini.bak but not c.txt.
TEST_F(ConfigTest, IncludesFromTheMainFileOnly) {
  dir_.Write("b.ini", "[program:b]\ncommand=b\n[include]\nfiles=nested/*.conf\n");
  dir_.Write("a.ini", "[program:a]\ncommand=a\n[program:shared]\nx=from-a\n");
  dir_.Write("x.ini.bak", "[program:bak]\ncommand=bak\n");
  dir_.Write("c.txt", "[program:c]\ncommand=c\n");
  dir_.Write("nested/n.conf", "[program:nested]\ncommand=n\n");
  Config c(Main("[include]\nfiles = *.ini\n[program:shared]\nx=main\ny=1\n"));
  EXPECT_EQ(Load(c), (std::vector<std::string>{"a", "b", "bak", "shared"}));
  // A section reopened in an included file merges; a key given again replaces.
  EXPECT_EQ(c.GetProgram("shared")->GetString("x", ""), "from-a");
  EXPECT_EQ(c.GetProgram("shared")->GetString("y", ""), "1");
}

// Space-separated patterns: an absolute glob, a path whose last element alone is searched in the
// config directory (top, not sub), %(here)s with ? matching one character (p1, not p22). An
// unknown expression, an unclosed parenthesis and a missing directory add nothing, and the load
// still succeeds.
TEST_F(ConfigTest, IncludePatternForms) {
  testing::TempDir other;
  other.Write("o1.conf", "[program:o1]\ncommand=o\n");
  other.Write("o2.conf", "[program:o2]\ncommand=o\n");
  dir_.Write("conf.d/sub.conf", "[program:sub]\ncommand=s\n");
  dir_.Write("top.conf", "[program:top]\ncommand=t\n");
  dir_.Write("p1.cfg", "[program:p1]\ncommand=p\n");
  dir_.Write("p22.cfg", "[program:p22]\ncommand=p\n");
  Config c(Main("[include]\nfiles=" + other.path() + "/o*.conf conf.d/top.conf %(here)s/p?.cfg "
                "%(nope)s/x.conf (unclosed.conf /nonexistent-dir/*.conf\n"));
  // conf.d/top.conf: only the last element, searched in the configuration directory.
  EXPECT_EQ(Load(c), (std::vector<std::string>{"o1", "o2", "p1", "top"}));
}

// The main file is named main.cfg so that *.conf, which also matches a.conf.bak, does not include
// it.
TEST_F(ConfigTest, UnanchoredPatternTakesBackupFiles) {
  dir_.Write("a.conf.bak", "[program:bak]\ncommand=x\n");
  dir_.Write("b.conf", "[program:b]\ncommand=x\n");
  Config c(dir_.Write("main.cfg", "[include]\nfiles=*.conf\n"));
  EXPECT_EQ(Load(c), (std::vector<std::string>{"b", "bak"}));
}

// The accessors return section entries or null; String starts with the config file path and then
// prints each section with its configDir, group and keys.
TEST_F(ConfigTest, SectionAccessorsAndString) {
  Config c(Main("[supervisord]\nlogfile=/x.log\n[inet_http_server]\nport=:9001\n"
                "[program:unix_http_server]\ncommand=x\n"));
  Load(c);
  ASSERT_NE(c.GetSupervisord(), nullptr);
  EXPECT_EQ(c.GetSupervisord()->GetString("logfile", ""), "/x.log");
  EXPECT_NE(c.GetInetHTTPServer(), nullptr);
  // A program that happens to share the section's name does not stand in for it.
  EXPECT_EQ(c.GetUnixHTTPServer(), nullptr);
  EXPECT_EQ(c.GetSupervisorctl(), nullptr);
  std::string s = c.String();
  EXPECT_TRUE(s.starts_with("configFile:" + dir_.path() + "/supervisord.conf\n")) << s;
  EXPECT_NE(s.find("[program:supervisord]\nconfigDir=" + dir_.path() + "\ngroup=\nlogfile=/x.log\n\n"),
            std::string::npos) << s;
}

// ${NAME} takes the environment value, and ${NAME:-d} takes d when NAME is unset.
TEST_F(ConfigTest, EnvironmentSubstitutionInValuesAndNames) {
  testing::ScopedEnv v("ORVANE_CFG_PORT", "8080");
  Config c(Main("[program:web]\ncommand=serve --port ${ORVANE_CFG_PORT} --x ${ORVANE_CFG_NONE:-d}\n"));
  Load(c);
  EXPECT_EQ(c.GetProgram("web")->GetString("command", ""), "serve --port 8080 --x d");
}

// An unclosed triple quote, a bare "${" and a 70000-character line still load, keeping only a and
// not the section after them; 10000 program sections all load.
TEST_F(ConfigTest, HostileInputLoadsWithoutFailing) {
  std::string text = "[program:a]\ncommand=\"\"\"never closed\n${\n";
  text += std::string(70000, 'x') + "\n[program:after]\n";
  Config c(Main(text));
  EXPECT_EQ(Load(c), (std::vector<std::string>{"a"}));
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "[program:p" + std::to_string(i) + "]\ncommand=x\n";
  Config big(Main(many));
  EXPECT_EQ(Load(big).size(), 10000u);
}

}  // namespace
}  // namespace orvane::config
