// Output loggers that wait (a live tail nobody reads) hold up only their own
// program: other programs' output and exits go on; the stalled program's
// output flows again once its waiting logger is closed; and watching many
// children one after the other leaves no thread or descriptor behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "process_testutil.h"
#include "supervisor/logging/chan_logger.h"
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

size_t countEntries(const char* dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

class ProcessOutputIsolationTest : public ::testing::Test {
 protected:
  std::shared_ptr<Process> Make(const std::string& name, std::map<std::string, std::string> keys) {
    keys["stdout_logfile"] = dir_.File(name + ".log");
    return Process::NewProcess("sup", MakeEntry("program:" + name, keys), services_.Options());
  }

  LogCapture log_;
  ScratchDir dir_;
  TestServices services_;
};

// A's live tail (room for one block) is never read: A's reader waits in the
// tail's Write with far more output pending than the pipe holds. B, started
// meanwhile, still gets its output logged and its exits handled (restarted),
// and once the tail goes A's remaining output reaches its file.
TEST_F(ProcessOutputIsolationTest, WaitingTailStallsOnlyItsOwnProgram) {
  // A writes only once its tail is attached.
  auto a = Make("stalled",
                {{"command", "/bin/sh -c 'read go; yes a | head -c 2000000; echo A-DONE; exec sleep 30'"},
                 {"startsecs", "0"}, {"stopsignal", "KILL"}});
  a->Start(true);
  ASSERT_TRUE(WaitForState(*a, State::kRunning));
  auto tail = std::make_unique<logging::ChanReader>(a->StdoutCompositeLog(), 1);
  ASSERT_FALSE(a->SendProcessStdin("go\n").failed());
  std::string block;
  ASSERT_EQ(tail->Take(&block, std::chrono::seconds(10)), logging::BlockChannel::TakeStatus::kBlock);

  auto b = Make("free", {{"command", "/bin/sh -c 'echo B-OUT-$$; exit 7'"}, {"startsecs", "0"},
                         {"autorestart", "true"}, {"exitcodes", "0"}});
  b->Start(true);
  EXPECT_TRUE(WaitForFileText(dir_.File("free.log"), "B-OUT-"));
  // Two runs ended and were seen: the exit, the end of output and the restart work.
  EXPECT_TRUE(log_.WaitFor({"program=free", "program stopped with status:exit status 7"}, 2));
  b->Stop(true);

  // A is still held up: most of its output has not been read.
  EXPECT_EQ(ReadFile(dir_.File("stalled.log")).find("A-DONE"), std::string::npos);
  EXPECT_EQ(a->GetState(), State::kRunning);

  tail.reset();  // the client goes: closes the channel, removes the logger
  EXPECT_TRUE(WaitForFileText(dir_.File("stalled.log"), "A-DONE"));
  a->Stop(true);
  EXPECT_EQ(a->GetState(), State::kExited);
}

struct CycleCase {
  const char* name;
  std::map<std::string, std::string> keys;
};

class ProcessCycleLeakTest : public ProcessOutputIsolationTest,
                             public ::testing::WithParamInterface<CycleCase> {};

// Every start and stop cycle joins its threads and closes its descriptors,
// whether the child is stopped, ends by itself, or leaves a grandchild
// holding its output pipes until the output grace runs out.
TEST_P(ProcessCycleLeakTest, NoThreadOrDescriptorLeft) {
  auto cycle = [&] {
    auto p = Make(GetParam().name, GetParam().keys);
    p->Start(true);
    p->Stop(true);
  };
  cycle();  // first use starts the process-wide helpers
  const size_t threads = countEntries("/proc/self/task");
  const size_t fds = countEntries("/proc/self/fd");
  constexpr size_t kCycles = 10;
  for (size_t i = 0; i < kCycles; ++i) cycle();
  EXPECT_EQ(services_.children.Size(), 0u);
  // A thread just joined may be listed a moment longer; a leak adds one or
  // two per cycle.
  EXPECT_LE(countEntries("/proc/self/task"), threads + 2);
  EXPECT_EQ(countEntries("/proc/self/fd"), fds);
}

INSTANTIATE_TEST_SUITE_P(
    Children, ProcessCycleLeakTest,
    ::testing::Values(
        CycleCase{"stopped", {{"command", "/bin/sh -c 'echo x; echo y >&2; exec sleep 30'"}, {"startsecs", "0"}}},
        CycleCase{"ends", {{"command", "/bin/sh -c 'echo x'"}, {"startsecs", "0"}, {"autorestart", "false"}}},
        CycleCase{"grandchild", {{"command", "/bin/sh -c 'sleep 1 & exec sleep 30'"}, {"startsecs", "0"}}},
        CycleCase{"redirected",
                  {{"command", "/bin/sh -c 'echo x >&2; exec sleep 30'"}, {"startsecs", "0"},
                   {"redirect_stderr", "true"}}}),
    [](const ::testing::TestParamInfo<CycleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::process
