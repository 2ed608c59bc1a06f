// orvane-portcheck: our own port-check server, for operators and tests.
//
//   orvane-portcheck [--listen HOST:PORT] [--path /check] [--timeout SECONDS]
//                    [--max-checks N] [--allow-low-ports]
//
// Serves until SIGINT or SIGTERM.
#include <CLI/CLI.hpp>
#include <charconv>
#include <csignal>
#include <cstdio>

#include "base/log.h"
#include "portchecker/check_server.h"

namespace {

// "host:port" or ":port" or "[v6]:port".
bool SplitListen(const std::string& listen, orvane::portchecker::ServerOptions* o) {
  size_t colon = listen.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = listen.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  o->host = host.empty() ? "0.0.0.0" : host;
  const std::string port = listen.substr(colon + 1);
  // from_chars must consume the whole port text, so "80x" or an empty port fails. Port 0 is
  // accepted and lets the server pick a free port.
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), o->port);
  return ec == std::errc() && end == port.data() + port.size() && o->port >= 0 && o->port <= 65535;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvane;  // NOLINT: main only
  portchecker::ServerOptions options;
  std::string listen = "0.0.0.0:8080";
  double timeout = 5;
  CLI::App app{"Port-check server: proves to a requester that its port is reachable"};
  app.add_option("--listen", listen, "Address to listen on (host:port)")->capture_default_str();
  app.add_option("--path", options.path, "Path of the check endpoint")->capture_default_str();
  app.add_option("--timeout", timeout, "Seconds allowed for one check")->capture_default_str();
  app.add_option("--max-checks", options.max_checks, "Checks running at once")->capture_default_str();
  app.add_flag("--allow-low-ports", options.allow_low_ports, "Also check ports below 1024");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help text or the parse error and returns the matching exit code.
    return app.exit(e);
  }
  if (!SplitListen(listen, &options)) applog::Fatal("invalid --listen address: ", listen);
  if (timeout <= 0 || timeout > 60) applog::Fatal("--timeout must be in (0, 60] seconds");
  if (options.max_checks < 1) applog::Fatal("--max-checks must be at least 1");
  // Fractional seconds are kept: 2.5 becomes 2500 ms.
  options.exchange_timeout = std::chrono::milliseconds(static_cast<int64_t>(timeout * 1000));

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // Threads inherit the signal mask. Blocking SIGINT and SIGTERM before Start keeps them pending
  // for sigwait below instead of having them delivered to a server thread.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before any thread starts

  portchecker::PortCheckServer server(options);
  if (Error e = server.Start(); e.failed()) applog::Fatal(e.message());
  applog::Infof("port-check server listening on {}:{}{}", options.host, server.port(), options.path);
  int sig = 0;
  // Blocks until one of the two signals arrives; Stop then ends the server's threads before main
  // returns.
  sigwait(&stop, &sig);
  applog::Info("stopping");
  server.Stop();
  return 0;
}
