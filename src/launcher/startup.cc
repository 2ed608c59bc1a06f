/*
 * Drives the launcher from process start to its chosen command. It builds the supervisor
 * singletons, calls ReapZombie, parses the command line into opts and merges the configuration
 * file. It then checks the beneficiary address, resolves and creates the data directory and picks
 * the manifest URL. Finally it either enters the run loop or runs the systemd install or
 * uninstall. The steps must run in this order, because later ones read what earlier ones stored in
 * opts. Main wraps everything in GuardPanics so an escaped exception becomes a fatal log line.
 */
#include "launcher/startup.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <vector>

#include "base/build_info.h"
#include "base/child_registry.h"
#include "base/files.h"
#include "base/log.h"
#include "base/path.h"
#include "supervisor/events/tick.h"
#include "supervisor/process/child_monitor.h"
#include "supervisor/process/cron_scheduler.h"
#include "supervisor/process/file_change_monitor.h"
#include "launcher/options.h"
#include "launcher/run.h"
#include "launcher/services_url.h"
#include "launcher/state.h"
#include "wallet/address.h"

namespace orvane::launcher {
namespace {

// Step 14: the run loop, which never returns. With ORVANE_TEST_STOP_BEFORE_RUN
// set (tests of the start-up alone) the program ends here instead.
int EnterRun() {
  // Only the variable's presence is checked; any value, even an empty one, stops before the run
  // loop.
  if (std::getenv("ORVANE_TEST_STOP_BEFORE_RUN") != nullptr) {
    applog::Info("Start-up complete; stopping before the run loop");
    return 0;
  }
  Run();
}

// Step 3: the command line into `opts`. Help and parser errors end here.
std::vector<std::string> ParseOptions(int argc, const char* const* argv) {
  CommandLine cl = ParseCommandLine(argc, argv);
  if (cl.outcome == CommandLine::Outcome::kHelp) {
    WriteStdout(cl.text);
    std::exit(0);
  }
  if (cl.outcome == CommandLine::Outcome::kError) {
    // The parser's error text goes straight to standard error before the fatal log line ends the
    // process.
    std::string line = cl.text + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    applog::Fatal(cl.text);
  }
  opts = cl.opts;
  return cl.args;
}

// Steps 5 to 7; returns the configuration path as typed.
std::string LoadConfigFile() {
  // The path as typed is returned for the systemd unit, while opts.ConfigFile becomes absolute
  // before the file is read; an empty value means config.json in the working directory.
  std::string typed = opts.ConfigFile;
  auto abs = AbsPath(typed.empty() ? "config.json" : typed);
  if (!abs.ok()) applog::Fatalf("Expand config path error: {}", abs.error().message());
  opts.ConfigFile = *abs;
  auto file_opts = ReadOptsFromConfig();
  if (!file_opts.ok()) applog::Fatal(file_opts.error().message());
  MergeOpts(&opts, *file_opts);
  MergeOpts(&opts, Opts{});  // the built-in defaults: all empty
  return typed;
}

// Steps 8 to 11.
void CheckAndPrepare() {
  if (!opts.BeneficiaryAddr.empty()) {
    // The address is only checked for parseability; the resulting hash is discarded.
    auto hash = wallet::ToScriptHash(opts.BeneficiaryAddr);
    if (!hash.ok()) applog::Fatalf("Invalid beneficiary address: {}", hash.error().message());
  }
  auto dir = ResolveDataDir(opts.DataDir);
  if (!dir.ok()) applog::Fatal(dir.error().message());
  opts.DataDir = *dir;
  if (Error err = MakeDirAll(opts.DataDir, 0755); err.failed())
    applog::Fatalf("Create data directory error: {}", err.message());
}

// Step 13 for install and uninstall.
int RunSystemdCommand(const std::string& word, const std::string& goos,
                      const std::string& typed_config, const StartupSeams& seams) {
  bool install = word == "install";
  if (goos != "linux")
    applog::Fatalf("{} on {} is not supported", install ? "Install" : "Uninstall", goos);
  Error err = install ? SystemdInstall(opts.BeneficiaryAddr, typed_config, opts.DataDir, opts.User,
                                       seams.unit_path)
                      : SystemdUninstall();
  if (err.failed())
    applog::Fatalf("{} failed: {}", install ? "Install" : "Uninstall", err.message());
  WriteStdout(install ? "Install success!\n" : "Uninstall success!\n");
  return 0;
}

// The supervisor's process-wide singletons, built before anything else.
void StartSingletons() {
  events::startTickTimer();
  process::CronScheduler::Global();
  process::FileChangeMonitor::Global();
  process::ChildMonitor::Global();
}

int Startup(int argc, const char* const* argv, const StartupSeams& seams) {
  StartSingletons();
  ReapZombie();
  std::vector<std::string> args = ParseOptions(argc, argv);
  if (opts.Version) {
    WriteStdout(std::string(BuildVersion()) + "\n");
    return 0;
  }
  std::string typed_config = LoadConfigFile();
  CheckAndPrepare();
  // The launcher channel's URL is the default; the service and launcher words below overwrite it,
  // and install and uninstall never use it.
  getServicesURL = LauncherURL(opts.BaseURL, opts.LauncherChannel);
  // No command word means the run loop on the launcher URL.
  if (args.empty()) return EnterRun();
  const std::string& word = args[0];
  if (word == "install" || word == "uninstall") {
    // The goos comes from seams, so tests can reach the refusal on other systems.
    std::string goos = seams.goos.empty() ? std::string(GOOS()) : seams.goos;
    return RunSystemdCommand(word, goos, typed_config, seams);
  }
  if (word == "service") {
    getServicesURL = ServicesURL(opts.BaseURL, opts.ServicesChannel);
    return EnterRun();
  }
  if (word == "launcher") {
    getServicesURL = LauncherURL(opts.BaseURL, opts.LauncherChannel);
    return EnterRun();
  }
  applog::Fatalf("Unknown command: {}", word);
}

}  // namespace

Result<std::string> UserHomeDir() {
  uid_t uid = ::getuid();
  // getpwuid_r gets a 16384-byte buffer; any failure of the lookup, or an empty home field, falls
  // through to $HOME.
  std::vector<char> buf(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0')
    return std::string(found->pw_dir);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home);
  return Error::Msg("user: unknown userid " + std::to_string(uid) + " and $HOME is not set");
}

Result<std::string> ResolveDataDir(const std::string& dataDir) {
  std::string dir = dataDir;
  // Only a leading ~/ is expanded; the rest after the tilde is joined to the home directory.
  if (dir.starts_with("~/")) {
    auto home = UserHomeDir();
    if (!home.ok()) return Error::Msg("Cannot get user home directory: " + home.error().message());
    dir = JoinPath(*home, dir.substr(1));
  }
  auto abs = AbsPath(dir);
  if (!abs.ok()) return Error::Msg("Expand data directory error: " + abs.error().message());
  return *abs;
}

// A std::exception and any other thrown value both end in a fatal log, so the body's return value
// is the only normal way out.
int GuardPanics(const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    applog::Fatalf("Panic: {}", e.what());
  } catch (...) {
    applog::Fatal("Panic: unknown failure");
  }
}

int Main(int argc, const char* const* argv, const StartupSeams& seams) {
  return GuardPanics([&] { return Startup(argc, argv, seams); });
}

}  // namespace orvane::launcher
