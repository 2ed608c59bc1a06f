/*
 * Installs and removes the launcher as a systemd service. It builds a unit file that runs the
 * current executable with the given beneficiary, configuration and data directory options, writes
 * it, and drives systemctl through RunProgram while printing progress. Install stops any running
 * unit first and restarts it last; uninstall disables and then stops it.
 */
#include "launcher/systemd.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/files.h"
#include "launcher/shell_command.h"

namespace orvane::launcher {
namespace {

constexpr const char* kUnitFormat =
    "[Unit]\n"
    "Description=Orvane\n"
    "After=network-online.target\n"
    "\n"
    "[Service]\n"
    "Type=simple\n"
    "Restart=always\n"
    "RestartSec=1\n"
    "WorkingDirectory={}\n"
    "ExecStart={}\n"
    "User={}\n"
    "LimitNOFILE=65536\n"
    "\n"
    "[Install]\n"
    "WantedBy=multi-user.target\n";

// The absolute path of the running executable, as the kernel reports it.
Result<std::string> ExecutablePath() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return Error::Errno("cannot find executable path", errno);
  // A result that fills the whole buffer may have been cut off, so it counts as failure.
  if (static_cast<size_t>(n) >= buf.size()) return Error::Msg("cannot find executable path");
  buf.resize(static_cast<size_t>(n));
  const std::string deleted = " (deleted)";
  // The kernel appends this suffix when the executable's file has been removed; dropping it leaves
  // the plain path.
  if (buf.size() > deleted.size() && buf.ends_with(deleted))
    buf.resize(buf.size() - deleted.size());
  return buf;
}

Error Systemctl(std::vector<std::string> args) {
  args.insert(args.begin(), "systemctl");
  // systemctl's standard error is discarded; only its exit status matters.
  return RunProgram(args, ".", [](std::string_view) {});
}

void Print(std::string_view line) { WriteStdout(std::string(line) + "\n"); }

}  // namespace

Result<std::string> SystemdUnitFile(const std::string& beneficiary, const std::string& config,
                                    const std::string& dataDir, const std::string& user) {
  auto exe = ExecutablePath();
  if (!exe.ok()) return exe.error();
  std::string command = *exe;
  if (!beneficiary.empty()) command += " -b " + beneficiary;
  if (!config.empty()) command += " -c " + config;
  if (!dataDir.empty()) command += " -d " + dataDir;
  std::string workdir = dataDir;
  // With no data directory, the unit works in the executable's directory, kept with its trailing
  // slash.
  if (workdir.empty()) workdir = exe->substr(0, exe->find_last_of('/') + 1);
  return fmt::format(kUnitFormat, workdir, command, user);
}

Error SystemdInstall(const std::string& beneficiary, const std::string& config,
                     const std::string& dataDir, const std::string& user,
                     const std::string& unit_path) {
  std::string unit(kSystemdUnitName);
  // A failing stop is not an error; only success is reported.
  if (Systemctl({"stop", unit}).ok()) Print("Stopped service...");
  Print("Writing systemd unit file...");
  auto text = SystemdUnitFile(beneficiary, config, dataDir, user);
  if (!text.ok()) return text.error();
  if (Error err = WriteWholeFile(unit_path, *text, 0666); err.failed()) return err;
  if (Error err = Systemctl({"daemon-reload"}); err.failed()) return err;
  Print("Enabling service...");
  if (Error err = Systemctl({"enable", unit}); err.failed()) return err;
  Print("Restarting service...");
  return Systemctl({"restart", unit});
}

Error SystemdUninstall() {
  std::string unit(kSystemdUnitName);
  Print("Disabling service...");
  if (Error err = Systemctl({"disable", unit}); err.failed()) return err;
  Print("Stopping service...");
  return Systemctl({"stop", unit});
}

}  // namespace orvane::launcher
