/*
 * Death tests for InitSignals: each child process installs the handler with ShutdownHooks, sends
 * itself signals, then blocks until the handler ends the process. The expected stderr fixes the
 * handler's order: log the signal, call DeleteAll on the mapper when port_mapper is set, log its
 * error without stopping, run the shutdown hook, and exit with status 255.
 */
#include "launcher/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "base/log.h"

namespace orvane::launcher {
namespace {

class Mapper : public NatPorts {
 public:
  Error Add(uint16_t, const std::string&) override { return Error(); }
  Error Delete(uint16_t) override { return Error(); }
  Error DeleteAll() override {
    std::fputs("mappings deleted\n", stderr);
    return Error::Msg("router gone");
  }
  bool IsPortMapped(uint16_t) override { return false; }
  std::string Type() override { return "UPnP"; }
};

// In the death-test child: install the handler, send `signals`, and wait
// for the handler to end the process.
[[noreturn]] void RunUntilSignalled(std::vector<int> signals, bool with_mapper) {
  // Log lines go to stderr so EXPECT_EXIT can match them together with the mapper's and the hook's
  // output.
  applog::SetOutput([](std::string_view l) { std::fwrite(l.data(), 1, l.size(), stderr); }, false);
  ShutdownHooks hooks;
  if (with_mapper) hooks.port_mapper = [] { return std::make_shared<Mapper>(); };
  hooks.shutdown = [] {
    // The static counter numbers each call, so a hook that ran twice would print "shutdown 2".
    static int calls = 0;
    std::fprintf(stderr, "shutdown %d\n", ++calls);
  };
  InitSignals(std::move(hooks));
  for (int s : signals) ::kill(::getpid(), s);
  std::mutex mu;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(mu);
  // The wait never returns by itself; it only blocks the child until the signal handler exits the
  // process.
  for (;;) cv.wait(lock);
}

TEST(SignalsDeathTest, TermDeletesMappingsShutsDownAndExits255) {
  EXPECT_EXIT(RunUntilSignalled({SIGTERM}, true), ::testing::ExitedWithCode(255),
              "msg=\"receive a signal to stop all process & exit\" signal=terminated\n"
              "mappings deleted\n.*Delete port mapping error: router gone.*shutdown 1\n");
}

// The pattern ends in $, so nothing may follow "shutdown 1": the second SIGINT must not run the
// hook again.
TEST(SignalsDeathTest, TwoInterruptsShutDownOnce) {
  EXPECT_EXIT(RunUntilSignalled({SIGINT, SIGINT}, false), ::testing::ExitedWithCode(255),
              "signal=interrupt\nshutdown 1\n$");
}

}  // namespace
}  // namespace orvane::launcher
