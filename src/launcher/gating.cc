#include "launcher/gating.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/log.h"
#include "base/random.h"
#include "launcher/state.h"

namespace orvane::launcher {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A decimal integer with an optional leading "+"; false when not one.
bool ParseUint(std::string_view s, uint64_t* out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    if (v > (UINT64_MAX - 9) / 10) return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *out = v;
  return true;
}

Result<uint16_t> ParsePort(std::string_view piece) {
  uint64_t v = 0;
  if (!ParseUint(Trim(piece), &v)) return Error::Msg("invalid port string: " + std::string(piece));
  if (v > 65535) return Error::Msg("invalid port: " + std::to_string(v));
  return static_cast<uint16_t>(v);
}

// Closes a socket on scope exit.
struct Socket {
  int fd;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<std::vector<uint16_t>> parsePortRange(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    size_t dash = text.find('-', start);
    pieces.push_back(text.substr(start, dash == std::string_view::npos ? dash : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (pieces.size() > 2) return Error::Msg("invalid port range: " + std::string(text));
  std::vector<uint16_t> ports;
  for (std::string_view p : pieces) {
    auto port = ParsePort(p);
    if (!port.ok()) return port.error();
    ports.push_back(*port);
  }
  if (ports.size() == 1) return ports;
  if (ports[1] < ports[0]) return Error::Msg("invalid port range: " + std::string(text));
  std::vector<uint16_t> all;
  all.reserve(ports[1] - ports[0] + 1u);
  for (uint32_t p = ports[0]; p <= ports[1]; ++p) all.push_back(static_cast<uint16_t>(p));
  return all;
}

PortCheckResult CheckPortLocal(const std::string& protocol, const std::string& listen_ip,
                               uint16_t port) {
  PortCheckResult r;
  if (protocol != "tcp" && protocol != "udp") {
    r.error = Error::Msg("unknown protocol: " + protocol);
    return r;
  }
  int type = protocol == "tcp" ? SOCK_STREAM : SOCK_DGRAM;
  sockaddr_storage addr{};
  socklen_t len = 0;
  in_addr v4;
  in6_addr v6;
  if (inet_pton(AF_INET, listen_ip.c_str(), &v4) == 1) {
    auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    a->sin_family = AF_INET;
    a->sin_addr = v4;
    a->sin_port = htons(port);
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
    a->sin6_family = AF_INET6;
    a->sin6_addr = inet_pton(AF_INET6, listen_ip.c_str(), &v6) == 1 ? v6 : in6addr_any;
    a->sin6_port = htons(port);
    len = sizeof *a;
  }
  Socket s{::socket(addr.ss_family, type | SOCK_CLOEXEC, 0)};
  if (s.fd < 0 && addr.ss_family == AF_INET6 && errno == EAFNOSUPPORT) {
    // No IPv6 on this host: "all addresses" are the IPv4 ones.
    auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    *a = sockaddr_in{};
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_ANY);
    a->sin_port = htons(port);
    len = sizeof *a;
    s.fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  }
  if (s.fd < 0) {
    r.reason = Error::Errno("listen " + protocol, errno);
    return r;
  }
  if (addr.ss_family == AF_INET6) {
    int off = 0;  // all addresses: IPv4 too, as a dual-stack listener
    ::setsockopt(s.fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  }
  if (::bind(s.fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      (type == SOCK_STREAM && ::listen(s.fd, 1) != 0)) {
    r.reason = Error::Msg("listen " + protocol + " " + listen_ip + ":" + std::to_string(port) + ": " +
                          std::strerror(errno));
    return r;
  }
  r.ok = true;
  return r;
}

Gating::Gating(GatingDeps deps, std::map<std::string, bool>* requirement_cache,
               std::map<std::string, double>* rollout_cache)
    : deps_(std::move(deps)),
      requirement_cache_(requirement_cache ? requirement_cache : &checkRequirementCache),
      rollout_cache_(rollout_cache ? rollout_cache : &rolloutNumberCache) {}

std::pair<bool, bool> Gating::CheckRollout(const Service& service) {
  if (service.Rollout.empty()) return {true, true};
  auto it = rollout_cache_->find(service.Name);
  if (it == rollout_cache_->end()) it = rollout_cache_->emplace(service.Name, RandomFloat64()).first;
  double r = it->second;
  const Rollout& first = service.Rollout.front();
  return {first.Install > r, first.Install * first.Upgrade > r};
}

bool Gating::CheckRequirement(const Service& service) {
  if (auto it = requirement_cache_->find(service.Name); it != requirement_cache_->end())
    return it->second;
  auto log = applog::WithField("program", service.Name);
  for (const std::string& dep : service.Requirement.Dependencies) {
    auto it = requirement_cache_->find(dep);
    if (it == requirement_cache_->end()) {
      log.Error("Dependency not found:", dep);
      return false;
    }
    if (!it->second) {
      log.Info("Dependency requirement not met.");
      return false;
    }
  }
  for (const PortRequirement& p : service.Requirement.Ports) {
    auto [met, err] = CheckPortRequirement(p);
    if (err.failed()) log.Error("Check port error:", err);
    if (!met) {
      log.Info("Port requirement not met.");
      (*requirement_cache_)[service.Name] = false;
      return false;
    }
  }
  (*requirement_cache_)[service.Name] = true;
  return true;
}

std::pair<bool, Error> Gating::CheckPortRequirement(const PortRequirement& req) {
  auto ports = parsePortRange(req.Range);
  if (!ports.ok()) return {false, ports.error()};
  if (req.RandomCheck > 0 && static_cast<size_t>(req.RandomCheck) < ports->size()) {
    Shuffle(&*ports);
    ports->resize(static_cast<size_t>(req.RandomCheck));
  }
  std::vector<std::pair<std::shared_ptr<NatPorts>, uint16_t>> temporary;
  auto result = std::pair<bool, Error>(true, Error());
  for (uint16_t port : *ports) {
    PortCheckResult r;
    if (req.Local) {
      r = CheckPortLocal(req.Protocol, req.ListenIP, port);
    } else {
      if (req.Nat) {
        auto mapper = getPortMapper();
        if (mapper && !mapper->IsPortMapped(port)) {
          if (Error e = mapper->Add(port, ""); e.failed())
            applog::Debugf("Add port mapping error: {}", e.message());
          else
            temporary.emplace_back(mapper, port);
        }
      }
      r = deps_.check_port(req.Protocol, port);
    }
    if (r.reason.failed()) applog::Debugf("Check port failed: {}", r.reason.message());
    if (!r.ok) {
      result = {false, r.error};
      break;
    }
  }
  for (auto it = temporary.rbegin(); it != temporary.rend(); ++it) (void)it->first->Delete(it->second);
  return result;
}

Result<std::vector<uint16_t>> Gating::AddPortMapping(const Service& service) {
  std::vector<uint16_t> mapped;
  for (const Nat& nat : service.Nat) {
    auto ports = parsePortRange(nat.Range);
    if (!ports.ok()) return ports.error();
    for (uint16_t port : *ports) {
      auto mapper = getPortMapper();
      if (!mapper || mapper->IsPortMapped(port)) continue;
      if (Error e = mapper->Add(port, nat.Description); e.failed()) return e;
      mapped.push_back(port);
    }
  }
  return mapped;
}

std::shared_ptr<NatPorts> Gating::getPortMapper() {
  std::lock_guard<std::mutex> lock(port_mapper_lock_);
  if (!port_mapper_initialized_) {
    applog::Debug("Discovering NAT gateway...");
    auto found = deps_.discover ? deps_.discover() : Result<std::shared_ptr<NatPorts>>(
                                                         Error::Msg("no UPnP or NAT-PMP gateway found"));
    if (found.ok()) {
      std::lock_guard<std::mutex> publish(published_lock_);
      port_mapper_ = *found;
      applog::Debugf("Found NAT gateway: {}", port_mapper_->Type());
    } else {
      applog::Debugf("Discover NAT gateway failed: {}", found.error().message());
    }
    port_mapper_initialized_ = true;
  }
  return PortMapper();
}

std::shared_ptr<NatPorts> Gating::PortMapper() const {
  std::lock_guard<std::mutex> lock(published_lock_);
  return port_mapper_;
}

}  // namespace orvane::launcher
