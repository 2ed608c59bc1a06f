// Supervisors side by side: ours (the process Manager), runit (runsvdir +
// runsv) and s6 (s6-svscan + s6-supervise), each supervising the same N
// `sleep` children. For each it prints the time until all N children have
// been exec'd, the proportional memory (PSS) and thread count of the
// supervision processes (children excluded), their voluntary context switches
// and CPU time during an idle period, and the time a stop-all takes until
// every child is gone. A few Google Benchmark cases of the launch helpers
// run first.
//
// Usage: process_supervisors_bench [--n=100,1000] [--idle=30] [--peers=runit,s6]
//        process_supervisors_bench --serve=N --marker=M   (our supervisor)
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "supervisor/config/entry.h"
#include "supervisor/process/command_parser.h"
#include "supervisor/process/cron_schedule.h"
#include "supervisor/process/process_manager.h"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

// The command mixes double quotes, single quotes and a backslash-escaped space in one string.
void BM_ParseCommand(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(orvane::process::parseCommand("/bin/sh -c \"echo hi there\" --name='a b' x\\ y"));
  }
}
BENCHMARK(BM_ParseCommand);

void BM_CronNext(benchmark::State& state) {
  // Parsed once outside the loop. The loop feeds each result of Next back in as t, so every
  // iteration moves to the following fire time instead of repeating the same lookup.
  auto s = orvane::process::CronSchedule::Parse("TZ=UTC 0 */5 9-17 * * mon-fri");
  auto t = orvane::process::CronTime(std::chrono::seconds(1765791000));
  for (auto _ : state) benchmark::DoNotOptimize(t = *s->Next(t));
}
BENCHMARK(BM_CronNext);

// ---- our supervisor, run in a process of its own ----

int serve(int n, const std::string& marker) {
  // SIGTERM is blocked before the Manager starts any thread, so every thread inherits the mask and
  // the signal stays pending until sigwait below takes it.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before any thread exists
  orvane::applog::SetOutput([](std::string_view) {}, false);
  orvane::process::Manager manager;
  for (int i = 0; i < n; ++i) {
    // Each program gets its own group, and the command "sleep <marker>" is what scanTree uses to
    // recognise the children.
    auto entry = std::make_shared<orvane::config::Entry>("/tmp");
    entry->SetName("program:s" + std::to_string(i));
    entry->SetGroup("s" + std::to_string(i));
    entry->Set("command", "sleep " + marker);
    entry->Set("stopsignal", "TERM");
    entry->Set("autorestart", "true");
    manager.CreateProcess("bench", entry);
  }
  // Blocks until runOne sends SIGTERM, then stops every process before returning.
  manager.StartAutoStartPrograms();
  int sig = 0;
  sigwait(&set, &sig);
  manager.StopAllProcesses();
  return 0;
}

// ---- reading /proc ----

struct ProcInfo {
  pid_t pid = 0, ppid = 0;
  std::string cmdline;
};

// Reads the whole file, or returns an empty string when the file cannot be opened (for example,
// when the process has already exited).
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Non-numeric entries in /proc give 0 from atoi and are skipped, so only process directories are
// read.
std::vector<ProcInfo> listProcs() {
  std::vector<ProcInfo> out;
  DIR* d = opendir("/proc");
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    const std::string stat = readFile("/proc/" + std::string(e->d_name) + "/stat");
    // The command name in parentheses can itself contain spaces or ')', so the last ')' marks its
    // end. substr(close + 2) skips ") " and leaves the state field followed by the ppid.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    ProcInfo p;
    p.pid = pid;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    rest >> state >> p.ppid;
    // Zombies are dropped, so a child that has exited but not been reaped no longer counts as
    // live.
    if (state == "Z") continue;
    // cmdline holds each argument followed by a NUL byte.
    p.cmdline = readFile("/proc/" + std::string(e->d_name) + "/cmdline");
    out.push_back(std::move(p));
  }
  closedir(d);
  return out;
}

struct Tree {
  std::vector<pid_t> supervisors;  // the supervision processes
  int children = 0;                // live marker children
};

// Walks down from root through the parent links. Every descendant that is not a marker child is
// counted as a supervision process and its own children are visited, while marker children are
// only counted. The seen set stops a pid from being visited twice.
Tree scanTree(pid_t root, const std::string& marker) {
  const std::vector<ProcInfo> procs = listProcs();
  std::map<pid_t, std::vector<const ProcInfo*>> kids;
  for (const ProcInfo& p : procs) kids[p.ppid].push_back(&p);
  // Matches only a process whose entire argv is exactly "sleep" and the marker.
  const std::string child_cmd = std::string("sleep") + '\0' + marker + '\0';
  Tree t;
  std::vector<pid_t> todo = {root};
  std::set<pid_t> seen;
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    if (!seen.insert(pid).second) continue;
    t.supervisors.push_back(pid);
    for (const ProcInfo* k : kids[pid]) {
      if (k->cmdline == child_cmd) {
        ++t.children;
      } else {
        todo.push_back(k->pid);
      }
    }
  }
  return t;
}

