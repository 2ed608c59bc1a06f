// A discovered NAT router behind one small interface, `NAT`, with a UPnP IGD
// and a NAT-PMP implementation, and `DiscoverGateway`, which races the three
// discoveries (IGD v1, IGD v2, NAT-PMP) and takes the first router found.
//
// A NAT object is not safe for concurrent use (its port table is unguarded):
// callers use it from one thread at a time. DiscoverGateway is thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "base/error.h"

namespace orvane::nat {

extern const Error errNoNATFound;               // "no NAT found"
extern const Error errNoAvailableExternalPort;  // "failed to find available external port"
extern const Error errExternalPortInUse;        // "external port is mapped to another internal port"
extern const Error errNoExternalAddress;        // "no external address"
extern const Error errNoInternalAddress;        // "no internal address"

// (external port mapped, internal port mapped)
using MappedPorts = std::pair<int, int>;

// A router that maps ports. Addresses are returned as text ("10.77.0.1").
class NAT {
 public:
  virtual ~NAT() = default;
  // protocol "tcp" or "udp"; a port of 0 means: choose one. The lease is
  // sent in whole seconds; 0 asks a UPnP router for a mapping without expiry.
  virtual Result<MappedPorts> AddPortMapping(const std::string& protocol, int external_port,
                                             int internal_port, const std::string& description,
                                             std::chrono::seconds lease) = 0;
  virtual Error DeletePortMapping(const std::string& protocol, int external_port) = 0;
  // The router's own (LAN side) address.
  virtual Result<std::string> GetDeviceAddress() = 0;
  virtual Result<std::string> GetExternalAddress() = 0;
  // This host's address on the router's network.
  virtual Result<std::string> GetInternalAddress() = 0;
  // "NAT-PMP", "UPNP (IG1-IP1)", "UPNP (IG1-PPP1)", "UPNP (IG2-IP1)",
  // "UPNP (IG2-IP2)" or "UPNP (IG2-PPP1)".
  virtual std::string Type() = 0;
};

// Races the three discoveries for at most `window` and returns the first
// router found, or errNoNATFound. Every discovery thread has ended when it
// returns.
Result<std::unique_ptr<NAT>> DiscoverGateway(
    std::chrono::milliseconds window = std::chrono::seconds(10));

// A uniformly random port in [10000, 65534].
int randomPort();

// The first address of a local interface whose network contains `device`
// (dotted IPv4 text); errNoInternalAddress when none does.
Result<std::string> internalAddressFor(const std::string& device);

// The port table and mapping rules both implementations share: a random
// external port for 0, renewal of a recorded port, errExternalPortInUse and
// the retries. `request(external, internal)` asks the router once and
// returns the ports it mapped.
class PortTable {
 public:
  using Request = std::function<Result<MappedPorts>(int external, int internal)>;
  Result<MappedPorts> Add(int external_port, int internal_port, const Request& request);
  void Forget(int external_port) { ports_.erase(external_port); }
  const std::map<int, int>& ports() const { return ports_; }

 private:
  std::map<int, int> ports_;  // external -> internal
};

}  // namespace orvane::nat
