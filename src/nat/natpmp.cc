/*
 * Drives a NAT-PMP router through libnatpmp: NatpmpClient owns one libnatpmp handle bound to the
 * gateway and runs each request as send-then-wait, and natpmpNAT turns mapping and address calls
 * into such requests, each bounded by request_time_. AddPortMapping records in live_ the internal
 * port the router answered for each (protocol, requested external port), and DeletePortMapping
 * needs that record to send its lifetime-0 request. discoverNATPMP finds the default gateway and
 * probes it with a public-address request under the caller's deadline and cancel. It hands the
 * opened client to a new natpmpNAT only when the router answers.
 */
#include "nat/natpmp.h"

#include <arpa/inet.h>
#include <natpmp.h>
#include <poll.h>

#include <algorithm>

// Exported by libnatpmp but not declared in its header.
extern "C" int getdefaultgateway(in_addr_t* addr);
extern "C" const char* strnatpmperr(int t);

namespace orvane::nat {

// A libnatpmp client bound to one gateway; closed on destruction.
class NatpmpClient {
 public:
  // Accepts only dotted IPv4 text, no host names; the nonzero second argument makes libnatpmp use
  // this gateway instead of detecting one. open_ is set only after initnatpmp succeeds, so the
  // destructor never closes a handle that was never opened.
  static Result<std::unique_ptr<NatpmpClient>> Open(const std::string& gateway) {
    in_addr a{};
    if (::inet_pton(AF_INET, gateway.c_str(), &a) != 1)
      return Error::Msg("invalid gateway address: " + gateway);
    auto c = std::unique_ptr<NatpmpClient>(new NatpmpClient);
    int r = initnatpmp(&c->n_, 1, a.s_addr);
    if (r < 0) return Error::Msg(std::string("natpmp: ") + strnatpmperr(r));
    c->open_ = true;
    return c;
  }
  ~NatpmpClient() {
    if (open_) closenatpmp(&n_);
  }

  // Sends with `send` and waits for the answer until `deadline`.
  Result<natpmpresp_t> Request(const std::function<int(natpmp_t*)>& send, Clock::time_point deadline,
                               const Cancel* cancel) {
    int r = send(&n_);
    if (r < 0) return Error::Msg(std::string("natpmp: ") + strnatpmperr(r));
    natpmpresp_t resp{};
    // libnatpmp keeps its own resend schedule. Each pass waits for the socket only until the next
    // resend time or the caller's deadline, whichever comes first. readnatpmpresponseorretry then
    // either reads the answer or resends and reports NATPMP_TRYAGAIN, which loops.
    for (;;) {
      timeval tv{};
      getnatpmprequesttimeout(&n_, &tv);
      auto retry = Clock::now() + std::chrono::seconds(tv.tv_sec) + std::chrono::microseconds(tv.tv_usec);
      WaitResult w = WaitFd(n_.s, POLLIN, std::min(retry, deadline), cancel);
      if (w == WaitResult::kCancelled) return Error::Msg("natpmp: cancelled");
      if (w == WaitResult::kError) return Error::Msg("natpmp: poll failed");
      // A timeout before the deadline is only a resend point, so it falls through to
      // readnatpmpresponseorretry; it is an error only once the deadline itself has passed.
      if (w == WaitResult::kTimeout && Clock::now() >= deadline) return Error::Msg("natpmp: i/o timeout");
      r = readnatpmpresponseorretry(&n_, &resp);
      if (r == NATPMP_TRYAGAIN) continue;
      if (r < 0) return Error::Msg(std::string("natpmp: ") + strnatpmperr(r));
      return resp;
    }
  }

