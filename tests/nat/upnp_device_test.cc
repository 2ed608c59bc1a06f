// The UPnP side against a stand-in device on 127.0.0.1 (an HTTP server with
// a description and SOAP answers): services found in nested devices, the
// five kind names, NAT disabled, the SOAP requests a mapping sends, and
// descriptions that are garbage, refused or never come.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "nat/lan_http.h"
#include "nat/upnp.h"
#include "nat/upnp_device.h"

namespace orvane::nat {
namespace {

using std::chrono::milliseconds;

// The root InternetGatewayDevice:2 has one service of its own and three in a device two levels
// down, so parsing must walk nested deviceLists; the PPP control URL is relative with no leading
// slash.
constexpr const char* kDescription = R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
 <device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:2</deviceType>
  <serviceList><service><serviceType>urn:schemas-upnp-org:service:Layer3Forwarding:1</serviceType>
   <controlURL>/ctl/L3F</controlURL></service></serviceList>
  <deviceList><device><deviceType>urn:schemas-upnp-org:device:WANDevice:2</deviceType>
   <deviceList><device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:2</deviceType>
    <serviceList>
     <service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:2</serviceType><controlURL>/ctl/IP2</controlURL></service>
     <service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType><controlURL>/ctl/IP1</controlURL></service>
     <service><serviceType>urn:schemas-upnp-org:service:WANPPPConnection:1</serviceType><controlURL>ctl/PPP</controlURL></service>
    </serviceList></device></deviceList>
  </device></deviceList>
 </device>
</root>)";

// A device whose description and SOAP answers a test controls.
class StandInDevice {
 public:
  StandInDevice() {
    server_.Get("/desc/root.xml", [this](const httplib::Request&, httplib::Response& r) {
      // When stall_ is set, the GET blocks on stalled_ until the destructor sets it, so the client
      // sees a description that never arrives.
      if (stall_) stalled_.wait(false);
      r.set_content(description_, "text/xml");
    });
    // Absolute control URLs resolve to /ctl/... and relative ones to /desc/ctl/..., so both
    // prefixes are served.
    server_.Post(R"(/desc/ctl/.*|/ctl/.*)", [this](const httplib::Request& q, httplib::Response& r) {
      std::lock_guard<std::mutex> l(mu_);
      // Each SOAP request is kept as "path action body" so tests can search it for the parts they
      // expect.
      requests_.push_back(q.path + " " + q.get_header_value("SOAPAction") + " " + q.body);
      // A body naming GetNATRSIPStatus gets that answer; every other action gets an empty
      // AddPortMapping response.
      std::string action = std::regex_search(q.body, std::regex("GetNATRSIPStatus")) ? "GetNATRSIPStatus"
                                                                                     : "AddPortMapping";
      // NewNATEnabled is 0 only for the control paths listed in nat_disabled_.
      std::string value = action == "GetNATRSIPStatus"
                              ? "<NewRSIPAvailable>0</NewRSIPAvailable><NewNATEnabled>" +
                                    std::string(nat_disabled_.contains(q.path) ? "0" : "1") + "</NewNATEnabled>"
                              : "";
      r.set_content("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                    "<s:Body><u:" + action + "Response xmlns:u=\"x\">" + value + "</u:" + action +
                        "Response></s:Body></s:Envelope>",
                    "text/xml");
    });
    // bind_to_any_port picks a free loopback port, which location() reports to the code under
    // test.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(milliseconds(1));
  }
  ~StandInDevice() {
    // The stalled GET is released before stop(), so its handler can return and stop and join do
    // not wait on it forever.
    stall_ = false;
    stalled_ = true;
    stalled_.notify_all();
    server_.stop();
    thread_.join();
  }
  std::string location() const { return "http://127.0.0.1:" + std::to_string(port_) + "/desc/root.xml"; }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> l(mu_);
    return requests_;
  }

  // The server thread reads these fields, so tests set description_ and nat_disabled_ before the
  // first request; stall_ is atomic because it is read while the server runs.
  std::string description_ = kDescription;
  std::set<std::string> nat_disabled_;
  std::atomic<bool> stall_{false};

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stalled_{false};
  std::mutex mu_;
  std::vector<std::string> requests_;
};

std::vector<std::unique_ptr<NAT>> Offered(int version, const std::string& location,
                                          milliseconds window = milliseconds(3000),
                                          const Cancel* cancel = nullptr) {
  std::vector<std::unique_ptr<NAT>> out;
  std::mutex mu;
  // The sink may be called from other threads, so out is guarded, and it is read only after
  // offerIGD returns.
  offerIGD(version, location, Clock::now() + window, cancel, [&](std::unique_ptr<NAT> n) {
    std::lock_guard<std::mutex> l(mu);
    out.push_back(std::move(n));
  });
  return out;
}

std::vector<std::string> Kinds(const std::vector<std::unique_ptr<NAT>>& nats) {
  std::vector<std::string> k;
  for (auto& n : nats) k.push_back(n->Type());
  return k;
}

TEST(UpnpDevice, NestedServicesWithAbsoluteControlURLs) {
  auto dev = ParseDeviceDescription(kDescription, "http://10.0.0.1:5000/desc/root.xml");
  ASSERT_TRUE(dev.ok()) << dev.error().message();
  // Four services in document order: Layer3Forwarding, then the three nested ones.
  ASSERT_EQ(dev->services.size(), 4u);
  EXPECT_EQ(dev->services[0].control_url, "http://10.0.0.1:5000/ctl/L3F");
  EXPECT_EQ(dev->services[1].type, "urn:schemas-upnp-org:service:WANIPConnection:2");
  // "ctl/PPP" resolves against the directory of /desc/root.xml and gives /desc/ctl/PPP.
  EXPECT_EQ(dev->services[3].control_url, "http://10.0.0.1:5000/desc/ctl/PPP");
}

