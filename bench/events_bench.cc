// Benchmarks of the event hot paths: handing an event to the registry when
// no listener is subscribed to its name (the target is under 100 ns per
// event), the log-event emitter every output block goes through, and the
// communication capture scanning output that holds no tagged block.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "base/log.h"
#include "supervisor/events/event.h"
#include "supervisor/events/event_listener.h"
#include "supervisor/events/event_listener_manager.h"
#include "supervisor/events/log_capture_logger.h"
#include "supervisor/events/std_log_event_emitter.h"
#include "supervisor/logging/null_logger.h"

namespace orvane::events {
namespace {

// No listener anywhere: the process-wide registry as a program without
// event listeners has it.
void BM_EmitEventNoListener(benchmark::State& state) {
  ProcessLogEvent event = CreateProcessLogStdoutEvent("web", "web", 4711, std::string(8192, 'x'));
  for (auto _ : state) EmitEvent(event);
  state.counters["ns_per_event"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EmitEventNoListener)->ThreadRange(1, 2);

// A listener exists, but for other event names only.
void BM_EmitEventOtherNamesSubscribed(benchmark::State& state) {
  applog::SetOutput([](std::string_view) {}, false);  // registration lines
  EventListenerManager registry;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  auto listener = NewEventListener("bench", "supervisor", fds[0], -1, 100);
  registry.registerEventListener("bench", {"TICK", "PROCESS_STATE"}, listener);
  ProcessLogEvent event = CreateProcessLogStdoutEvent("web", "web", 4711, "line\n");
  for (auto _ : state) registry.EmitEvent(event);
  listener.reset();
  close(fds[1]);
  applog::ResetOutput();
}
BENCHMARK(BM_EmitEventOtherNamesSubscribed);

// What every written block of a program's output costs for events.
void BM_StdLogEventEmitterNoListener(benchmark::State& state) {
  auto emitter = NewStdoutLogEventEmitter("web", "web", [] { return 4711; });
  std::string block(8192, 'x');
  for (auto _ : state) emitter->emitLogEvent(block);
}
BENCHMARK(BM_StdLogEventEmitterNoListener);

// Capture of output without tagged blocks, in blocks of the given size.
void BM_CaptureUntaggedOutput(benchmark::State& state) {
  auto logger = NewLogCaptureLogger(
      logging::NewNullLogger(std::make_shared<logging::NullLogEventEmitter>()), 1 << 20,
      "PROCESS_COMMUNICATION_STDOUT", "web", "web");
  std::string block(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(logger->Write(block));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CaptureUntaggedOutput)->Arg(100)->Arg(8192)->Arg(1 << 20);

}  // namespace
}  // namespace orvane::events

BENCHMARK_MAIN();
