// Benchmarks of the control server over loopback with 1,000 configured
// programs: supervisor.getAllProcessInfo per call (target under 20 ms) and
// supervisor.getState over one keep-alive connection (target at least
// 5,000 requests/s). The client is a minimal keep-alive HTTP/1.1 client.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/log.h"
#include "supervisor/supervisor.h"

namespace orvane::supervisor {
namespace {

// One supervisor for all benchmarks: 1,000 programs, none started.
Supervisor& Shared() {
  // The function-local static is initialised once, on the first call. The Supervisor is allocated
  // with new and never deleted, so it stays alive for every benchmark in the run.
  static Supervisor* s = [] {
    applog::SetOutput([](std::string_view) {}, false);
    // The pid in the directory name keeps two runs of the benchmark at once from writing the same
    // config.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ctlbench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream conf(dir / "supervisord.conf");
    // Port 0 lets the kernel pick a free port, which the benchmarks read back through
    // BoundAddress("tcp").
    conf << "[inet_http_server]\nport=127.0.0.1:0\n";
    for (int i = 0; i < 1000; ++i)
      conf << "[program:p" << i << "]\ncommand=/bin/sleep 1000\nautostart=false\n";
    // Closing flushes the file before the Supervisor reads it.
    conf.close();
    auto* sup = new Supervisor((dir / "supervisord.conf").string());  // lives for the run
    (void)sup->Reload();
    return sup;
  }();
  return *s;
}

// A keep-alive connection that posts XML-RPC calls.
class Client {
 public:
  explicit Client(const std::string& hostport) {
    size_t colon = hostport.rfind(':');
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // TCP_NODELAY sends each small request at once instead of holding it back under Nagle's
    // algorithm.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(std::atoi(hostport.c_str() + colon + 1)));
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    // When connect fails, ok_ stays false, and the benchmarks skip instead of calling.
    ok_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { close(fd_); }
  bool ok() const { return ok_; }

  // Sends one call and returns the response body ("" on failure).
  std::string Call(const std::string& method) {
    std::string body = "<?xml version=\"1.0\"?><methodCall><methodName>" + method +
                       "</methodName><params></params></methodCall>";
    // Content-Length tells the server where the body ends, so the connection can carry the next
    // request.
    std::string req = "POST /RPC2 HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body;
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE. A
    // short send also counts as failure.
    if (send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
      fprintf(stderr, "send failed after %d calls: %s\n", calls_, strerror(errno));
      return "";
    }
    ++calls_;
    size_t head_end;
    // Reads until the end of the header block is in buf_. Any bytes left over from an earlier read
    // are already at the front of buf_.
    while ((head_end = buf_.find("\r\n\r\n")) == std::string::npos)
      if (!Fill()) return "";
    size_t cl = buf_.find("Content-Length: ");
    // A match beyond head_end lies in the body, not the headers, so it is rejected. The match is
    // case-sensitive.
    if (cl == std::string::npos || cl > head_end) return "";
    // 16 is the length of "Content-Length: ", so strtoul starts at the digits.
    size_t len = std::strtoul(buf_.c_str() + cl + 16, nullptr, 10);
    // With head_end = 100 and len = 500, this waits until buf_ holds 604 bytes (header, the 4-byte
    // blank line, then the body).
    while (buf_.size() < head_end + 4 + len)
      if (!Fill()) return "";
    std::string out = buf_.substr(head_end + 4, len);
    // Only this response is erased, so any bytes already received for a later response stay in
    // buf_.
    buf_.erase(0, head_end + 4 + len);
    return out;
  }

 private:
  // recv returns 0 when the peer has closed. That case and an error both print what is still
  // buffered and report failure.
  bool Fill() {
    char tmp[65536];
    ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0) {
      fprintf(stderr, "recv %zd after %d calls: %s [%s]\n", n, calls_, strerror(errno), buf_.c_str());
      return false;
    }
    buf_.append(tmp, static_cast<size_t>(n));
    return true;
  }
  int calls_ = 0;
  int fd_ = -1;
  bool ok_ = false;
  std::string buf_;
};

void BM_GetAllProcessInfo1000(benchmark::State& state) {
  Client c(Shared().GetXMLRPC().BoundAddress("tcp"));
  if (!c.ok()) return state.SkipWithError("connect");
  size_t bytes = 0;
  for (auto _ : state) {
    std::string body = c.Call("supervisor.getAllProcessInfo");
    // The check looks for the entry of the last configured program, p999, in the reply.
    if (body.find("<name>name</name><value><string>p999</string>") == std::string::npos)
      return state.SkipWithError("bad reply");
    bytes = body.size();
  }
  // Records the size of the last reply, which is the same on every call because the programs never
  // change state.
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
// Measured in wall-clock time, because the calling thread spends most of each call blocked in
// recv.
BENCHMARK(BM_GetAllProcessInfo1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetStateKeepAlive(benchmark::State& state) {
  Client c(Shared().GetXMLRPC().BoundAddress("tcp"));
  if (!c.ok()) return state.SkipWithError("connect");
  for (auto _ : state) {
    std::string reply = c.Call("supervisor.getState");
    if (reply.find("RUNNING") == std::string::npos) {
      fprintf(stderr, "reply: [%s]\n", reply.c_str());
      return state.SkipWithError("bad reply");
    }
  }
  // kIsRate divides the iteration count by the elapsed seconds, which gives requests per second.
  state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GetStateKeepAlive)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace orvane::supervisor

BENCHMARK_MAIN();