// A leading slash replaces the base path, a relative reference replaces the last path segment, a
// base with no path gains a slash, and an absolute reference replaces the base entirely.
TEST(UpnpDevice, ResolvesReferencesAgainstTheBase) {
  const struct {
    const char* base;
    const char* ref;
    const char* want;
  } cases[] = {
      {"http://1.2.3.4:5000/rootDesc.xml", "/ctl/IPConn", "http://1.2.3.4:5000/ctl/IPConn"},
      {"http://1.2.3.4:5000/a/b.xml", "ctl", "http://1.2.3.4:5000/a/ctl"},
      {"http://1.2.3.4:5000", "ctl", "http://1.2.3.4:5000/ctl"},
      {"http://1.2.3.4/x", "http://5.6.7.8:1/c", "http://5.6.7.8:1/c"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveURL(c.base, c.ref), c.want) << c.base << " + " << c.ref;
}

TEST(UpnpDevice, RefusesDocumentsThatAreNotDescriptions) {
  // The last input declares an entity in a DOCTYPE and must be refused even though its root
  // element is named root.
  for (const char* xml : {"garbage", "<html/>", "<!DOCTYPE root [<!ENTITY x \"y\">]><root/>"})
    EXPECT_FALSE(ParseDeviceDescription(xml, "http://1.2.3.4/").ok()) << xml;
}

// Kinds follow the order of the services in the description; the version 1 search leaves out
// WANIPConnection:2, and any service whose GetNATRSIPStatus reports NAT disabled is left out.
TEST(UpnpDevice, OffersEveryNatEnabledServiceByKind) {
  const struct {
    int version;
    std::set<std::string> disabled;
    std::vector<std::string> kinds;
  } cases[] = {
      {2, {}, {"UPNP (IG2-IP2)", "UPNP (IG2-IP1)", "UPNP (IG2-PPP1)"}},
      {1, {}, {"UPNP (IG1-IP1)", "UPNP (IG1-PPP1)"}},
      {2, {"/ctl/IP2", "/desc/ctl/PPP"}, {"UPNP (IG2-IP1)"}},
      {1, {"/ctl/IP1"}, {"UPNP (IG1-PPP1)"}},
  };
  for (const auto& c : cases) {
    StandInDevice device;
    device.nat_disabled_ = c.disabled;
    EXPECT_EQ(Kinds(Offered(c.version, device.location())), c.kinds) << c.version;
  }
}

TEST(UpnpDevice, MappingSendsTheRequestTheRouterExpects) {
  StandInDevice device;
  auto nats = Offered(2, device.location());
  ASSERT_EQ(Kinds(nats), (std::vector<std::string>{"UPNP (IG2-IP2)", "UPNP (IG2-IP1)", "UPNP (IG2-PPP1)"}));
  EXPECT_EQ(*nats[0]->GetDeviceAddress(), "127.0.0.1");
  EXPECT_EQ(*nats[0]->GetInternalAddress(), "127.0.0.1");
  // nats[0] is the WANIPConnection:2 service, so the request must go to /ctl/IP2; lease 0 must be
  // sent as 0.
  auto r = nats[0]->AddPortMapping("udp", 45000, 45001, "svc", std::chrono::seconds(0));
  ASSERT_TRUE(r.ok()) << r.error().message();
  std::string sent = device.requests().back();
  // The protocol must be sent in upper case, the remote host left empty and the mapping enabled.
  for (const char* part : {"/ctl/IP2 ", "#AddPortMapping", "<NewRemoteHost></NewRemoteHost>",
                           "<NewExternalPort>45000</NewExternalPort>", "<NewProtocol>UDP</NewProtocol>",
                           "<NewInternalPort>45001</NewInternalPort>", "<NewInternalClient>127.0.0.1</NewInternalClient>",
                           "<NewEnabled>1</NewEnabled>", "<NewPortMappingDescription>svc</NewPortMappingDescription>",
                           "<NewLeaseDuration>0</NewLeaseDuration>"})
    EXPECT_NE(sent.find(part), std::string::npos) << part << " in " << sent;
  // A protocol other than tcp or udp must be refused.
  EXPECT_FALSE(nats[0]->AddPortMapping("sctp", 1, 1, "", std::chrono::seconds(0)).ok());
}

TEST(UpnpDevice, GarbageOrSilenceOffersNothingWithinTheWindow) {
  StandInDevice garbage;
  // A device that answers with bytes that are not XML must yield no offer.
  garbage.description_ = "\x01\x02 not xml";
  EXPECT_TRUE(Offered(2, garbage.location()).empty());

  StandInDevice silent;
  silent.stall_ = true;
  auto start = Clock::now();
  EXPECT_TRUE(Offered(2, silent.location(), milliseconds(300)).empty());
  EXPECT_LT(Clock::now() - start, milliseconds(2000));  // bounded by the window, not the device

  Cancel cancel;
  // The canceller fires almost at once, so this call can end well before its 60-second window only
  // because of the Cancel.
  std::thread canceller([&] { cancel.Fire(); });
  EXPECT_TRUE(Offered(2, silent.location(), milliseconds(60000), &cancel).empty());
  canceller.join();
}

}  // namespace
}  // namespace orvane::nat
