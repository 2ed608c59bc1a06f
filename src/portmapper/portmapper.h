// PortMapper: the launcher's front end for NAT port mappings. It finds a
// router once (a direct UPnP client first, then DiscoverGateway), maps a
// port for TCP and UDP with the same external and internal number, records
// what it mapped and removes it again, one port or all at once.
//
// Thread-safe: calls that reach the router are serialised by the mapper's
// own lock; the record of mapped ports has a lock of its own, so
// IsPortMapped never waits for the router.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"
#include "nat/nat.h"

namespace orvane::portmapper {

// "no UPnP or NAT-PMP gateway found"
extern const Error NoGatewayFound;

// Lease asked for when mapping through a NAT: 365 days for "NAT-PMP",
// otherwise 0 (a UPnP mapping without expiry).
std::chrono::seconds portMapDuration(const std::string& gateway_type);

// How Discover searches; the defaults are the production values.
struct DiscoverOptions {
  int upnp_attempts = 3;
  // The direct UPnP client waits r, 2r, 4r after its failed attempts, with r
  // drawn below this.
  std::chrono::milliseconds upnp_wait_below = std::chrono::seconds(5);
  // How long one direct UPnP search listens for answers.
  std::chrono::milliseconds upnp_search_time = std::chrono::seconds(2);
  // The window of DiscoverGateway.
  std::chrono::milliseconds gateway_window = std::chrono::seconds(10);
};

// A router as the mapper uses it.
class Gateway {
 public:
  virtual ~Gateway() = default;
  virtual Error Add(uint16_t port, const std::string& description) = 0;
  virtual Error Delete(uint16_t port) = 0;
  virtual Result<std::string> ExternalIP() = 0;
};

class PortMapper {
 public:
  static Result<std::unique_ptr<PortMapper>> Discover(const DiscoverOptions& options = {});
  // A mapper over a router found by DiscoverGateway (or handed in by tests).
  explicit PortMapper(std::unique_ptr<nat::NAT> nat);
  PortMapper(std::unique_ptr<Gateway> gateway, std::string gateway_type);
  ~PortMapper();
  PortMapper(const PortMapper&) = delete;
  PortMapper& operator=(const PortMapper&) = delete;

  // "UPnP" for the direct client, otherwise the NAT's Type().
  const std::string& Type() const { return gatewayType_; }
  Result<std::string> ExternalIP();
  // Maps `port` for TCP and then UDP; records it when both succeeded.
  Error Add(uint16_t port, const std::string& description);
  // Removes both mappings of `port`.
  Error Delete(uint16_t port);
  // Deletes every recorded port; stops at the first failure.
  Error DeleteAll();
  bool IsPortMapped(uint16_t port) const;
  // A copy of the record: port -> description.
  std::map<uint16_t, std::string> PortsMapped() const;

 private:
  Error deleteLocked(uint16_t port);

  std::mutex router_mu_;  // serialises calls that reach the router
  std::unique_ptr<Gateway> gateway_;
  std::string gatewayType_;
  mutable std::mutex ports_mu_;
  std::map<uint16_t, std::string> portsMapped_;  // guarded by ports_mu_
};

// The direct UPnP client's discovery: up to `attempts` SSDP searches for a
// WAN PPP, then a WAN IP connection service (IGD v1); the first found wins.
Result<std::unique_ptr<Gateway>> discoverDirectUPnP(const DiscoverOptions& options);

}  // namespace orvane::portmapper
