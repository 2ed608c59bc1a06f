// One run-loop pass over a 100-service manifest with nothing to install
// (every meta file already holds the manifest's version), excluding the
// fetch: roll-out and requirement gates, service directories, meta files
// read and compared, the supervisor text built and compared with the last
// one handed over. Target: under 50 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "base/log.h"
#include "launcher/gating.h"
#include "launcher/installer.h"
#include "launcher/run_loop.h"

namespace {

using namespace orvane::launcher;

GetServicesResponse Manifest(int n) {
  GetServicesResponse m;
  for (int i = 0; i < n; ++i) {
    Service s;
    s.Name = "svc" + std::to_string(i);
    s.Version = "1.2." + std::to_string(i);
    s.Rollout = {{1, 1}};
    if (i > 0) s.Requirement.Dependencies = {"svc" + std::to_string(i - 1)};
    s.Install = {{"shell", "", "", {{"true"}}}};
    s.Supervisord = {"command=/bin/sh " + s.Name + "/run.sh", "autostart=true"};
    m.Services.push_back(std::move(s));
  }
  return m;
}

void BM_PassWithNothingToInstall(benchmark::State& state) {
  orvane::applog::SetOutput([](std::string_view) {}, false);
  char tmpl[] = "/tmp/pass-bench-XXXXXX";
  std::string data = mkdtemp(tmpl);
  GetServicesResponse manifest = Manifest(static_cast<int>(state.range(0)));
  for (const Service& s : manifest.Services) {
    std::filesystem::create_directories(data + "/" + s.Name);
    std::ofstream(data + "/" + s.Name + "/" + kMetaFileName) << MetaFileText(s.Version);
  }
  std::map<std::string, bool> requirements;
  std::map<std::string, double> rollouts;
  Gating gating(GatingDeps{}, &requirements, &rollouts);
  int handoffs = 0;
  RunLoopDeps deps;
  deps.get_services = [&]() -> orvane::Result<GetServicesResponse> { return manifest; };
  deps.check_rollout = [&](const Service& s) { return gating.CheckRollout(s); };
  deps.check_requirement = [&](const Service& s) { return gating.CheckRequirement(s); };
  deps.add_port_mapping = [&](const Service& s) { return gating.AddPortMapping(s).error(); };
  deps.install_or_upgrade = ServiceInstallOrUpgrade;
  deps.uninstall = ServiceUninstall;
  deps.reload_supervisor = [&](const std::string&, const std::string&) {
    ++handoffs;
    return orvane::Error();
  };
  deps.random = [] { return 0.5; };
  RunLoop loop(data, std::move(deps));
  loop.Pass();  // the first pass hands the text over once
  for (auto _ : state) benchmark::DoNotOptimize(loop.Pass());
  if (handoffs != 1) state.SkipWithError("a pass with nothing new handed the text over again");
  std::filesystem::remove_all(data);
  orvane::applog::ResetOutput();
}
BENCHMARK(BM_PassWithNothingToInstall)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
