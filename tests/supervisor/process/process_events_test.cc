// State events of programs, delivered to a real event-listener child that a
// Process runs, and the description texts.
#include <gtest/gtest.h>

#include "process_testutil.h"
#include "supervisor/process/process.h"

namespace orvane::process {
namespace {

using testing::LogCapture;
using testing::MakeEntry;
using testing::ReadFile;
using testing::ScratchDir;
using testing::TestServices;
using testing::WaitForFileText;
using testing::WaitForState;

// A listener that appends "<event name>|<body>" per event to `out`.
std::string ListenerCommand(const std::string& out) {
  // The listener prints READY. For each event it reads the header line, takes the body length
  // after len:, reads that many bytes and takes the word after eventname:. It then appends
  // name|body to out and replies with a RESULT of length 2, the two bytes OK, and READY again for
  // the next event.
  return "/bin/sh -c 'printf \"READY\\n\"; while read -r h; do len=${h##*len:}; body=$(head -c \"$len\"); "
         "ev=${h#*eventname:}; printf \"%s|%s\\n\" \"${ev%% *}\" \"$body\" >> " +
         out + "; printf \"RESULT 2\\nOKREADY\\n\"; done'";
}

class ProcessEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test begins with a listener for five state events. The list tolerates spaces around
    // commas, since five registrations must be logged.
    StartListener("PROCESS_STATE_STARTING, PROCESS_STATE_RUNNING,PROCESS_STATE_BACKOFF ,"
                  "PROCESS_STATE_EXITED,PROCESS_STATE_FATAL");
    EXPECT_EQ(log_.Count({"eventListener=lst", "register event listener"}), 5);
  }
  void TearDown() override { listener_->Stop(true); }
  // Stops any listener already running, so a test can subscribe to other events.
  void StartListener(const std::string& events) {
    if (listener_) listener_->Stop(true);
    listener_ = Process::NewProcess(
        "sup-id",
        MakeEntry("eventlistener:lst", {{"command", ListenerCommand(out_)}, {"startsecs", "0"}, {"events", events}}),
        services_.Options());
    listener_->Start(true);
    // The listener must be Running before a program starts, so none of that program's events are
    // missed.
    ASSERT_EQ(listener_->GetState(), State::kRunning);
  }

  LogCapture log_;
  ScratchDir dir_;
  // Declared after dir_ because members are built in declaration order and out_ uses dir_.
  const std::string out_ = dir_.File("events.txt");
  TestServices services_;
  std::shared_ptr<Process> listener_;
};

TEST_F(ProcessEventsTest, RunAndExitEvents) {
  // Group grp is given explicitly; without it, the group name equals the program name, as the
  // later cases show.
  auto p = Process::NewProcess("sup-id",
                               MakeEntry("program:evp", {{"command", "/bin/sh -c 'exec sleep 0.4'"},
                                                         {"startsecs", "1"}, {"autorestart", "false"}},
                                         "grp"),
                               services_.Options());
  p->Start(true);
  const std::string pid = std::to_string(p->GetPid());
  ASSERT_TRUE(WaitForFileText(out_, "PROCESS_STATE_EXITED"));
  // Each body names the process, its group and from_state. STARTING adds tries, RUNNING adds pid,
  // and EXITED adds expected:1 and pid.
  EXPECT_EQ(ReadFile(out_),
            "PROCESS_STATE_STARTING|processname:evp groupname:grp from_state:Stopped tries:0\n"
            "PROCESS_STATE_RUNNING|processname:evp groupname:grp from_state:Starting pid:" + pid + "\n"
            "PROCESS_STATE_EXITED|processname:evp groupname:grp from_state:Running expected:1 pid:" + pid + "\n");
}

// The command file does not exist, so starting fails each time. The expected run is Starting at
// tries 0, Backoff at tries 1, Starting again, then Fatal with no tries field.
TEST_F(ProcessEventsTest, BackoffAndFatalEvents) {
  auto p = Process::NewProcess("sup-id",
                               MakeEntry("program:nope", {{"command", dir_.File("missing")}, {"startretries", "2"},
                                                          {"autorestart", "false"}}),
                               services_.Options());
  p->Start(true);
  ASSERT_TRUE(WaitForFileText(out_, "PROCESS_STATE_FATAL"));
  EXPECT_EQ(ReadFile(out_),
            "PROCESS_STATE_STARTING|processname:nope groupname:nope from_state:Stopped tries:0\n"
            "PROCESS_STATE_BACKOFF|processname:nope groupname:nope from_state:Starting tries:1\n"
            "PROCESS_STATE_STARTING|processname:nope groupname:nope from_state:Backoff tries:1\n"
            "PROCESS_STATE_FATAL|processname:nope groupname:nope from_state:Starting\n");
}