// Returns the number after the first "key:" (atoll skips the tab before it), or 0 when the key is
// missing.
int64_t statusField(const std::string& status, const std::string& key) {
  const size_t at = status.find(key + ":");
  return at == std::string::npos ? 0 : std::atoll(status.c_str() + at + key.size() + 1);
}

// Returns the Pss value in kB from smaps_rollup, or 0 when the file cannot be read or has no Pss
// line.
int64_t pssKb(pid_t pid) {
  const std::string s = readFile("/proc/" + std::to_string(pid) + "/smaps_rollup");
  const size_t at = s.find("\nPss:");
  return at == std::string::npos ? 0 : std::atoll(s.c_str() + at + 5);
}

struct Usage {
  int64_t pss_kb = 0, threads = 0, vol_switches = 0, cpu_ticks = 0;
};

Usage usageOf(const std::vector<pid_t>& pids) {
  Usage u;
  for (pid_t pid : pids) {
    const std::string dir = "/proc/" + std::to_string(pid);
    u.pss_kb += pssKb(pid);
    u.threads += statusField(readFile(dir + "/status"), "Threads");
    const std::string stat = readFile(dir + "/stat");
    const size_t close = stat.rfind(')');
    if (close != std::string::npos) {
      std::istringstream rest(stat.substr(close + 2));
      std::string f;
      int64_t utime = 0, stime = 0;
      // Counting from the state as field 3, fields 14 and 15 are utime and stime, in clock ticks.
      for (int i = 3; i <= 15; ++i) {
        rest >> f;
        if (i == 14) utime = std::atoll(f.c_str());
        if (i == 15) stime = std::atoll(f.c_str());
      }
      u.cpu_ticks += utime + stime;
    }
    // Voluntary context switches are summed over every thread listed in task/, not just the main
    // thread.
    if (DIR* d = opendir((dir + "/task").c_str())) {
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        u.vol_switches += statusField(readFile(dir + "/task/" + e->d_name + "/status"), "voluntary_ctxt_switches");
      }
      closedir(d);
    }
  }
  return u;
}

// ---- one run ----

struct Row {
  std::string name;
  int n = 0;
  // Both times stay -1 when waitUntil times out.
  double start_s = -1, stop_s = -1;
  Usage idle_before, idle_after;
  bool ok = false;
};

