/*
 * Holds the NAT error values and the helpers both router implementations share. These are random
 * port choice, finding this host's address on the router's subnet, and PortTable, which applies
 * the mapping rules around each router request and records what the router granted.
 */
#include "nat/nat.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cerrno>

#include "base/random.h"

namespace orvane::nat {

const Error errNoNATFound = Error::Msg("no NAT found");
const Error errNoAvailableExternalPort = Error::Msg("failed to find available external port");
const Error errExternalPortInUse = Error::Msg("external port is mapped to another internal port");
const Error errNoExternalAddress = Error::Msg("no external address");
const Error errNoInternalAddress = Error::Msg("no internal address");

namespace {

// The most random draws made when looking for an external port the table does not hold yet.
constexpr int kRandomDraws = 100;

struct IfAddrs {
  ifaddrs* list = nullptr;
  ~IfAddrs() {
    if (list) ::freeifaddrs(list);
  }
};

}  // namespace

int randomPort() { return 10000 + static_cast<int>(RandomIntn(55535)); }

Result<std::string> internalAddressFor(const std::string& device) {
  in_addr dev{};
  if (::inet_pton(AF_INET, device.c_str(), &dev) != 1)
    return Error::Msg("invalid device address: " + device);
  IfAddrs ifs;
  if (::getifaddrs(&ifs.list) != 0) return Error::Errno("list network interfaces", errno);
  for (ifaddrs* i = ifs.list; i; i = i->ifa_next) {
    if (!i->ifa_addr || !i->ifa_netmask || i->ifa_addr->sa_family != AF_INET) continue;
    in_addr a = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr;
    in_addr m = reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr;
    if ((a.s_addr & m.s_addr) != (dev.s_addr & m.s_addr)) continue;
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return std::string(text);
  }
  return errNoInternalAddress;
}

Result<MappedPorts> PortTable::Add(int external_port, int internal_port, const Request& request) {
  if (external_port == 0) {
    for (int i = 0; i < kRandomDraws && external_port == 0; ++i) {
      int p = randomPort();
      if (!ports_.contains(p)) external_port = p;
    }
    if (external_port == 0) return errNoAvailableExternalPort;
  }
  if (auto it = ports_.find(external_port); it != ports_.end()) {
    // For a recorded port, an internal port of 0 takes the recorded one, and any other internal
    // port that differs is refused.
    if (internal_port == 0) internal_port = it->second;
    if (internal_port != it->second) return errExternalPortInUse;
    return request(external_port, internal_port);  // renewal
  }
  // A new mapping with internal port 0 tries up to three random internal ports; an explicit port
  // gets one attempt. The table records the internal port the router reports back.
  const int attempts = internal_port == 0 ? 3 : 1;
  Result<MappedPorts> last = Error::Msg("no mapping attempt made");
  for (int i = 0; i < attempts; ++i) {
    last = request(external_port, internal_port != 0 ? internal_port : randomPort());
    if (last.ok()) {
      ports_[external_port] = last->second;
      return last;
    }
  }
  return last;
}

}  // namespace orvane::nat
