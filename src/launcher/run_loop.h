// The run loop: once per pass fetch the manifest, gate, map, install or
// upgrade each service, uninstall the services that left the manifest,
// write the supervisor text and hand it over when it or a service changed,
// then sleep 45 to 75 minutes (60 seconds after a failed fetch).
//
// Every outside effect goes through RunLoopDeps, so tests drive passes with
// fakes; DefaultRunLoopDeps wires the real modules. One thread only.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "launcher/manifest.h"

namespace orvane::launcher {

struct RunLoopDeps {
  std::function<Result<GetServicesResponse>()> get_services;
  // (install allowed, upgrade allowed)
  std::function<std::pair<bool, bool>(const Service&)> check_rollout;
  std::function<bool(const Service&)> check_requirement;
  std::function<Error(const Service&)> add_port_mapping;
  std::function<Error(const Service&, const std::string& dir, bool upgrade, bool* changed)>
      install_or_upgrade;
  std::function<Error(const Service&, const std::string& dir)> uninstall;
  std::function<Error(const std::string& path, const std::string& text)> reload_supervisor;
  std::function<double()> random;  // uniform in [0, 1)
};

// The program section the launcher writes for a service, followed by the
// service's own lines and two line ends.
std::string ServiceSection(const Service& service, const std::string& dir);

class RunLoop {
 public:
  RunLoop(std::string data_dir, RunLoopDeps deps);

  // One pass; returns how long to sleep before the next.
  std::chrono::nanoseconds Pass();

  const std::string& last_loaded_text() const { return last_loaded_text_; }

 private:
  void Uninstall(const std::vector<Service>& current);

  std::string data_dir_;
  std::string config_path_;
  RunLoopDeps deps_;
  std::vector<Service> previous_services_;
  std::string last_loaded_text_;
};

}  // namespace orvane::launcher
