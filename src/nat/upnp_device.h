// UPnP device descriptions: fetching one from the router and listing every
// service in it, nested devices included, with absolute control URLs.
// Thread-safe (no shared state).
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "nat/cancel.h"

namespace orvane::nat {

struct UpnpService {
  std::string type;         // "urn:schemas-upnp-org:service:WANIPConnection:1"
  std::string control_url;  // absolute
};

// A root device description.
struct RootDevice {
  std::string location;  // where the description was read
  std::string base_url;  // URLBase, or the location when there is none
  std::vector<UpnpService> services;  // in document order, nested ones included
};

// Parses a description read from `location`. Documents with a DOCTYPE are
// refused.
Result<RootDevice> ParseDeviceDescription(const std::string& xml, const std::string& location);

// Fetches and parses the description at `location`.
Result<RootDevice> FetchDeviceDescription(const std::string& location, Clock::time_point deadline,
                                          const Cancel* cancel);

// Calls `action` without arguments on a service and returns the text of the
// response element `name`, e.g. GetNATRSIPStatus -> NewNATEnabled.
Result<std::string> SoapGetValue(const UpnpService& service, const std::string& action,
                                 const std::string& name, Clock::time_point deadline,
                                 const Cancel* cancel);

}  // namespace orvane::nat
