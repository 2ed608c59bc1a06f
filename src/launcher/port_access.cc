/*
 * Connects the gates' NatPorts interface to the port mapper and builds the GatingDeps that find a
 * mapper and run remote port checks. Each GatingDeps function captures its settings by value, so
 * the arguments passed in need not outlive the returned deps.
 */
#include "launcher/port_access.h"

namespace orvane::launcher {

const portchecker::Config portCheckerConfig{kDefaultPortCheckURL, std::chrono::nanoseconds(0)};

// The mapper must be non-null, since every method forwards to it without a check.
PortMapperPorts::PortMapperPorts(std::unique_ptr<portmapper::PortMapper> mapper)
    : mapper_(std::move(mapper)) {}

Error PortMapperPorts::Add(uint16_t port, const std::string& description) {
  return mapper_->Add(port, description);
}

Error PortMapperPorts::Delete(uint16_t port) { return mapper_->Delete(port); }

Error PortMapperPorts::DeleteAll() { return mapper_->DeleteAll(); }

bool PortMapperPorts::IsPortMapped(uint16_t port) { return mapper_->IsPortMapped(port); }

std::string PortMapperPorts::Type() { return mapper_->Type(); }

GatingDeps DefaultGatingDeps(const portchecker::Config& config,
                             const portmapper::DiscoverOptions& options) {
  GatingDeps deps;
  // Each call runs a new discovery, so no mapper is cached between calls.
  deps.discover = [options]() -> Result<std::shared_ptr<NatPorts>> {
    auto mapper = portmapper::PortMapper::Discover(options);
    if (!mapper.ok()) return mapper.error();
    return std::shared_ptr<NatPorts>(std::make_shared<PortMapperPorts>(std::move(*mapper)));
  };
  deps.check_port = [config](const std::string& protocol, uint16_t port) {
    portchecker::CheckPortResult r = portchecker::CheckPort(protocol, port, {config});
    // The checker's result is copied field by field into the gates' own type, so gating does not
    // depend on the checker's types.
    return PortCheckResult{r.ok, r.reason, r.error};
  };
  return deps;
}

}  // namespace orvane::launcher