 private:
  NatpmpClient() = default;
  natpmp_t n_{};
  bool open_ = false;
};

natpmpNAT::natpmpNAT(std::unique_ptr<NatpmpClient> c, std::string gateway,
                     std::chrono::milliseconds request_time)
    : c_(std::move(c)), gateway_(std::move(gateway)), request_time_(request_time) {}

// Defined here rather than in the header because NatpmpClient is incomplete there, and destroying
// the unique_ptr needs the complete type.
natpmpNAT::~natpmpNAT() = default;

Result<MappedPorts> natpmpNAT::AddPortMapping(const std::string& protocol, int external_port,
                                              int internal_port, const std::string& /*description*/,
                                              std::chrono::seconds lease) {
  // Only lower-case "tcp" and "udp" are accepted.
  int proto;
  if (protocol == "tcp") proto = NATPMP_PROTOCOL_TCP;
  else if (protocol == "udp") proto = NATPMP_PROTOCOL_UDP;
  else return Error::Msg("unsupported protocol: " + protocol);
  // Called with the external and internal port to ask for. The router may grant another public
  // port, so the result carries mappedpublicport. live_ is keyed by the requested ext, so
  // DeletePortMapping finds the record under the number the caller used.
  auto request = [&](int ext, int in) -> Result<MappedPorts> {
    auto resp = c_->Request(
        [&](natpmp_t* n) {
          // The private port comes before the public port; the lease in seconds is narrowed to 32
          // bits.
          return sendnewportmappingrequest(n, proto, static_cast<uint16_t>(in),
                                           static_cast<uint16_t>(ext),
                                           static_cast<uint32_t>(lease.count()));
        },
        Clock::now() + request_time_, nullptr);
    if (!resp.ok()) return resp.error();
    MappedPorts got{resp->pnu.newportmapping.mappedpublicport, resp->pnu.newportmapping.privateport};
    live_[{protocol, ext}] = got.second;
    return got;
  };
  return ports_.Add(external_port, internal_port, request);
}

Error natpmpNAT::DeletePortMapping(const std::string& protocol, int external_port) {
  // Forgotten first, so the port leaves ports_ even when the router request below fails. With no
  // live_ record nothing is sent and success is returned.
  ports_.Forget(external_port);
  auto it = live_.find({protocol, external_port});
  if (it == live_.end()) return Error();
  // Any protocol other than "udp" is sent as TCP here.
  const int proto = protocol == "udp" ? NATPMP_PROTOCOL_UDP : NATPMP_PROTOCOL_TCP;
  const auto internal = static_cast<uint16_t>(it->second);
  // Public port 0 with lifetime 0 asks the router to remove the mapping for this internal port.
  auto resp = c_->Request(
      [&](natpmp_t* n) { return sendnewportmappingrequest(n, proto, internal, 0, 0); },
      Clock::now() + request_time_, nullptr);
  if (!resp.ok()) return resp.error();
  // Erased only after the router answered, so a failed delete can be retried.
  live_.erase(it);
  return Error();
}

// The router's public IPv4 address from the publicaddress part of the answer, as dotted text.
Result<std::string> natpmpNAT::GetExternalAddress() {
  auto resp = c_->Request(sendpublicaddressrequest, Clock::now() + request_time_, nullptr);
  if (!resp.ok()) return resp.error();
  char text[INET_ADDRSTRLEN];
  ::inet_ntop(AF_INET, &resp->pnu.publicaddress.addr, text, sizeof text);
  return std::string(text);
}

Result<std::string> defaultGateway() {
  in_addr a{};
  // getdefaultgateway returns 0 on success and fills the address in network byte order.
  if (getdefaultgateway(&a.s_addr) != 0) return Error::Msg("no default gateway");
  char text[INET_ADDRSTRLEN];
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return std::string(text);
}

// Every failure ends discovery silently and offers nothing. The offered natpmpNAT gets the default
// four-second request_time.
void discoverNATPMP(Clock::time_point deadline, const Cancel* cancel, const OfferNAT& offer) {
  auto gw = defaultGateway();
  if (!gw.ok()) return;
  auto c = NatpmpClient::Open(*gw);
  if (!c.ok()) return;
  auto resp = (*c)->Request(sendpublicaddressrequest, deadline, cancel);
  if (!resp.ok()) return;
  offer(std::make_unique<natpmpNAT>(std::move(*c), *gw));
}

}  // namespace orvane::nat
