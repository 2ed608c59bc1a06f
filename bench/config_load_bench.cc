// Loading a large supervisor configuration and ordering its programs.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "supervisor/config/config.h"
#include "supervisor/config/process_sort.h"

namespace orvane::config {
namespace {

// 1,000 program sections: 700 in the main file, 299 in three included files,
// ten groups of ten, every tenth program depending on the one before it, and
// one program of 100 instances.
class LargeConfig {
 public:
  // Creates a private directory with mkdtemp, falling back to /tmp if that fails, then writes the
  // main file and three include files that the main file pulls in through the inc*.conf pattern.
  LargeConfig() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
    // mkdtemp replaces the X's inside tmpl's own buffer, so on success tmpl already holds the name
    // of the directory it created.
    dir_ = mkdtemp(tmpl.data()) ? tmpl : "/tmp";
    std::string main = "[include]\nfiles=%(here)s/inc*.conf\n[supervisord]\nlogfile=%(here)s/s.log\n";
    for (int g = 0; g < 10; ++g) {
      main += "[group:g" + std::to_string(g) + "]\nprograms=";
      // Only the first name goes without a comma, so group 2 gets "programs=p20,p21,...,p29".
      for (int i = 0; i < 10; ++i) main += (i ? ",p" : "p") + std::to_string(g * 10 + i);
      main += "\n";
    }
    std::string inc[3];
    // Sections 0 to 699 go into the main file. Sections 700 to 998 go round-robin by i % 3: 700
    // goes to inc1, 701 to inc2, 702 to inc0, which leaves 99, 100 and 100 sections in inc0, inc1
    // and inc2.
    for (int i = 0; i < 999; ++i) {
      std::string s = Section(i);
      if (i < 700) main += s;
      else inc[i % 3] += s;
    }
    // The 999 single sections plus these 100 instances make the 1,099 programs that
    // BM_LoadAndGetPrograms checks for.
    main += "[program:many]\nnumprocs=100\nprocess_name=%(program_name)s_%(process_num)03d\n"
            "command=/bin/worker --n %(process_num)d\n";
    Write("supervisord.conf", main);
    for (int f = 0; f < 3; ++f) Write("inc" + std::to_string(f) + ".conf", inc[f]);
  }
  // The error_code overload reports failure through ec instead of throwing, so a failed removal
  // cannot throw out of the destructor.
  ~LargeConfig() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string MainFile() const { return dir_ + "/supervisord.conf"; }

 private:
  // Priority cycles through 0 to 49. For i = 21 this gives priority 21 and depends_on=p20.
  static std::string Section(int i) {
    std::string n = std::to_string(i);
    std::string s = "[program:p" + n + "]\ncommand=/opt/svc/p" + n + "/bin/run --name %(program_name)s\n"
                    "directory=%(here)s/p" + n + "\nautorestart=true\nstartretries=100\n"
                    "stdout_logfile=%(here)s/p" + n + "/%(program_name)s.log\nstdout_logfile_maxbytes=1MB\n"
                    "priority=" + std::to_string(i % 50) + "\n";
    // Only numbers ending in 1 get a dependency (p1 on p0, p11 on p10, ...), and each pair lies in
    // the same group of ten.
    if (i % 10 == 1) s += "depends_on=p" + std::to_string(i - 1) + "\n";
    return s;
  }
  void Write(const std::string& name, const std::string& text) const {
    // The temporary stream is closed at the end of the statement, so the text is flushed before
    // any Config reads it.
    std::ofstream(dir_ + "/" + name) << text;
  }
  std::string dir_;
};

// Each iteration builds a new Config from the files on disk, so every timed pass includes reading
// all four files.
void BM_LoadAndGetPrograms(benchmark::State& state) {
  LargeConfig files;
  for (auto _ : state) {
    Config config(files.MainFile());
    Result<std::vector<std::string>> names = config.Load();
    std::vector<EntryPtr> programs = config.GetPrograms();
    // SkipWithError marks the run as failed but does not leave the loop.
    if (programs.size() != 1099) state.SkipWithError("unexpected program count");
    benchmark::DoNotOptimize(names);
  }
}
BENCHMARK(BM_LoadAndGetPrograms)->Unit(benchmark::kMillisecond);

// The first Load runs before timing starts, so every timed Load happens on a Config that already
// holds a loaded configuration.
void BM_ReloadAndGetPrograms(benchmark::State& state) {
  LargeConfig files;
  Config config(files.MainFile());
  (void)config.Load();
  for (auto _ : state) {
    Result<std::vector<std::string>> names = config.Load();
    benchmark::DoNotOptimize(config.GetPrograms());
    benchmark::DoNotOptimize(names);
  }
}
BENCHMARK(BM_ReloadAndGetPrograms)->Unit(benchmark::kMillisecond);

void BM_SortProgramChain(benchmark::State& state) {
  std::vector<EntryPtr> entries;
  // Entries are pushed from p999 down to p0, each depending on the one below it. The input order
  // is therefore the reverse of the chain, and the priorities (i % 7) do not follow it.
  for (int i = 999; i >= 0; --i) {
    auto e = std::make_shared<Entry>("/cfg");
    e->SetName("program:p" + std::to_string(i));
    if (i > 0) e->Set("depends_on", "p" + std::to_string(i - 1));
    e->Set("priority", std::to_string(i % 7));
    entries.push_back(e);
  }
  for (auto _ : state) {
    std::vector<EntryPtr> sorted = SortProgram(entries);
    // The same 1,000-entry input goes in on every iteration, so anything other than 1,000 results
    // means entries were dropped or repeated.
    if (sorted.size() != 1000) state.SkipWithError("unexpected count");
    benchmark::DoNotOptimize(sorted);
  }
}
BENCHMARK(BM_SortProgramChain)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane::config

BENCHMARK_MAIN();
