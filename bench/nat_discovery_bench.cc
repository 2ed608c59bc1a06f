// Router discovery against the real lab router (miniupnpd in network
// namespaces, IGD v2 with NAT-PMP): each discovery alone, the race of
// DiscoverGateway and the port mapper's whole Discover, with production
// settings. They should find the router well under the 10 s window.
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

void BM_IgdV2Discovery(benchmark::State& state) {
  RunDiscovery(state, [](const OfferNAT& o) {
    discoverUPnP_IGD(2, Clock::now() + std::chrono::seconds(10), nullptr, o);
  });
}
BENCHMARK(BM_IgdV2Discovery)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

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

// The direct client finds nothing on an IGD v2 router (it looks for version
// 1 services), so this is its three attempts and waits plus the race.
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
  return (std::filesystem::path(__FILE__).parent_path() / "../../shared/upnp-lab/upnp-lab").string();
}

// Brings the lab up, runs this binary inside it, takes the lab down.
int RunInLab(int argc, char** argv) {
  if (::geteuid() != 0) {
    std::fprintf(stderr, "nat_discovery_bench: the lab router needs root; nothing measured\n");
    return 0;
  }
  const std::string env = std::string("UPNP_LAB_PREFIX=") + kPrefix + " ";
  if (std::system((env + LabScript() + " up --igd 2 --wan public >/dev/null").c_str()) != 0) {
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
