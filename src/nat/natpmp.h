// The NAT-PMP side (RFC 6886): `natpmpNAT`, a router reached at the host's
// default gateway through libnatpmp, and its discovery.
//
// A natpmpNAT is not safe for concurrent use; discoverNATPMP is.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "nat/cancel.h"
#include "nat/nat.h"
#include "nat/upnp.h"

namespace orvane::nat {

class NatpmpClient;

class natpmpNAT : public NAT {
 public:
  // `request_time` bounds each request to the router (retries included).
  natpmpNAT(std::unique_ptr<NatpmpClient> c, std::string gateway,
            std::chrono::milliseconds request_time = std::chrono::seconds(4));
  ~natpmpNAT() override;

  Result<MappedPorts> AddPortMapping(const std::string& protocol, int external_port,
                                     int internal_port, const std::string& description,
                                     std::chrono::seconds lease) override;
  // Forgets the port and asks the router to drop the protocol's mapping
  // (lifetime 0), so that no port stays open for the rest of a long lease.
  Error DeletePortMapping(const std::string& protocol, int external_port) override;
  Result<std::string> GetDeviceAddress() override { return gateway_; }
  Result<std::string> GetExternalAddress() override;
  Result<std::string> GetInternalAddress() override { return internalAddressFor(gateway_); }
  std::string Type() override { return "NAT-PMP"; }

  const std::map<int, int>& ports() const { return ports_.ports(); }

 private:
  std::unique_ptr<NatpmpClient> c_;
  std::string gateway_;
  PortTable ports_;
  // (protocol, external port) -> internal port of each mapping on the router
  std::map<std::pair<std::string, int>, int> live_;
  std::chrono::milliseconds request_time_;
};

// The host's default IPv4 gateway as text, or an error when there is none.
Result<std::string> defaultGateway();

// Asks the default gateway for its external address and offers a natpmpNAT
// when it answers.
void discoverNATPMP(Clock::time_point deadline, const Cancel* cancel, const OfferNAT& offer);

}  // namespace orvane::nat
