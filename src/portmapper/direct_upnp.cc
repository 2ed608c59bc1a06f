// The direct UPnP client of the port mapper: an IGD v1 WAN PPP or WAN IP
// connection service used without the NAT layer's port table.
#include <arpa/inet.h>

#include <thread>

#include "base/random.h"
#include "nat/lan_http.h"
#include "nat/ssdp.h"
#include "nat/upnp.h"
#include "nat/upnp_device.h"
#include "portmapper/portmapper.h"

namespace orvane::portmapper {
namespace {

// Searched in this order on each attempt, so a PPP connection service wins over an IP one in the
// same attempt.
constexpr const char* kServiceTypes[] = {"urn:schemas-upnp-org:service:WANPPPConnection:1",
                                         "urn:schemas-upnp-org:service:WANIPConnection:1"};

class DirectUpnpGateway : public Gateway {
 public:
  DirectUpnpGateway(nat::UpnpService service, std::string location)
      : client_(nat::NewConnectionClient(service)), location_(std::move(location)) {}

  Error Add(uint16_t port, const std::string& description) override {
    auto internal = internalIP();
    if (!internal.ok()) return internal.error();
    // Both protocols are mapped to the same port, external and internal, at this host's address;
    // the first failure is returned.
    for (const char* proto : {"TCP", "UDP"}) {
      Error e = client_->AddPortMapping("", port, proto, port, *internal, true, description, 0);
      if (e.failed()) return e;
    }
    return Error();
  }

  Error Delete(uint16_t port) override {
    Error tcp = client_->DeletePortMapping("", port, "TCP");
    Error udp = client_->DeletePortMapping("", port, "UDP");
    // Succeeds if either protocol's mapping was removed; only when both fail is the TCP error
    // returned.
    return tcp.failed() && udp.failed() ? tcp : Error();
  }

  Result<std::string> ExternalIP() override { return client_->GetExternalIPAddress(); }

 private:
  Result<std::string> internalIP() {
    auto url = nat::ParseHttpURL(location_);
    in_addr a{};
    // The router's host in its description URL must be a literal IPv4 address; a hostname or an
    // IPv6 address gives an error here.
    if (!url.ok() || ::inet_pton(AF_INET, url->host.c_str(), &a) != 1)
      return Error::Msg("could not determine router's internal IP");
    auto ip = nat::internalAddressFor(url->host);
    if (!ip.ok()) return Error::Msg("could not determine internal IP");
    return ip;
  }

  std::unique_ptr<nat::upnpNATClient> client_;
  std::string location_;
};

// One search for `type`; the first service of that type in the answers.
std::unique_ptr<Gateway> searchOnce(const std::string& type, std::chrono::milliseconds search_time) {
  // Five seconds beyond the search time are left for fetching device descriptions after the
  // answers arrive.
  const auto deadline = nat::Clock::now() + search_time + std::chrono::seconds(5);
  auto locations = nat::SsdpSearch(type, deadline, nullptr, search_time);
  if (!locations.ok()) return nullptr;
  // Locations whose description cannot be fetched are skipped; the first one with a matching
  // service type is used.
  for (const std::string& loc : *locations) {
    auto dev = nat::FetchDeviceDescription(loc, deadline, nullptr);
    if (!dev.ok()) continue;
    for (const nat::UpnpService& s : dev->services)
      if (s.type == type) return std::make_unique<DirectUpnpGateway>(s, loc);
  }
  return nullptr;
}

}  // namespace

Result<std::unique_ptr<Gateway>> discoverDirectUPnP(const DiscoverOptions& options) {
  // A zero or negative wait still gives RandomIntn a bound of 1.
  const auto below = static_cast<uint64_t>(std::max<int64_t>(options.upnp_wait_below.count(), 1));
  // The random base delay is drawn once and doubled on each attempt. With r = 200 ms the waits are
  // 200, 400 and 800 ms, and the last wait comes even after the final failed attempt.
  const std::chrono::milliseconds r(RandomIntn(below));
  for (int attempt = 0; attempt < options.upnp_attempts; ++attempt) {
    for (const char* type : kServiceTypes)
      if (auto gw = searchOnce(type, options.upnp_search_time)) return gw;
    // A back-off between attempts, not a poll: nothing can end it early.
    std::this_thread::sleep_for(r * (1 << attempt));
  }
  return Error::Msg("no UPnP-enabled gateway found");
}

}  // namespace orvane::portmapper
