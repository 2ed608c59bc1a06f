/*
 * Runs one launcher pass: fetch the manifest, then admit, install or upgrade each service, and
 * build the supervisor configuration from the admitted ones. Services dropped from the manifest
 * are then uninstalled. The configuration is reloaded only when it changed. RunLoop keeps two
 * things from the previous pass, its service list and the last configuration text loaded.
 */
#include "launcher/run_loop.h"

#include <fmt/format.h>

#include <cmath>

#include "base/log.h"
#include "base/path.h"
#include "launcher/installer.h"

namespace orvane::launcher {
namespace {

// When the fetch fails, the pass ends right away, so previous_services_ and the loaded
// configuration stay as they were until the retry.
constexpr auto kRetryAfterFetchError = std::chrono::seconds(60);

bool Listed(const std::vector<Service>& services, const std::string& name) {
  for (const Service& s : services)
    if (s.Name == name) return true;
  return false;
}

}  // namespace

std::string ServiceSection(const Service& service, const std::string& dir) {
  std::string text = fmt::format(
      "[program:{}]\ndirectory={}\nautorestart=true\nrestartpause=1\nstartretries=100\n"
      "stdout_logfile={}/%(program_name)s.log\nstdout_logfile_maxbytes=1MB\n"
      "stdout_logfile_backups=0\nredirect_stderr=true\nstopsignal=TERM\n",
      service.Name, dir, dir);
  // Extra manifest lines follow the fixed keys one per line, and the trailing "\n\n" leaves a
  // blank line between program sections.
  for (size_t i = 0; i < service.Supervisord.size(); ++i) {
    if (i > 0) text += '\n';
    text += service.Supervisord[i];
  }
  return text + "\n\n";
}

RunLoop::RunLoop(std::string data_dir, RunLoopDeps deps)
    : data_dir_(std::move(data_dir)),
      config_path_(JoinPath(data_dir_, "supervisord_temp.conf")),
      deps_(std::move(deps)) {}

std::chrono::nanoseconds RunLoop::Pass() {
  auto manifest = deps_.get_services();
  if (!manifest.ok()) {
    applog::Error(manifest.error().message());
    return kRetryAfterFetchError;
  }
  std::string text;
  bool changed = false;
  for (const Service& s : manifest->Services) {
    if (s.Name.empty()) continue;
    auto [install, upgrade] = deps_.check_rollout(s);
    // The rollout's upgrade flag is kept and passed to install_or_upgrade; a service that is not
    // admitted gets no section in this pass.
    if (!install || !deps_.check_requirement(s)) continue;
    auto log = applog::WithField("program", s.Name);
    if (Error e = deps_.add_port_mapping(s); e.failed()) {
      log.Error("Add port mapping error:", e);
      continue;
    }
    auto dir = ServiceDirectory(data_dir_, s.Name);
    bool service_changed = false;
    // A name that ServiceDirectory refuses is handled like an install failure, so it is logged and
    // skipped.
    Error e = dir.ok() ? deps_.install_or_upgrade(s, *dir, upgrade, &service_changed) : dir.error();
    if (e.failed()) {
      log.Error("Install or upgrade service error:", e);
      continue;
    }
    // Only services that are fully admitted and installed reach the configuration, so a failing
    // service stops being supervised but is not uninstalled.
    text += ServiceSection(s, *dir);
    changed = changed || service_changed;
  }
  // Runs before previous_services_ is replaced, so it compares the last pass's list with the new
  // manifest.
  Uninstall(manifest->Services);
  previous_services_ = manifest->Services;
  if (changed || text != last_loaded_text_) {
    // If the reload fails, last_loaded_text_ keeps its old value, so the same text is tried again
    // on the next pass.
    if (Error e = deps_.reload_supervisor(config_path_, text); e.failed())
      applog::Error(e.message());
    else
      last_loaded_text_ = text;
  }
  // With deps_.random() returning 0.5, this gives 3600 s; the range 0 to 1 gives 2700 to 4500 s.
  double seconds = 3600 * (0.75 + 0.5 * deps_.random());
  return std::chrono::nanoseconds(static_cast<int64_t>(std::floor(seconds * 1e9)));
}

void RunLoop::Uninstall(const std::vector<Service>& current) {
  // On the first pass the previous list is empty, so nothing is uninstalled.
  for (const Service& s : previous_services_) {
    if (s.Name.empty() || Listed(current, s.Name)) continue;
    auto dir = ServiceDirectory(data_dir_, s.Name);
    // The command lists come from the service's last listed record, because the current manifest
    // no longer has it. A failure is only logged, and the service is not tried again once the list
    // has been replaced.
    Error e = dir.ok() ? deps_.uninstall(s, *dir) : dir.error();
    if (e.failed()) applog::WithField("program", s.Name).Error("Uninstall service error:", e);
  }
}

}  // namespace orvane::launcher
