// The launcher's access to the real port reachability parts: the port
// mapper behind the gates' NatPorts interface, and the GatingDeps that
// discover it and run remote port checks with the port-check settings.
//
// PortMapperPorts is thread-safe (the mapper has its own locks); the deps'
// functions may be called from any thread.
#pragma once

#include <memory>

#include "launcher/gating.h"
#include "portchecker/portchecker.h"
#include "portmapper/portmapper.h"

namespace orvane::launcher {

// The built-in address of the port-check server's check endpoint.
inline constexpr const char* kDefaultPortCheckURL = "https://portcheck.orvane.dev/check";

// The port-check settings passed to every remote check: the built-in server
// address and a time-out of zero (the checker's own default).
extern const portchecker::Config portCheckerConfig;

// NatPorts over a PortMapper.
class PortMapperPorts : public NatPorts {
 public:
  explicit PortMapperPorts(std::unique_ptr<portmapper::PortMapper> mapper);

  Error Add(uint16_t port, const std::string& description) override;
  Error Delete(uint16_t port) override;
  Error DeleteAll() override;
  bool IsPortMapped(uint16_t port) override;
  std::string Type() override;

 private:
  std::unique_ptr<portmapper::PortMapper> mapper_;
};

// `discover` runs PortMapper::Discover (with `options`); `check_port` runs
// CheckPort with `config`.
GatingDeps DefaultGatingDeps(const portchecker::Config& config,
                             const portmapper::DiscoverOptions& options = {});

}  // namespace orvane::launcher
