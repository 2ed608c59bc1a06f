/*
 * Drives RunLoop one Pass at a time, with every outside effect replaced by a lambda over fixture
 * fields. Tests change those fields between passes to fake fetch failures, failing installs,
 * blocked requirements and reload errors, then check the supervisor text handed over, the
 * uninstalls, the captured log and the sleep that Pass returns.
 */
#include "launcher/run_loop.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "base/log.h"

namespace orvane::launcher {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// Builds a Service whose Supervisord lines are appended to its section.
Service Svc(const std::string& name, const std::string& version, std::vector<std::string> lines = {}) {
  Service s;
  s.Name = name;
  s.Version = version;
  s.Supervisord = std::move(lines);
  return s;
}

// Fakes for every outside effect, recording what the loop asked of them.
class RunLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Log lines are gathered into log_ so tests can search for the exact key=value form; TearDown
    // restores normal output.
    applog::SetOutput([this](std::string_view l) { log_ += l; }, false);
    RunLoopDeps deps;
    // manifest_ is returned by value on every call, so edits made between passes are seen by the
    // next Pass.
    deps.get_services = [this]() -> Result<GetServicesResponse> {
      if (fetch_error_) return Error::Msg("get services error: boom");
      return manifest_;
    };
    deps.check_rollout = [](const Service&) { return std::pair<bool, bool>(true, true); };
    deps.check_requirement = [this](const Service& s) { return !blocked_.count(s.Name); };
    deps.add_port_mapping = [](const Service&) { return Error(); };
    // Fails for names in failing_; otherwise changed is true when the recorded version differs, so
    // the first install ("" against "1") always counts as a change.
    deps.install_or_upgrade = [this](const Service& s, const std::string&, bool, bool* changed) {
      if (failing_.count(s.Name)) return Error::Msg("exit status 1");
      *changed = installed_[s.Name] != s.Version;
      installed_[s.Name] = s.Version;
      return Error();
    };
    deps.uninstall = [this](const Service& s, const std::string&) {
      uninstalled_.push_back(s.Name);
      return Error();
    };
    // Records the text and path of each hand-off; reload_error_ makes it fail after recording.
    deps.reload_supervisor = [this](const std::string& path, const std::string& text) {
      handoffs_.push_back(text);
      path_ = path;
      return reload_error_ ? Error::Msg("reload failed") : Error();
    };
    deps.random = [this] { return random_; };
    loop_ = std::make_unique<RunLoop>("/data", std::move(deps));
  }
  void TearDown() override { applog::ResetOutput(); }

  std::unique_ptr<RunLoop> loop_;
  GetServicesResponse manifest_;
  bool fetch_error_ = false, reload_error_ = false;
  double random_ = 0;
  std::set<std::string> blocked_, failing_;
  std::map<std::string, std::string> installed_;
  std::vector<std::string> uninstalled_, handoffs_;
  std::string log_, path_;
};

// Without extra lines a section ends in "\n\n\n"; extra Supervisord lines follow stopsignal
// verbatim, one per line, then a blank line.
TEST_F(RunLoopTest, SectionTextByteForByte) {
  EXPECT_EQ(ServiceSection(Svc("node", "1"), "/data/node"),
            "[program:node]\ndirectory=/data/node\nautorestart=true\nrestartpause=1\n"
            "startretries=100\nstdout_logfile=/data/node/%(program_name)s.log\n"
            "stdout_logfile_maxbytes=1MB\nstdout_logfile_backups=0\nredirect_stderr=true\n"
            "stopsignal=TERM\n\n\n");
  std::string with_lines = ServiceSection(Svc("n", "1", {"command=/bin/n", "[inet_http_server]"}), "/d/n");
  EXPECT_EQ(with_lines.substr(with_lines.find("stopsignal")),
            "stopsignal=TERM\ncommand=/bin/n\n[inet_http_server]\n\n");
}

