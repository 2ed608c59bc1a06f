/*
 * Implements the UPnP IGD NAT. SoapClient sends WAN-connection actions through miniupnpc with
 * SIGPIPE blocked for each call, and upnpNAT builds port mappings on such a client. upnpNAT takes
 * its internal address from internalAddressFor applied to the router's address. Discovery runs
 * SSDP for WANConnectionDevice of a version and fetches each description. It keeps services whose
 * type upnpKindName accepts and whose GetNATRSIPStatus says NAT is enabled, and offers one upnpNAT
 * per such service.
 */
#include "nat/upnp.h"

#include <arpa/inet.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>

#include <cerrno>
#include <csignal>

#include "nat/lan_http.h"
#include "nat/ssdp.h"

namespace orvane::nat {
namespace {

// Blocks SIGPIPE on this thread for one scope: miniupnpc writes to the
// router's socket without MSG_NOSIGNAL, and a router that closes early must
// not end the process. A SIGPIPE raised meanwhile is consumed on the way out.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    // The previous mask is saved in old_ so the destructor restores it exactly.
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~SigpipeBlock() {
    sigset_t pending;
    sigpending(&pending);
    // A pending SIGPIPE is consumed only when this scope did the blocking; if it was blocked
    // before, it stays pending for the caller. sigtimedwait with a zero timeout takes it without
    // waiting and is repeated only when interrupted.
    if (sigismember(&pending, SIGPIPE) == 1 && sigismember(&old_, SIGPIPE) != 1) {
      timespec zero{0, 0};
      while (sigtimedwait(&set_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t set_;
  sigset_t old_;
};

Error UpnpError(const std::string& action, int code) {
  const char* text = strupnperror(code);
  // For example "DeletePortMapping: <code> <text>"; the text part is left out when miniupnpc has
  // none for the code.
  return Error::Msg(action + ": " + std::to_string(code) + (text ? std::string(" ") + text : ""));
}

class SoapClient : public upnpNATClient {
 public:
  explicit SoapClient(UpnpService service) : service_(std::move(service)) {}

  Error AddPortMapping(const std::string& remote_host, int external_port,
                       const std::string& protocol, int internal_port,
                       const std::string& internal_client, bool /*enabled: always sent as 1*/,
                       const std::string& description, uint32_t lease_seconds) override {
    std::string ext = std::to_string(external_port), in = std::to_string(internal_port);
    std::string lease = std::to_string(lease_seconds);
    SigpipeBlock no_sigpipe;
    // An empty remote host is passed as a null pointer rather than an empty string.
    int r = UPNP_AddPortMapping(service_.control_url.c_str(), service_.type.c_str(), ext.c_str(),
                                in.c_str(), internal_client.c_str(), description.c_str(),
                                protocol.c_str(), remote_host.empty() ? nullptr : remote_host.c_str(),
                                lease.c_str());
    return r == UPNPCOMMAND_SUCCESS ? Error() : UpnpError("AddPortMapping", r);
  }

  Error DeletePortMapping(const std::string& remote_host, int external_port,
                          const std::string& protocol) override {
    std::string ext = std::to_string(external_port);
    SigpipeBlock no_sigpipe;
    int r = UPNP_DeletePortMapping(service_.control_url.c_str(), service_.type.c_str(), ext.c_str(),
                                   protocol.c_str(),
                                   remote_host.empty() ? nullptr : remote_host.c_str());
    return r == UPNPCOMMAND_SUCCESS ? Error() : UpnpError("DeletePortMapping", r);
  }

  Result<std::string> GetExternalIPAddress() override {
    // Zeroed so the buffer is a terminated string before miniupnpc writes into it.
    char ip[64] = {0};
    SigpipeBlock no_sigpipe;
    int r = UPNP_GetExternalIPAddress(service_.control_url.c_str(), service_.type.c_str(), ip);
    if (r != UPNPCOMMAND_SUCCESS) return UpnpError("GetExternalIPAddress", r);
    return std::string(ip);
  }

 private:
  UpnpService service_;
};

// Returns "" for anything but lower-case "tcp" and "udp"; callers treat "" as unsupported.
std::string UpperProtocol(const std::string& protocol) {
  if (protocol == "tcp") return "TCP";
  if (protocol == "udp") return "UDP";
  return "";
}

constexpr const char* kIP1 = "urn:schemas-upnp-org:service:WANIPConnection:1";
constexpr const char* kIP2 = "urn:schemas-upnp-org:service:WANIPConnection:2";
constexpr const char* kPPP1 = "urn:schemas-upnp-org:service:WANPPPConnection:1";

}  // namespace

std::unique_ptr<upnpNATClient> NewConnectionClient(const UpnpService& service) {
  return std::make_unique<SoapClient>(service);
}

// IGD v1 accepts the IP1 and PPP1 services, and v2 also accepts IP2. Any other version or type
// gives "", which offerIGD skips.
std::string upnpKindName(int version, const std::string& t) {
  if (version == 1) {
    if (t == kIP1) return "UPNP (IG1-IP1)";
    if (t == kPPP1) return "UPNP (IG1-PPP1)";
  } else if (version == 2) {
    if (t == kIP1) return "UPNP (IG2-IP1)";
    if (t == kIP2) return "UPNP (IG2-IP2)";
    if (t == kPPP1) return "UPNP (IG2-PPP1)";
  }
  return "";
}

Result<std::string> hostAddressOf(const std::string& url) {
  auto u = ParseHttpURL(url);
  if (!u.ok()) return u.error();
  in_addr a{};
  if (::inet_pton(AF_INET, u->host.c_str(), &a) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    if (::getaddrinfo(u->host.c_str(), nullptr, &hints, &res) != 0 || !res)
      return Error::Msg("lookup " + u->host + ": no IPv4 address");
    a = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    ::freeaddrinfo(res);
  }
  char text[INET_ADDRSTRLEN];
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return std::string(text);
}

upnpNAT::upnpNAT(std::unique_ptr<upnpNATClient> c, std::string typ, RootDevice root_device)
    : c_(std::move(c)), typ_(std::move(typ)), root_device_(std::move(root_device)) {}

Result<MappedPorts> upnpNAT::AddPortMapping(const std::string& protocol, int external_port,
                                            int internal_port, const std::string& description,
                                            std::chrono::seconds lease) {
  std::string proto = UpperProtocol(protocol);
  if (proto.empty()) return Error::Msg("unsupported protocol: " + protocol);
  // The internal address is worked out again on every call from the router's current address.
  auto internal = GetInternalAddress();
  if (!internal.ok()) return internal.error();
  // The router reports no granted port, so the requested pair is returned as the mapping. An empty
  // remote host and enabled true are sent.
  auto request = [&](int ext, int in) -> Result<MappedPorts> {
    Error e = c_->AddPortMapping("", ext, proto, in, *internal, true, description,
                                 static_cast<uint32_t>(lease.count()));
    if (e.failed()) return e;
    return MappedPorts{ext, in};
  };
  return ports_.Add(external_port, internal_port, request);
}

Error upnpNAT::DeletePortMapping(const std::string& protocol, int external_port) {
  std::string proto = UpperProtocol(protocol);
  // Checked before Forget, so an unsupported protocol leaves ports_ unchanged. A router failure
  // after Forget still leaves the port forgotten.
  if (proto.empty()) return Error::Msg("unsupported protocol: " + protocol);
  ports_.Forget(external_port);
  return c_->DeletePortMapping("", external_port, proto);
}

// base_url is URLBase, or the description's location when there was none.
Result<std::string> upnpNAT::GetDeviceAddress() { return hostAddressOf(root_device_.base_url); }

Result<std::string> upnpNAT::GetExternalAddress() {
  auto text = c_->GetExternalIPAddress();
  if (!text.ok()) return text.error();
  // Sized for an IPv6 address so either family fits. The router's text is returned only when it
  // parses as IPv4 or IPv6.
  unsigned char buf[sizeof(in6_addr)];
  if (::inet_pton(AF_INET, text->c_str(), buf) != 1 && ::inet_pton(AF_INET6, text->c_str(), buf) != 1)
    return errNoExternalAddress;
  return *text;
}

Result<std::string> upnpNAT::GetInternalAddress() {
  auto device = GetDeviceAddress();
  if (!device.ok()) return device.error();
  return internalAddressFor(*device);
}

void offerIGD(int version, const std::string& location, Clock::time_point deadline,
              const Cancel* cancel, const OfferNAT& offer) {
  // A description that cannot be fetched or parsed offers nothing. One device may offer several
  // NATs, one per accepted service, each with its own copy of the description.
  auto dev = FetchDeviceDescription(location, deadline, cancel);
  if (!dev.ok()) return;
  for (const UpnpService& s : dev->services) {
    std::string kind = upnpKindName(version, s.type);
    if (kind.empty()) continue;
    auto enabled = SoapGetValue(s, "GetNATRSIPStatus", "NewNATEnabled", deadline, cancel);
    // A failing status query, or a value other than "1" or "true", skips the service.
    if (!enabled.ok() || (*enabled != "1" && *enabled != "true")) continue;
    offer(std::make_unique<upnpNAT>(NewConnectionClient(s), kind, *dev));
  }
}

void discoverUPnP_IGD(int version, Clock::time_point deadline, const Cancel* cancel,
                      const OfferNAT& offer) {
  const std::string target =
      "urn:schemas-upnp-org:device:WANConnectionDevice:" + std::to_string(version);
  auto locations = SsdpSearch(target, deadline, cancel);
  if (!locations.ok()) return;
  for (const std::string& loc : *locations) {
    // Cancellation is checked between locations; offerIGD also gets cancel for its own requests.
    if (cancel && cancel->fired()) return;
    offerIGD(version, loc, deadline, cancel, offer);
  }
}

}  // namespace orvane::nat
