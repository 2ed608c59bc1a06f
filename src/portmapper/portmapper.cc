/*
 * Maps the same port number on a home router for both TCP and UDP, and keeps a record of what is
 * mapped. Discover tries direct UPnP first and falls back to a gateway found by the NAT layer,
 * which NatGateway adapts to the Gateway interface. PortMapper serialises all router calls with
 * router_mu_ and guards the map of mapped ports with ports_mu_. When both are held, ports_mu_ is
 * taken after router_mu_, and the map changes only after the router call has succeeded.
 */
#include "portmapper/portmapper.h"

#include <fmt/format.h>

namespace orvane::portmapper {

const Error NoGatewayFound = Error::Msg("no UPnP or NAT-PMP gateway found");

namespace {

// A NAT found by DiscoverGateway, mapped with the same port on both sides.
class NatGateway : public Gateway {
 public:
  explicit NatGateway(std::unique_ptr<nat::NAT> nat)
      : nat_(std::move(nat)), lease_(portMapDuration(nat_->Type())) {}

  Error Add(uint16_t port, const std::string& description) override {
    for (const char* proto : {"tcp", "udp"}) {
      auto r = nat_->AddPortMapping(proto, port, port, description, lease_);
      if (!r.ok()) return r.error();
      if (r->first != port) {
        // The router chose another external port: the port asked for is not
        // reachable, so this is a failure and the stray mapping goes again.
        (void)nat_->DeletePortMapping(proto, port);
        return Error::Msg(fmt::format("{} port {} was mapped to external port {}", proto, port, r->first));
      }
    }
    return Error();
  }

  Error Delete(uint16_t port) override {
    // If the TCP deletion fails, UDP is not tried.
    if (Error e = nat_->DeletePortMapping("tcp", port); e.failed()) return e;
    return nat_->DeletePortMapping("udp", port);
  }

  Result<std::string> ExternalIP() override { return nat_->GetExternalAddress(); }

 private:
  std::unique_ptr<nat::NAT> nat_;
  std::chrono::seconds lease_;
};

}  // namespace

std::chrono::seconds portMapDuration(const std::string& gateway_type) {
  // NAT-PMP leases last 365 days (31,536,000 s); every other gateway type gets 0.
  return gateway_type == "NAT-PMP" ? std::chrono::seconds(365 * 24 * 3600) : std::chrono::seconds(0);
}

Result<std::unique_ptr<PortMapper>> PortMapper::Discover(const DiscoverOptions& options) {
  // A failure of direct discovery is dropped; NoGatewayFound is returned only when the fallback
  // also fails.
  if (auto direct = discoverDirectUPnP(options); direct.ok())
    return std::make_unique<PortMapper>(std::move(*direct), "UPnP");
  auto found = nat::DiscoverGateway(options.gateway_window);
  if (!found.ok()) return NoGatewayFound;
  return std::make_unique<PortMapper>(std::move(*found));
}

PortMapper::PortMapper(std::unique_ptr<nat::NAT> nat) {
  gatewayType_ = nat->Type();
  gateway_ = std::make_unique<NatGateway>(std::move(nat));
}

PortMapper::PortMapper(std::unique_ptr<Gateway> gateway, std::string gateway_type)
    : gateway_(std::move(gateway)), gatewayType_(std::move(gateway_type)) {}

PortMapper::~PortMapper() = default;

Result<std::string> PortMapper::ExternalIP() {
  std::lock_guard<std::mutex> lock(router_mu_);
  return gateway_->ExternalIP();
}

Error PortMapper::Add(uint16_t port, const std::string& description) {
  std::lock_guard<std::mutex> lock(router_mu_);
  if (Error e = gateway_->Add(port, description); e.failed()) return e;
  std::lock_guard<std::mutex> ports(ports_mu_);
  // Recorded only after the gateway accepted the mapping; adding the same port again replaces its
  // description.
  portsMapped_[port] = description;
  return Error();
}

// The caller must hold router_mu_. A failed gateway deletion leaves the port recorded.
Error PortMapper::deleteLocked(uint16_t port) {
  if (Error e = gateway_->Delete(port); e.failed()) return e;
  std::lock_guard<std::mutex> ports(ports_mu_);
  portsMapped_.erase(port);
  return Error();
}

Error PortMapper::Delete(uint16_t port) {
  std::lock_guard<std::mutex> lock(router_mu_);
  return deleteLocked(port);
}

Error PortMapper::DeleteAll() {
  std::lock_guard<std::mutex> lock(router_mu_);
  // Iterates over a copy taken by PortsMapped, so ports_mu_ is not held across the loop and
  // deleteLocked can take it. The loop stops at the first failure, leaving the later ports
  // recorded.
  for (const auto& [port, description] : PortsMapped())
    if (Error e = deleteLocked(port); e.failed()) return e;
  return Error();
}

bool PortMapper::IsPortMapped(uint16_t port) const {
  std::lock_guard<std::mutex> lock(ports_mu_);
  return portsMapped_.contains(port);
}

std::map<uint16_t, std::string> PortMapper::PortsMapped() const {
  std::lock_guard<std::mutex> lock(ports_mu_);
  return portsMapped_;
}

}  // namespace orvane::portmapper