TEST_F(RunLoopTest, SameManifestTwiceHandsOverOnce) {
  // The service with an empty name is left out of the text. A second pass with the same text and
  // no changed service hands nothing over, while a version change makes install report a change
  // and forces a hand-off of identical text.
  manifest_.Services = {Svc("a", "1", {"command=a"}), Svc("", "1"), Svc("b", "1")};
  loop_->Pass();
  ASSERT_EQ(handoffs_.size(), 1u);
  EXPECT_EQ(path_, "/data/supervisord_temp.conf");
  EXPECT_EQ(handoffs_[0], ServiceSection(manifest_.Services[0], "/data/a") +
                              ServiceSection(manifest_.Services[2], "/data/b"));
  loop_->Pass();
  EXPECT_EQ(handoffs_.size(), 1u);
  manifest_.Services[2].Version = "2";  // same text, but a service changed
  loop_->Pass();
  EXPECT_EQ(handoffs_.size(), 2u);
  EXPECT_EQ(handoffs_[1], handoffs_[0]);
}

TEST_F(RunLoopTest, VanishedServicesAreUninstalledAndFetchErrorsChangeNothing) {
  manifest_.Services = {Svc("a", "1"), Svc("b", "1")};
  loop_->Pass();
  manifest_.Services = {Svc("a", "1")};
  fetch_error_ = true;
  // A failed fetch makes Pass return 60 seconds and leaves installed services alone; only the next
  // successful fetch uninstalls "b".
  EXPECT_EQ(loop_->Pass(), seconds(60));
  EXPECT_TRUE(uninstalled_.empty());
  EXPECT_NE(log_.find("level=error msg=\"get services error: boom\""), std::string::npos);
  fetch_error_ = false;
  loop_->Pass();
  EXPECT_EQ(uninstalled_, std::vector<std::string>{"b"});
  EXPECT_EQ(handoffs_.back(), ServiceSection(Svc("a", "1"), "/data/a"));
  manifest_.Services.clear();
  loop_->Pass();
  EXPECT_EQ(uninstalled_, (std::vector<std::string>{"b", "a"}));
  // An empty manifest uninstalls the last service and hands over an empty text.
  EXPECT_EQ(handoffs_.back(), "");
}

// With nothing fetched and nothing installed, the first pass has nothing to hand over.
TEST_F(RunLoopTest, FirstEmptyPassHandsNothingOver) {
  loop_->Pass();
  EXPECT_TRUE(handoffs_.empty());
}

TEST_F(RunLoopTest, FailedServicesAreLeftOutAndRetried) {
  // A failing install, a blocked requirement and the name "../x" each keep their service out of
  // the text; once "bad" installs on the next pass, the changed text is handed over again, while
  // "gated" stays out.
  manifest_.Services = {Svc("a", "1"), Svc("bad", "1"), Svc("gated", "1"), Svc("../x", "1")};
  failing_ = {"bad"};
  blocked_ = {"gated"};
  loop_->Pass();
  EXPECT_EQ(handoffs_.back(), ServiceSection(Svc("a", "1"), "/data/a"));
  EXPECT_NE(log_.find("msg=\"Install or upgrade service error:exit status 1\" program=bad"),
            std::string::npos) << log_;
  EXPECT_NE(log_.find("program=../x"), std::string::npos);
  failing_.clear();
  loop_->Pass();
  EXPECT_EQ(handoffs_.size(), 2u);
  EXPECT_NE(handoffs_.back().find("[program:bad]"), std::string::npos);
}

// A failed reload is retried on the next pass even though the text is unchanged, and
// last_loaded_text matches the text of the reload that succeeded.
TEST_F(RunLoopTest, FailedHandOffIsRetried) {
  manifest_.Services = {Svc("a", "1")};
  reload_error_ = true;
  loop_->Pass();
  EXPECT_NE(log_.find("level=error msg=\"reload failed\""), std::string::npos);
  reload_error_ = false;
  loop_->Pass();
  EXPECT_EQ(handoffs_.size(), 2u);
  EXPECT_EQ(loop_->last_loaded_text(), handoffs_.back());
}

// The sleep is 45 minutes plus random times 30 minutes: 0 gives 45, 0.5 gives 45 + 15 = 60, and a
// value just under 1 stays just under 75.
TEST_F(RunLoopTest, SleepsBetween45And75Minutes) {
  random_ = 0;
  EXPECT_EQ(loop_->Pass(), minutes(45));
  random_ = 0.5;
  EXPECT_EQ(loop_->Pass(), minutes(60));
  random_ = 0.9999999999;
  EXPECT_LT(loop_->Pass(), minutes(75));
}

}  // namespace
}  // namespace orvane::launcher
