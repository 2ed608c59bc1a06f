// The UPnP IGD side: `upnpNAT` (a router reached through its WAN IP or PPP
// connection service, IGD v1 or v2), the connection-service client it uses,
// and the IGD discovery that offers one for each NAT-enabled service found.
//
// Objects are not safe for concurrent use; discovery functions are.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "nat/cancel.h"
#include "nat/nat.h"
#include "nat/upnp_device.h"

namespace orvane::nat {

// What the UPnP side needs of a WAN connection service.
class upnpNATClient {
 public:
  virtual ~upnpNATClient() = default;
  virtual Error AddPortMapping(const std::string& remote_host, int external_port,
                               const std::string& protocol, int internal_port,
                               const std::string& internal_client, bool enabled,
                               const std::string& description, uint32_t lease_seconds) = 0;
  virtual Error DeletePortMapping(const std::string& remote_host, int external_port,
                                  const std::string& protocol) = 0;
  virtual Result<std::string> GetExternalIPAddress() = 0;
};

// The connection-service client on `service`'s control URL (SOAP through
// miniupnpc).
std::unique_ptr<upnpNATClient> NewConnectionClient(const UpnpService& service);

class upnpNAT : public NAT {
 public:
  upnpNAT(std::unique_ptr<upnpNATClient> c, std::string typ, RootDevice root_device);

  Result<MappedPorts> AddPortMapping(const std::string& protocol, int external_port,
                                     int internal_port, const std::string& description,
                                     std::chrono::seconds lease) override;
  Error DeletePortMapping(const std::string& protocol, int external_port) override;
  Result<std::string> GetDeviceAddress() override;
  Result<std::string> GetExternalAddress() override;
  Result<std::string> GetInternalAddress() override;
  std::string Type() override { return typ_; }

  const std::map<int, int>& ports() const { return ports_.ports(); }

 private:
  std::unique_ptr<upnpNATClient> c_;
  PortTable ports_;
  std::string typ_;
  RootDevice root_device_;
};

// The kind name of a connection service on an IGD of `version` (1 or 2), or
// "" when the service is not one we use.
std::string upnpKindName(int version, const std::string& service_type);

// The router's address: the host part of `url` resolved as IPv4.
Result<std::string> hostAddressOf(const std::string& url);

using OfferNAT = std::function<void(std::unique_ptr<NAT>)>;

// Reads the description at `location` and offers an upnpNAT for each
// service of a kind of IGD `version` whose GetNATRSIPStatus reports NAT
// enabled.
void offerIGD(int version, const std::string& location, Clock::time_point deadline,
              const Cancel* cancel, const OfferNAT& offer);

// Searches for WANConnectionDevice:<version> devices and offers an upnpNAT
// for each accepted service whose GetNATRSIPStatus reports NAT enabled.
void discoverUPnP_IGD(int version, Clock::time_point deadline, const Cancel* cancel,
                      const OfferNAT& offer);

}  // namespace orvane::nat
