// The remote port check on loopback: CheckPort against our own port-check
// server on 127.0.0.1, the whole round trip (listen, HTTP request, the
// server's connection and the challenge exchange) per port. The target is
// well under 20 ms per port.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/log.h"
#include "portchecker/check_server.h"
#include "portchecker/portchecker.h"

namespace orvane::portchecker {
namespace {

int FreePort(int type) {
  int fd = ::socket(AF_INET6, type, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin6_port);
}

void BM_CheckPortLoopback(benchmark::State& state) {
  const bool tcp = state.range(0) == 0;
  applog::SetLevel(applog::Level::kWarning);  // the server logs every check
  ServerOptions o;
  o.host = "127.0.0.1";
  o.port = 0;
  PortCheckServer server(o);
  if (server.Start().failed()) {
    state.SkipWithError("cannot start the port-check server");
    return;
  }
  const Config config{"http://127.0.0.1:" + std::to_string(server.port()) + "/check",
                      std::chrono::seconds(5)};
  const auto port = static_cast<uint16_t>(FreePort(tcp ? SOCK_STREAM : SOCK_DGRAM));
  for (auto _ : state) {
    CheckPortResult r = CheckPort(tcp ? "tcp" : "udp", port, {config});
    if (!r.ok) {
      state.SkipWithError((r.reason.String() + " / " + r.error.String()).c_str());
      break;
    }
  }
  state.SetLabel(tcp ? "tcp" : "udp");
}
BENCHMARK(BM_CheckPortLoopback)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvane::portchecker

BENCHMARK_MAIN();