// setsid puts the supervisor in a session of its own. stdin and stdout go to /dev/null while
// stderr stays inherited. A failed exec exits with 127.
pid_t launch(const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Waits until `pred` holds, looking every 20 ms (a scan of /proc is not free
// on a small machine); seconds waited, or -1.
template <typename Pred>
double waitUntil(Pred pred, double limit_s) {
  const auto t0 = Steady::now();
  // The predicate is tested before the limit, so a condition that holds at once returns about 0
  // without sleeping.
  while (!pred()) {
    const double waited = std::chrono::duration<double>(Steady::now() - t0).count();
    if (waited > limit_s) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::chrono::duration<double>(Steady::now() - t0).count();
}

void writeRunScripts(const fs::path& dir, int n, const std::string& marker) {
  for (int i = 0; i < n; ++i) {
    const fs::path svc = dir / ("s" + std::to_string(i));
    fs::create_directories(svc);
    // The run script execs sleep, so the service's process shows the same argv as our children and
    // scanTree matches it.
    std::ofstream(svc / "run") << "#!/bin/sh\nexec sleep " << marker << "\n";
    fs::permissions(svc / "run", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  }
}

Row runOne(const std::string& name, int n, int idle_s, const std::string& self) {
  Row row;
  row.name = name;
  row.n = n;
  // The marker depends on the pid and on n: pid 4321 with n = 100 gives 900000 + 321*100 + 3 =
  // 932103. Runs for different N and different benchmark processes therefore use different sleep
  // arguments.
  const std::string marker = std::to_string(900000 + (getpid() % 1000) * 100 + n % 97);
  const fs::path dir = fs::temp_directory_path() / ("orvane_bench_" + name + "_" + std::to_string(getpid()));
  // Removes anything left from an earlier run with the same name and pid.
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<std::string> argv;
  if (name == "orvane") {
    argv = {self, "--serve=" + std::to_string(n), "--marker=" + marker};
  } else if (name == "runit") {
    writeRunScripts(dir, n, marker);
    argv = {"runsvdir", dir.string()};
  } else {
    writeRunScripts(dir, n, marker);
    // s6-svscan gets a -c bound of 2n + 10, which is above the n service directories.
    argv = {"s6-svscan", "-c", std::to_string(2 * n + 10), dir.string()};
  }
  const auto t0 = Steady::now();
  const pid_t root = launch(argv);
  Tree tree;
  // The predicate stores its last scan in tree, and gives up after 120 s.
  const double started = waitUntil([&] { return (tree = scanTree(root, marker)).children >= n; }, 120);
  // The start time runs from before the fork, so it includes launching the supervisor itself.
  row.start_s = started < 0 ? -1 : std::chrono::duration<double>(Steady::now() - t0).count();
  if (started >= 0) {
    std::this_thread::sleep_for(std::chrono::seconds(2));  // let start-up settle
    // Rescans after the settling pause, so the idle figures cover the supervision processes that
    // exist at that point.
    tree = scanTree(root, marker);
    row.idle_before = usageOf(tree.supervisors);
    std::this_thread::sleep_for(std::chrono::seconds(idle_s));
    row.idle_after = usageOf(tree.supervisors);
    row.ok = true;
  }
  const auto t1 = Steady::now();
  // runsvdir is sent SIGHUP and the others SIGTERM. Stop time is measured until no marker child is
  // left.
  kill(root, name == "runit" ? SIGHUP : SIGTERM);
  const double stopped = waitUntil([&] { return scanTree(root, marker).children == 0; }, 120);
  row.stop_s = stopped < 0 ? -1 : std::chrono::duration<double>(Steady::now() - t1).count();
  // Clean up whatever is left of the tree.
  for (pid_t pid : scanTree(root, marker).supervisors) kill(pid, SIGKILL);
  int status = 0;
  // Reaps the root process, which is our own child.
  waitpid(root, &status, 0);
  fs::remove_all(dir);
  return row;
}

void printTable(const std::vector<Row>& rows, int idle_s) {
  std::printf("\n%-8s %6s %10s %9s %8s %14s %12s %10s\n", "super", "N", "start[s]", "PSS[MiB]", "threads",
              "idle-wakeups", "idle-cpu[s]", "stop[s]");
  const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const Row& r : rows) {
    // Idle wakeups and idle CPU are the differences between the two samples, with ticks divided by
    // _SC_CLK_TCK to give seconds. PSS and threads come from the later sample.
    std::printf("%-8s %6d %10.3f %9.1f %8lld %14lld %12.2f %10.3f\n", r.name.c_str(), r.n, r.start_s,
                r.idle_after.pss_kb / 1024.0, static_cast<long long>(r.idle_after.threads),
                static_cast<long long>(r.idle_after.vol_switches - r.idle_before.vol_switches),
                (r.idle_after.cpu_ticks - r.idle_before.cpu_ticks) / hz, r.stop_s);
  }
  std::printf("(idle period %d s; wakeups are voluntary context switches of all supervision threads)\n", idle_s);
}

std::vector<std::string> splitList(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  // Empty items are dropped: "100,,1000" gives 100 and 1000.
  for (std::string item; std::getline(ss, item, ',');) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string ns = "100,1000", peers = "runit,s6", marker;
  int idle_s = 30, serve_n = 0;
  std::vector<char*> bench_args = {argv[0]};
  // Flags for this program are consumed here, and every other argument is handed to
  // benchmark::Initialize.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--n=", 0) == 0) ns = a.substr(4);
    else if (a.rfind("--idle=", 0) == 0) idle_s = std::atoi(a.c_str() + 7);
    else if (a.rfind("--peers=", 0) == 0) peers = a.substr(8);
    else if (a.rfind("--serve=", 0) == 0) serve_n = std::atoi(a.c_str() + 8);
    else if (a.rfind("--marker=", 0) == 0) marker = a.substr(9);
    else bench_args.push_back(argv[i]);
  }
  // In the re-executed copy started with --serve, only the supervisor runs, and the benchmarks and
  // table are skipped.
  if (serve_n > 0) return serve(serve_n, marker);
  int bargc = static_cast<int>(bench_args.size());
  benchmark::Initialize(&bargc, bench_args.data());
  benchmark::RunSpecifiedBenchmarks();
  // The resolved path of this binary is what runOne re-executes with --serve for our supervisor.
  const std::string self = fs::canonical("/proc/self/exe").string();
  std::vector<Row> rows;
  // For each N, our supervisor runs first and then each peer in the order given.
  for (const std::string& n : splitList(ns)) {
    rows.push_back(runOne("orvane", std::atoi(n.c_str()), idle_s, self));
    for (const std::string& peer : splitList(peers)) rows.push_back(runOne(peer, std::atoi(n.c_str()), idle_s, self));
  }
  printTable(rows, idle_s);
  return 0;
}
