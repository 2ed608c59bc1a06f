// Router discovery against the real lab router (miniupnpd in network
// namespaces, IGD v1 with NAT-PMP, or v2 with ORVANE_BENCH_IGD=2): each
// discovery alone, the race of DiscoverGateway, the port mapper's direct
// UPnP client and its whole Discover, with production settings. They should
// find the router well under the 10 s window.
//
// Needs root: the binary brings the lab up under its own prefix, re-runs
// itself inside the lab's host namespace, and takes the lab down again.
// Without root it says so and exits 0.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "nat/nat.h"
#include "nat/natpmp.h"
#include "nat/upnp.h"
#include "portmapper/portmapper.h"

namespace orvane::nat {
namespace {

constexpr const char* kPrefix = "orvbench";

// Counts the routers a discovery offers.
void RunDiscovery(benchmark::State& state, const std::function<void(const OfferNAT&)>& discover) {
  for (auto _ : state) {
    std::mutex mu;
    int offers = 0;
    discover([&](std::unique_ptr<NAT>) {
      std::lock_guard<std::mutex> l(mu);
      ++offers;
    });
    if (offers == 0) {
      state.SkipWithError("no router offered");
      break;
    }
  }
}

int Igd() {
  const char* v = std::getenv("ORVANE_BENCH_IGD");
  return v && std::string(v) == "2" ? 2 : 1;
}

void BM_IgdDiscovery(benchmark::State& state) {
  RunDiscovery(state, [](const OfferNAT& o) {
    discoverUPnP_IGD(Igd(), Clock::now() + std::chrono::seconds(10), nullptr, o);
  });
  state.SetLabel("IGD v" + std::to_string(Igd()));
}
BENCHMARK(BM_IgdDiscovery)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_NatpmpDiscovery(benchmark::State& state) {
  RunDiscovery(state, [](const OfferNAT& o) {
    discoverNATPMP(Clock::now() + std::chrono::seconds(10), nullptr, o);
  });
}
BENCHMARK(BM_NatpmpDiscovery)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_DiscoverGateway(benchmark::State& state) {
  for (auto _ : state) {
    auto nat = DiscoverGateway();
    if (!nat.ok()) {
      state.SkipWithError("no router found");
      break;
    }
    state.SetLabel((*nat)->Type());
  }
}
BENCHMARK(BM_DiscoverGateway)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The direct client looks for version 1 services only.
void BM_DirectUpnpDiscovery(benchmark::State& state) {
  if (Igd() != 1) {
    state.SkipWithError("the direct client finds IGD v1 routers only");
    return;
  }
  for (auto _ : state) {
    if (!portmapper::discoverDirectUPnP({}).ok()) {
      state.SkipWithError("no router found");
      break;
    }
  }
}
BENCHMARK(BM_DirectUpnpDiscovery)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// On an IGD v2 router the direct client finds nothing, so this is its three
// attempts and waits plus the race.
void BM_PortMapperDiscover(benchmark::State& state) {
  for (auto _ : state) {
    auto m = portmapper::PortMapper::Discover();
    if (!m.ok()) {
      state.SkipWithError("no router found");
      break;
    }
    state.SetLabel((*m)->Type());
  }
}
BENCHMARK(BM_PortMapperDiscover)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

std::string LabScript() {
  if (const char* s = std::getenv("UPNP_LAB_SCRIPT")) return s;
  return (std::filesystem::path(__FILE__).parent_path() / "../tests/tools/upnp-lab").string();
}

// Brings the lab up, runs this binary inside it, takes the lab down.
int RunInLab(int argc, char** argv) {
  if (::geteuid() != 0) {
    std::fprintf(stderr, "nat_discovery_bench: the lab router needs root; nothing measured\n");
    return 0;
  }
  const std::string env = std::string("UPNP_LAB_PREFIX=") + kPrefix + " ";
  if (std::system((env + LabScript() + " up --igd " + std::to_string(Igd()) + " --wan public >/dev/null").c_str()) != 0) {
    std::fprintf(stderr, "nat_discovery_bench: cannot bring the lab up\n");
    return 1;
  }
  std::string cmd = "ORVANE_BENCH_IN_LAB=1 ip netns exec " + std::string(kPrefix) + "-host " +
                    std::filesystem::read_symlink("/proc/self/exe").string();
  for (int i = 1; i < argc; ++i) cmd += std::string(" '") + argv[i] + "'";
  int rc = std::system(cmd.c_str());
  (void)std::system((env + LabScript() + " down >/dev/null 2>&1").c_str());
  return rc == 0 ? 0 : 1;
}

}  // namespace
}  // namespace orvane::nat

int main(int argc, char** argv) {
  if (!std::getenv("ORVANE_BENCH_IN_LAB")) return orvane::nat::RunInLab(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
