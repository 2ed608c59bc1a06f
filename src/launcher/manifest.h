// The services manifest's records, as the JSON reader fills them.
//
// A manifest is read with the Go-style rules of base/json_decode.h: keys in
// any letter case, the last of several keys for one field wins, null or a
// missing key leaves a field empty, a value of the wrong type (also a
// fraction or exponent for an integer) rejects the whole document. Plain
// values: copy freely, no synchronisation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_decode.h"

namespace orvane::launcher {

// One step of an install, upgrade or uninstall list.
struct Command {
  std::string Type;  // "shell", "download" or "unarchive"
  std::string Src;
  std::string Dest;
  std::vector<std::vector<std::string>> Cmd;  // "shell": argument vectors, in order
};

// One port that must be usable before a service is admitted.
struct PortRequirement {
  std::string Protocol;  // "tcp" or "udp"
  std::string Range;     // "8080" or "8000-8010", blanks allowed around numbers
  bool Nat = false;
  int64_t RandomCheck = 0;
  bool Local = false;
  std::string ListenIP;
};

// The gate of a service.
struct Requirement {
  std::vector<std::string> Dependencies;
  std::vector<PortRequirement> Ports;
};

// One port-mapping request.
struct Nat {
  std::string Range;
  std::string Description;
};

// Staged roll-out fractions, each from 0 to 1.
struct Rollout {
  double Install = 0;
  double Upgrade = 0;
};

// One service of the manifest.
struct Service {
  std::string Name;
  std::string Version;
  launcher::Requirement Requirement;
  std::vector<Command> PreInstall, Install, PostInstall;
  std::vector<Command> PreUpgrade, Upgrade, PostUpgrade;
  std::vector<Command> PreUninstall, Uninstall, PostUninstall;
  std::vector<launcher::Nat> Nat;
  std::vector<launcher::Rollout> Rollout;
  std::vector<std::string> Supervisord;
};

// The manifest's top record.
struct GetServicesResponse {
  std::vector<Service> Services;
};

// The content of a service's meta file.
struct ServiceMeta {
  std::string Version;
};

inline void DescribeJson(json::Fields<Command>& f) {
  f("Type", &Command::Type)("Src", &Command::Src)("Dest", &Command::Dest)("Cmd", &Command::Cmd);
}
inline void DescribeJson(json::Fields<PortRequirement>& f) {
  f("Protocol", &PortRequirement::Protocol)("Range", &PortRequirement::Range)(
      "Nat", &PortRequirement::Nat)("RandomCheck", &PortRequirement::RandomCheck)(
      "Local", &PortRequirement::Local)("ListenIP", &PortRequirement::ListenIP);
}
inline void DescribeJson(json::Fields<Requirement>& f) {
  f("Dependencies", &Requirement::Dependencies)("Ports", &Requirement::Ports);
}
inline void DescribeJson(json::Fields<Nat>& f) {
  f("Range", &Nat::Range)("Description", &Nat::Description);
}
inline void DescribeJson(json::Fields<Rollout>& f) {
  f("Install", &Rollout::Install)("Upgrade", &Rollout::Upgrade);
}
inline void DescribeJson(json::Fields<Service>& f) {
  f("Name", &Service::Name)("Version", &Service::Version)("Requirement", &Service::Requirement);
  f("PreInstall", &Service::PreInstall)("Install", &Service::Install)("PostInstall",
                                                                      &Service::PostInstall);
  f("PreUpgrade", &Service::PreUpgrade)("Upgrade", &Service::Upgrade)("PostUpgrade",
                                                                      &Service::PostUpgrade);
  f("PreUninstall", &Service::PreUninstall)("Uninstall", &Service::Uninstall)(
      "PostUninstall", &Service::PostUninstall);
  f("Nat", &Service::Nat)("Rollout", &Service::Rollout)("Supervisord", &Service::Supervisord);
}
inline void DescribeJson(json::Fields<GetServicesResponse>& f) {
  f("Services", &GetServicesResponse::Services);
}
inline void DescribeJson(json::Fields<ServiceMeta>& f) { f("Version", &ServiceMeta::Version); }

// Reads a rendered manifest, which must hold exactly one JSON value.
// Fails with "parse services error: <reader's error>"; nothing of a
// document that fails is returned.
Result<GetServicesResponse> DecodeServices(std::string_view text);

}  // namespace orvane::launcher
