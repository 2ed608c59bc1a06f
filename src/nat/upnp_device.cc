/*
 * Reads UPnP device descriptions with pugixml. ParseDeviceDescription checks the root element,
 * takes URLBase or the location as base, and walks device and nested deviceList elements to
 * collect every service with its control URL resolved against that base. Elements are matched by
 * local name, so namespace prefixes are ignored. SoapGetValue posts an action without arguments to
 * a service's control URL and reads one element of the reply. Both XML paths go through Parse,
 * which refuses documents with a DOCTYPE.
 */
#include "nat/upnp_device.h"

#include <pugixml.hpp>

#include <cstring>

#include "nat/lan_http.h"

namespace orvane::nat {
namespace {

// The element's name without its namespace prefix.
const char* LocalName(const pugi::xml_node& n) {
  const char* name = n.name();
  // The last colon counts; for example "s:Body" gives "Body", and "Body" stays "Body".
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

// Returns the first child with that local name, or a null node. A null node has no children and
// empty text, so chained lookups on a missing element yield empty results instead of failing.
pugi::xml_node Child(const pugi::xml_node& n, const char* name) {
  for (pugi::xml_node c : n.children())
    if (std::strcmp(LocalName(c), name) == 0) return c;
  return {};
}

std::string Text(const pugi::xml_node& n, const char* name) {
  // Blanks, tabs and line breaks are trimmed from both ends; a missing element gives "".
  std::string s = Child(n, name).child_value();
  s.erase(0, s.find_first_not_of(" \t\r\n"));
  s.erase(s.find_last_not_of(" \t\r\n") + 1);
  return s;
}

void CollectServices(const pugi::xml_node& device, const std::string& base,
                     std::vector<UpnpService>* out) {
  // Services are collected depth first in document order, with a device's own services before
  // those of its nested devices. A service with no controlURL keeps an empty control_url rather
  // than the base.
  for (pugi::xml_node s : Child(device, "serviceList").children()) {
    if (std::strcmp(LocalName(s), "service") != 0) continue;
    std::string ctl = Text(s, "controlURL");
    out->push_back({Text(s, "serviceType"), ctl.empty() ? "" : ResolveURL(base, ctl)});
  }
  for (pugi::xml_node d : Child(device, "deviceList").children())
    if (std::strcmp(LocalName(d), "device") == 0) CollectServices(d, base, out);
}

Result<pugi::xml_document*> Parse(pugi::xml_document* doc, const std::string& xml) {
  pugi::xml_parse_result r =
      doc->load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_doctype);
  if (!r) return Error::Msg(std::string("parse XML: ") + r.description());
  for (pugi::xml_node n : doc->children())
    if (n.type() == pugi::node_doctype) return Error::Msg("parse XML: DOCTYPE refused");
  return doc;
}

}  // namespace

Result<RootDevice> ParseDeviceDescription(const std::string& xml, const std::string& location) {
  pugi::xml_document doc;
  if (auto p = Parse(&doc, xml); !p.ok()) return p.error();
  pugi::xml_node root = doc.document_element();
  // The document element must be named root, under any prefix.
  if (std::strcmp(LocalName(root), "root") != 0) return Error::Msg("not a UPnP device description");
  RootDevice dev;
  dev.location = location;
  dev.base_url = Text(root, "URLBase");
  if (dev.base_url.empty()) dev.base_url = location;
  // Child gives a null node when there is no device element, which leaves services empty.
  CollectServices(Child(root, "device"), dev.base_url, &dev.services);
  return dev;
}

Result<RootDevice> FetchDeviceDescription(const std::string& location, Clock::time_point deadline,
                                          const Cancel* cancel) {
  auto url = ParseHttpURL(location);
  if (!url.ok()) return url.error();
  // A plain GET with no extra headers or body. Transport errors are wrapped with the location, and
  // any status other than 200 is an error.
  auto resp = LanHttp(*url, "GET", {}, "", deadline, cancel);
  if (!resp.ok()) return resp.error().Wrap("get " + location);
  if (resp->status != 200)
    return Error::Msg("get " + location + ": status " + std::to_string(resp->status));
  return ParseDeviceDescription(resp->body, location);
}

Result<std::string> SoapGetValue(const UpnpService& service, const std::string& action,
                                 const std::string& name, Clock::time_point deadline,
                                 const Cancel* cancel) {
  auto url = ParseHttpURL(service.control_url);
  if (!url.ok()) return url.error();
  // The action element lives in the service type's namespace. For example, GetNATRSIPStatus on
  // WANIPConnection:1 sends <u:GetNATRSIPStatus
  // xmlns:u="urn:schemas-upnp-org:service:WANIPConnection:1">.
  std::string body =
      "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" + action +
      " xmlns:u=\"" + service.type + "\"></u:" + action + "></s:Body></s:Envelope>\r\n";
  auto resp = LanHttp(*url, "POST",
                      {"Content-Type: text/xml; charset=\"utf-8\"",
                       "SOAPAction: \"" + service.type + "#" + action + "\""},
                      body, deadline, cancel);
  if (!resp.ok()) return resp.error().Wrap(action);
  if (resp->status != 200) return Error::Msg(action + ": status " + std::to_string(resp->status));
  pugi::xml_document doc;
  if (auto p = Parse(&doc, resp->body); !p.ok()) return p.error().Wrap(action);
  // The reply is taken as Body's first child and the value as its child named `name`. A missing
  // Body or reply makes value null and gives the "no ... in the response" error.
  pugi::xml_node body_node = Child(doc.document_element(), "Body");
  pugi::xml_node reply = body_node.first_child();
  pugi::xml_node value = Child(reply, name.c_str());
  if (!value) return Error::Msg(action + ": no " + name + " in the response");
  // The text is returned untrimmed.
  return std::string(value.child_value());
}

}  // namespace orvane::nat