// stderr_events_enabled turns each stderr line into a PROCESS_LOG_STDERR event. With stdout
// capture on, the text between the BEGIN and END markers becomes a PROCESS_COMMUNICATION_STDOUT
// event carrying only "hi". The stdout log still keeps the raw line with its markers.
TEST_F(ProcessEventsTest, OutputEventsAndCapturedBlocks) {
  // Subscribing to PROCESS_COMMUNICATION is expected to deliver PROCESS_COMMUNICATION_STDOUT
  // events as well.
  StartListener("PROCESS_LOG_STDERR,PROCESS_COMMUNICATION");
  auto p = Process::NewProcess(
      "sup-id",
      MakeEntry("program:talk",
                {{"command", "/bin/sh -c 'echo err-line >&2; echo \"x<!--XSUPERVISOR:BEGIN-->hi<!--XSUPERVISOR:END-->\"'"},
                 {"startsecs", "0"}, {"autorestart", "false"}, {"stderr_events_enabled", "true"},
                 {"stdout_capture_maxbytes", "1KB"}, {"stdout_events_enabled", "true"},
                 {"stdout_logfile", dir_.File("out.log")}}),
      services_.Options());
  p->Start(true);
  ASSERT_TRUE(WaitForFileText(out_, "PROCESS_COMMUNICATION_STDOUT"));
  ASSERT_TRUE(WaitForFileText(out_, "PROCESS_LOG_STDERR"));
  const std::string events = ReadFile(out_);
  EXPECT_NE(events.find("PROCESS_COMMUNICATION_STDOUT|processname:talk groupname:talk pid:"), std::string::npos);
  // The body follows the header line, so the captured text stands on its own line.
  EXPECT_NE(events.find("\nhi\n"), std::string::npos) << events;
  EXPECT_NE(events.find("PROCESS_LOG_STDERR|processname:talk groupname:talk pid:"), std::string::npos);
  EXPECT_NE(events.find("\nerr-line\n"), std::string::npos) << events;
  // Capturing stdout switches its output events off.
  EXPECT_EQ(events.find("PROCESS_LOG_STDOUT"), std::string::npos);
  EXPECT_EQ(log_.Count({"program=talk", "capture stdout process communication"}), 1);
  ASSERT_TRUE(WaitForState(*p, State::kExited));
  EXPECT_NE(ReadFile(dir_.File("out.log")).find("XSUPERVISOR:BEGIN"), std::string::npos);
}

TEST(ProcessDescription, LogfilePathsExpandHome) {
  // No services are passed; only the computed log paths are read. %(program_name)s is replaced and
  // ~ expands to an absolute path. An unknown ~user is left as written instead of making
  // construction fail.
  auto p = Process::NewProcess("s", MakeEntry("program:h", {{"stdout_logfile", "~/logs/%(program_name)s.log"},
                                                           {"stderr_logfile", "~no_such_user_orvane/x"}}));
  const char* home = ::getenv("HOME");
  ASSERT_NE(home, nullptr);
  // Only the last 11 characters are compared, since the home part varies.
  EXPECT_EQ(p->GetStdoutLogfile().substr(p->GetStdoutLogfile().size() - 11), "/logs/h.log");
  EXPECT_EQ(p->GetStdoutLogfile()[0], '/');
  EXPECT_EQ(p->GetStderrLogfile(), "~no_such_user_orvane/x");
}

TEST(ProcessDescription, Uptime) {
  // Hours are unpadded while minutes and seconds have two digits. From 86400 seconds on, "N days,
  // " is prefixed, so 86400 + 7384 gives "1 days, 2:03:04".
  EXPECT_EQ(formatUptime(42, 0), "pid 42, uptime 0:00:00");
  EXPECT_EQ(formatUptime(42, 2 * 3600 + 3 * 60 + 4), "pid 42, uptime 2:03:04");
  EXPECT_EQ(formatUptime(42, 86399), "pid 42, uptime 23:59:59");
  EXPECT_EQ(formatUptime(42, 86400 + 2 * 3600 + 3 * 60 + 4), "pid 42, uptime 1 days, 2:03:04");
}

TEST(ProcessDescription, StopTimeOfAFailedStart) {
  LogCapture log;
  TestServices services;
  // An empty command cannot start, so Start(true) ends in Fatal without a child ever existing.
  auto p = Process::NewProcess("s", MakeEntry("program:d", {{"command", ""}}), services.Options());
  p->Start(true);
  ASSERT_EQ(p->GetState(), State::kFatal);
  // Never stopped a child: the Unix epoch in local time, without a clock reading.
  const std::string d = p->GetDescription();
  // The stop time is zero, so the epoch is shown in local time. West of UTC that date is
  // 1969-12-31.
  EXPECT_TRUE(d.rfind("1970-01-01 ", 0) == 0 || d.rfind("1969-12-31 ", 0) == 0) << d;
  EXPECT_EQ(d.find("m="), std::string::npos) << d;
}

}  // namespace
}  // namespace orvane::process
