// Output-logging throughput: a child process writes a stream to a pipe (in
// 1 MiB blocks, 100-byte lines or 8 KiB lines, one write each), and the
// stream is captured into a file two ways in the same run: by `cat` into a
// file (the physical limit) and by this process reading the pipe into the
// factory's logger (a FileLogger rotating at 50 MB, one backup). Reports the
// logger's throughput as a ratio of cat's and the CPU each spent per GiB.
// Each side runs ORVANE_BENCH_ROUNDS times (default 3, alternating which goes
// first) and its fastest run counts. ORVANE_BENCH_BYTES sets the stream size
// (default 1 GiB), ORVANE_BENCH_DIR the directory written to (default /tmp),
// ORVANE_BENCH_ROTATE the rotation threshold (default 50 MB).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "supervisor/logging/factory.h"

extern char** environ;

namespace orvane::logging {
namespace {

constexpr int64_t kGiB = int64_t{1} << 30;

int64_t RotateAt() {
  const char* env = std::getenv("ORVANE_BENCH_ROTATE");
  return env ? std::strtoll(env, nullptr, 10) : 50 * 1000 * 1000;
}

int64_t StreamBytes() {
  const char* env = std::getenv("ORVANE_BENCH_BYTES");
  return env ? std::strtoll(env, nullptr, 10) : kGiB;
}

std::string BenchDir() {
  const char* env = std::getenv("ORVANE_BENCH_DIR");
  std::string base = env ? env : "/tmp";
  std::string dir = base + "/orvane-logging-bench-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

double Seconds(const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; }

// Forks the writing child: `total` bytes in writes of `chunk` bytes, each
// chunk ending in a line feed. Returns its pid; it owns `fd`'s write end.
pid_t StartWriter(int write_fd, int read_fd, size_t chunk, int64_t total) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::close(read_fd);
  std::string buf(chunk, 'x');
  buf.back() = '\n';
  for (int64_t sent = 0; sent < total;) {
    size_t want = static_cast<size_t>(std::min<int64_t>(chunk, total - sent));
    ssize_t n = ::write(write_fd, buf.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ::_exit(1);
    sent += n;
  }
  ::_exit(0);
}

struct RunResult {
  double wall = 0;  // seconds
  double cpu = 0;   // consumer's user + system seconds
};

RunResult RunCat(const std::string& out, size_t chunk, int64_t total) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) std::abort();
  auto start = std::chrono::steady_clock::now();
  pid_t writer = StartWriter(p[1], p[0], chunk, total);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, p[0], 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const char* argv[] = {"cat", nullptr};
  pid_t cat = -1;
  if (::posix_spawnp(&cat, "cat", &fa, nullptr, const_cast<char**>(argv), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&fa);
  ::close(p[0]);
  ::close(p[1]);
  int status;
  rusage ru{};
  ::wait4(cat, &status, 0, &ru);
  ::waitpid(writer, &status, 0);
  RunResult r;
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.cpu = Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
  return r;
}

RunResult RunLogger(const std::string& out, size_t chunk, int64_t total) {
  std::shared_ptr<Logger> logger = NewLogger("bench", out, std::make_shared<NullLocker>(), RotateAt(),
                                             1, std::make_shared<NullLogEventEmitter>());
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) std::abort();
  auto start = std::chrono::steady_clock::now();
  rusage before{};
  ::getrusage(RUSAGE_THREAD, &before);
  pid_t writer = StartWriter(p[1], p[0], chunk, total);
  ::close(p[1]);
  std::string buf(128 * 1024, '\0');
  for (;;) {
    ssize_t n = ::read(p[0], buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (logger->Write(std::string_view(buf.data(), static_cast<size_t>(n))).error.failed()) std::abort();
  }
  ::close(p[0]);
  (void)logger->Close();
  rusage after{};
  ::getrusage(RUSAGE_THREAD, &after);
  int status;
  ::waitpid(writer, &status, 0);
  RunResult r;
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.cpu = Seconds(after.ru_utime) - Seconds(before.ru_utime) + Seconds(after.ru_stime) -
          Seconds(before.ru_stime);
  return r;
}

void RemoveOutputs(const std::string& dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::filesystem::remove(entry.path(), ec);
  }
}

int Rounds() {
  const char* env = std::getenv("ORVANE_BENCH_ROUNDS");
  int rounds = env ? std::atoi(env) : 3;
  return rounds > 0 ? rounds : 1;
}

// Keeps the fastest run of each side (the machine is shared: the best of a
// few alternating rounds is the least disturbed).
void KeepBest(RunResult* best, const RunResult& run) {
  if (best->wall == 0 || run.wall < best->wall) *best = run;
}

void BM_CaptureVersusCat(benchmark::State& state, size_t chunk, const char* label) {
  const int64_t total = StreamBytes();
  const std::string dir = BenchDir();
  const double gib = static_cast<double>(total) / kGiB;
  for (auto _ : state) {
    RunResult cat, log;
    for (int round = 0; round < Rounds(); round++) {
      for (int side = 0; side < 2; side++) {
        if ((side + round) % 2 == 0) {
          KeepBest(&cat, RunCat(dir + "/cat.out", chunk, total));
        } else {
          KeepBest(&log, RunLogger(dir + "/logger.log", chunk, total));
        }
        RemoveOutputs(dir);
      }
    }
    state.SetIterationTime(log.wall);
    double ratio = cat.wall / log.wall;
    state.counters["ratio_vs_cat"] = ratio;
    state.counters["logger_MiBps"] = total / log.wall / (1 << 20);
    state.counters["cat_MiBps"] = total / cat.wall / (1 << 20);
    state.counters["logger_cpu_s_per_GiB"] = log.cpu / gib;
    state.counters["cat_cpu_s_per_GiB"] = cat.cpu / gib;
    // Less sensitive to other load on the machine than the wall-clock ratio.
    state.counters["cpu_ratio_vs_cat"] = cat.cpu / log.cpu;
    std::fprintf(stderr,
                 "%-16s cat %.2fs (%.0f MiB/s, cpu %.2fs/GiB)  logger %.2fs (%.0f MiB/s, cpu "
                 "%.2fs/GiB)  ratio %.2fx %s (cpu ratio %.2fx)\n",
                 label, cat.wall, total / cat.wall / (1 << 20), cat.cpu / gib, log.wall,
                 total / log.wall / (1 << 20), log.cpu / gib, ratio, ratio >= 0.7 ? "ok" : "BELOW 0.7x", cat.cpu / log.cpu);
  }
  std::filesystem::remove_all(dir);
}

BENCHMARK_CAPTURE(BM_CaptureVersusCat, blocks_1MiB, size_t{1} << 20, "1 MiB blocks")
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_CaptureVersusCat, lines_100B, size_t{100}, "100-byte lines")
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_CaptureVersusCat, lines_8KiB, size_t{8192}, "8 KiB lines")
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orvane::logging

BENCHMARK_MAIN();
