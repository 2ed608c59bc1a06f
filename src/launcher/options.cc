/*
 * Parses the launcher's command line with CLI11 and reads its configuration file, either into an
 * Opts record or into a raw key map. ParseCommandLine reports help and errors through
 * CommandLine::outcome and never throws. MergeOpts then fills whatever the command line left empty
 * from the file's record. The ReadConfig variants read the path held in the process-wide `opts`,
 * so they must run after that path has been set.
 */
#include "launcher/options.h"

#include <CLI/CLI.hpp>
#include <exception>

#include "base/files.h"
#include "launcher/state.h"

namespace orvane::launcher {
namespace {

// The same prefix is used for both readers, so a decode failure looks the same whichever form was
// asked for.
constexpr const char* kParseConfigError = "parse config file error: ";

std::string ProgramName(int argc, const char* const* argv) {
  // A missing or empty argv[0] gives the fixed name, so the help text always has a program name.
  if (argc < 1 || argv[0] == nullptr || argv[0][0] == '\0') return "orvane";
  std::string name = argv[0];
  size_t slash = name.find_last_of('/');
  // Only the last path component is kept, so "/usr/bin/orvane" is shown as "orvane".
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Declares every option on `app`, bound to `out`.
void DeclareOptions(CLI::App& app, CommandLine& out) {
  Opts& o = out.opts;
  auto last = CLI::MultiOptionPolicy::TakeLast;
  // The empty group hides these three options from the help text. TakeLast means a repeated option
  // keeps its last value.
  app.add_option("--base-url", o.BaseURL)->group("")->multi_option_policy(last);
  app.add_option("--launcher-channel", o.LauncherChannel)->group("")->multi_option_policy(last);
  app.add_option("--services-channel", o.ServicesChannel)->group("")->multi_option_policy(last);
  app.add_option("-b,--beneficiary-addr", o.BeneficiaryAddr,
                 "Beneficiary address (ZOR wallet address to receive rewards)")
      ->multi_option_policy(last);
  app.add_option("-c,--config-file", o.ConfigFile,
                 "Config file path. Default value is config.json in current working directory.")
      ->multi_option_policy(last);
  app.add_option("-d,--data-dir", o.DataDir, "Data directory")->multi_option_policy(last);
  // The help text shows a default of "root" because ParseCommandLine sets User before the options
  // are declared.
  app.add_option("-u,--user", o.User, "Systemd run as user (for install command only)")
      ->capture_default_str()
      ->multi_option_policy(last);
  app.add_flag("-v,--version", o.Version, "Print version")->multi_option_policy(last);
  // Every positional word is collected in order; the callers decide which word, if any, is the
  // command.
  app.add_option("command", out.args, "launcher (the default), service, install or uninstall");
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine out;
  out.opts.User = "root";
  try {
    CLI::App app("Orvane node-services launcher", ProgramName(argc, argv));
    app.set_help_flag("-h,--help", "Show this help message");
    DeclareOptions(app, out);
    try {
      app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
      out.outcome = CommandLine::Outcome::kHelp;
      out.text = app.help();
    } catch (const CLI::ParseError& e) {
      out.outcome = CommandLine::Outcome::kError;
      out.text = e.what();
    }
  } catch (const std::exception& e) {  // the parser's own set-up failed
    out.outcome = CommandLine::Outcome::kError;
    out.text = e.what();
  }
  return out;
}

void MergeOpts(Opts* dst, const Opts& src) {
  auto fill = [](std::string& d, const std::string& s) {
    if (d.empty()) d = s;
  };
  fill(dst->BaseURL, src.BaseURL);
  fill(dst->LauncherChannel, src.LauncherChannel);
  fill(dst->ServicesChannel, src.ServicesChannel);
  fill(dst->BeneficiaryAddr, src.BeneficiaryAddr);
  fill(dst->ConfigFile, src.ConfigFile);
  fill(dst->DataDir, src.DataDir);
  fill(dst->User, src.User);
  // Only a false Version is filled, so true on either side gives true.
  if (!dst->Version) dst->Version = src.Version;
}

Result<Opts> ReadOptsFromFile(const std::string& path) {
  Opts file_opts;
  auto text = ReadWholeFile(path);
  // A read failure is treated like an empty file rather than as an error, which makes the
  // configuration file optional.
  if (!text.ok() || text->empty()) return file_opts;
  Error err = json::Decode(*text, &file_opts);
  if (err.failed()) return Error::Msg(kParseConfigError + err.message());
  return file_opts;
}

Result<std::map<std::string, json::JsonValue>> ReadConfigFile(const std::string& path) {
  std::map<std::string, json::JsonValue> config;
  auto text = ReadWholeFile(path);
  // Follows the same rule as ReadOptsFromFile, so a missing file gives an empty map and not an
  // error.
  if (!text.ok() || text->empty()) return config;
  Error err = json::Decode(*text, &config);
  if (err.failed()) return Error::Msg(kParseConfigError + err.message());
  return config;
}

Result<Opts> ReadOptsFromConfig() { return ReadOptsFromFile(opts.ConfigFile); }

Result<std::map<std::string, json::JsonValue>> ReadConfig() {
  return ReadConfigFile(opts.ConfigFile);
}

}  // namespace orvane::launcher
