// Service gating: the roll-out gate, the requirement gate (dependencies and
// port requirements, checked locally or through the port-check server) and
// the service's own port mappings on the NAT gateway, found once per
// process on first need.
//
// Everything runs on the run loop's thread, except PortMapper(), which the
// stop-signal thread may call at any time: the mapper is published under a
// lock of its own, not the one held during discovery. The NAT gateway and the remote check come in through GatingDeps so
// tests can drive them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "launcher/manifest.h"

namespace orvane::launcher {

// What the gates need of the port mapper.
class NatPorts {
 public:
  virtual ~NatPorts() = default;
  virtual Error Add(uint16_t port, const std::string& description) = 0;
  virtual Error Delete(uint16_t port) = 0;
  virtual Error DeleteAll() = 0;
  virtual bool IsPortMapped(uint16_t port) = 0;
  virtual std::string Type() = 0;
};

// The result of a port check: `ok` (usable or reachable), the reason why
// not, and an error of the check itself.
struct PortCheckResult {
  bool ok = false;
  Error reason;
  Error error;
};

struct GatingDeps {
  // Finds the NAT gateway; called at most once per Gating.
  std::function<Result<std::shared_ptr<NatPorts>>()> discover;
  // The remote check through the port-check server.
  std::function<PortCheckResult(const std::string& protocol, uint16_t port)> check_port;
};

// "8080" or "8000 - 8010" (blanks around numbers allowed) as ports.
Result<std::vector<uint16_t>> parsePortRange(std::string_view text);

// Binds `protocol` ("tcp" or "udp") on `listen_ip` (empty or unreadable:
// all addresses) and `port`, and closes it again at once.
PortCheckResult CheckPortLocal(const std::string& protocol, const std::string& listen_ip,
                               uint16_t port);

class Gating {
 public:
  // The caches are the process-wide ones unless given.
  Gating(GatingDeps deps, std::map<std::string, bool>* requirement_cache = nullptr,
         std::map<std::string, double>* rollout_cache = nullptr);

  // (install allowed, upgrade allowed)
  std::pair<bool, bool> CheckRollout(const Service& service);
  bool CheckRequirement(const Service& service);
  // (met, error)
  std::pair<bool, Error> CheckPortRequirement(const PortRequirement& requirement);
  // Maps the service's Nat ports; returns the ports newly mapped.
  Result<std::vector<uint16_t>> AddPortMapping(const Service& service);

  // The port mapper, discovering the gateway on the first call.
  std::shared_ptr<NatPorts> getPortMapper();
  // The port mapper if a discovery found one; never discovers. Any thread.
  std::shared_ptr<NatPorts> PortMapper() const;

 private:
  GatingDeps deps_;
  std::map<std::string, bool>* requirement_cache_;
  std::map<std::string, double>* rollout_cache_;

  std::mutex port_mapper_lock_;               // held for the whole discovery
  bool port_mapper_initialized_ = false;      // guarded by port_mapper_lock_
  // Published under its own short lock, so the signal thread never waits
  // for a discovery in progress.
  mutable std::mutex published_lock_;
  std::shared_ptr<NatPorts> port_mapper_;     // guarded by published_lock_
};

}  // namespace orvane::launcher
