/*
 * Implements the orvane-manifest command line: it parses argv into a ToolArgs, reads the source
 * text from a file or URL, and either prints it, renders it as a template or decodes it into
 * records. Each step returns an Outcome that holds either a value or a Failure carrying the exit
 * status, and the first failure stops the chain. Template data comes either from a JSON file given
 * with --data or from the launcher's own configuration handling, so rendering matches what the
 * launcher would produce. ManifestToolMain writes the final text to `out` or the failure message
 * to `err`.
 */
#include "launcher/manifest_tool.h"

#include <CLI/CLI.hpp>
#include <exception>
#include <optional>
#include <string>

#include "base/build_info.h"
#include "base/files.h"
#include "launcher/get_services.h"
#include "launcher/options.h"
#include "launcher/startup.h"

namespace orvane::launcher {
namespace {

// What the command line asked for.
struct ToolArgs {
  // Taken from the one subcommand CLI11 matched; RunCommand branches on it.
  std::string command;  // "render", "check" or "decode"
  std::string file;
  std::string url;
  std::string config;
  std::string data;
  std::string goos;
  std::string goarch;
  // Only the decode subcommand declares --opts, so for render and check it stays false.
  bool opts = false;
};

// An error with the exit status it calls for.
struct Failure {
  int status;
  std::string message;
};

template <typename T>
struct Outcome {
  std::optional<T> value;
  // Read only when `value` is empty; the default status here has no meaning on success.
  Failure failure{kToolOK, ""};
  // Keeps only the error's message text, since the tool prints nothing else from the Error.
  static Outcome Fail(int status, const Error& e) {
    return Outcome{std::nullopt, Failure{status, e.message()}};
  }
};

void AddSource(CLI::App* sub, ToolArgs* args) {
  auto* file = sub->add_option("file", args->file, "The file to read");
  auto* url = sub->add_option("--url", args->url, "Fetch this URL instead of reading a file");
  // CLI11 rejects giving both; giving neither is caught after parsing, because each subcommand has
  // to name one of the two.
  file->excludes(url);
}

void AddDataOptions(CLI::App* sub, ToolArgs* args) {
  auto* config =
      sub->add_option("--config", args->config,
                      "Configuration file (default: config.json in the working directory)");
  auto* data =
      sub->add_option("--data", args->data, "Render with exactly this JSON value as the data");
  // The two data sources are exclusive; with neither, the configuration file is used (see
  // TemplateDataFor).
  config->excludes(data);
  sub->add_option("--goos", args->goos,
                  "Operating-system name of the data (default: this build's)");
  sub->add_option("--goarch", args->goarch,
                  "Architecture name of the data (default: this build's)");
}

// Parses argv; nullopt after help or an error, with the status in *status.
std::optional<ToolArgs> ParseArgs(int argc, const char* const* argv, std::ostream& out,
                                  std::ostream& err, int* status) {
  ToolArgs args;
  try {
    CLI::App app("Render, check and decode Orvane services manifests", "orvane-manifest");
    // Exactly one of render, check or decode must be given; zero or two is a parse error.
    app.require_subcommand(1, 1);
    CLI::App* render =
        app.add_subcommand("render", "Render a manifest template and print the output");
    CLI::App* check = app.add_subcommand(
        "check", "Render a manifest template and print the records read from it");
    CLI::App* decode =
        app.add_subcommand("decode", "Read a JSON text as a manifest and print its records");
    for (CLI::App* sub : {render, check}) {
      AddSource(sub, &args);
      AddDataOptions(sub, &args);
    }
    AddSource(decode, &args);
    decode->add_flag("--opts", args.opts,
                     "Read the text as the launcher's configuration file instead");
    try {
      app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
      *status = app.exit(e, out, err) == 0 ? kToolOK : kToolFailure;
      return std::nullopt;
    }
    args.command = app.get_subcommands().front()->get_name();
  } catch (const std::exception& e) {
    err << "orvane-manifest: " << e.what() << "\n";
    *status = kToolFailure;
    return std::nullopt;
  }
  if (args.file.empty() && args.url.empty()) {
    err << "orvane-manifest: " << args.command << ": a file or --url is required\n";
    *status = kToolFailure;
    return std::nullopt;
  }
  return args;
}

// The text to work on: the file, or the body fetched from --url.
Outcome<std::string> ReadSource(const ToolArgs& args) {
  // A --url source is fetched with the same timeout as the launcher's own service fetch, and a
  // failure of either read gives status 1.
  Result<std::string> text = args.url.empty() ? ReadWholeFile(args.file)
                                              : FetchManifestText(args.url, kGetServicesTimeout);
  if (!text.ok()) return Outcome<std::string>::Fail(kToolFailure, text.error());
  return {std::move(*text)};
}

// The options record as the launcher would hold it with this configuration
// file and no command-line options.
Outcome<Opts> LauncherOpts(const std::string& config_arg) {
  // A relative or default path is made absolute, so the ConfigFile value matches what the launcher
  // stores.
  Result<std::string> config_path = AbsPath(config_arg.empty() ? "config.json" : config_arg);
  if (!config_path.ok()) return Outcome<Opts>::Fail(kToolFailure, config_path.error());
  Result<Opts> file_opts = ReadOptsFromFile(*config_path);
  // A configuration file that exists but does not decode gives status 4, while a missing file
  // gives an empty record.
  if (!file_opts.ok()) return Outcome<Opts>::Fail(kToolDecodeError, file_opts.error());
  Opts opts;
  // Set before merging, and because MergeOpts fills only empty fields, a "User" or "ConfigFile"
  // key in the file cannot override these two values.
  opts.User = "root";
  opts.ConfigFile = *config_path;
  MergeOpts(&opts, *file_opts);
  Result<std::string> data_dir = ResolveDataDir(opts.DataDir);
  if (!data_dir.ok()) return Outcome<Opts>::Fail(kToolFailure, data_dir.error());
  opts.DataDir = *data_dir;
  return {std::move(opts)};
}

Outcome<tmpl::Value> TemplateDataFor(const ToolArgs& args) {
  if (!args.data.empty()) {
    // --data names a file whose whole content must be one JSON value; it replaces the data built
    // from the configuration.
    Result<std::string> text = ReadWholeFile(args.data);
    if (!text.ok()) return Outcome<tmpl::Value>::Fail(kToolFailure, text.error());
    json::JsonValue value;
    if (Error e = json::Decode(*text, &value); e.failed()) {
      return Outcome<tmpl::Value>::Fail(kToolDecodeError, e.Wrap("parse data file error"));
    }
    return {tmpl::FromJson(value)};
  }
  Outcome<Opts> opts = LauncherOpts(args.config);
  if (!opts.value) return {std::nullopt, opts.failure};
  // The same file is read a second time as a raw key map, because the template data uses every key
  // and not just the Opts fields.
  Result<std::map<std::string, json::JsonValue>> config = ReadConfigFile(opts.value->ConfigFile);
  if (!config.ok()) return Outcome<tmpl::Value>::Fail(kToolDecodeError, config.error());
  // An empty --goos or --goarch falls back to this build's own names.
  TemplateEnvironment env{&*opts.value, args.goos.empty() ? std::string(GOOS()) : args.goos,
                          args.goarch.empty() ? GOARCH() : args.goarch};
  Result<tmpl::Value> data = BuildTemplateData(*config, env);
  if (!data.ok()) return Outcome<tmpl::Value>::Fail(kToolFailure, data.error());
  return {std::move(*data)};
}

// render and check: the rendered text.
Outcome<std::string> Render(const ToolArgs& args) {
  Outcome<std::string> text = ReadSource(args);
  if (!text.value) return text;
  // The template is parsed before its data is built, so a syntax error gives status 2 even when
  // the configuration is broken.
  Result<std::unique_ptr<tmpl::Template>> manifest = ParseManifestTemplate(*text.value);
  if (!manifest.ok()) return Outcome<std::string>::Fail(kToolParseError, manifest.error());
  Outcome<tmpl::Value> data = TemplateDataFor(args);
  if (!data.value) return {std::nullopt, data.failure};
  Result<std::string> rendered = RenderManifest(**manifest, *data.value);
  // A failure while executing the template gives status 3, which keeps it apart from parse errors.
  if (!rendered.ok()) return Outcome<std::string>::Fail(kToolExecError, rendered.error());
  return {std::move(*rendered)};
}

// check and decode: the records of a manifest text, as one JSON line.
Outcome<std::string> DecodeText(const std::string& text, bool as_opts) {
  if (as_opts) {
    Opts opts;
    // Without this check, decoding an empty text as JSON would fail, whereas the launcher treats
    // an empty file as no options.
    if (!text.empty()) {  // an empty configuration file is an empty record
      if (Error e = json::Decode(text, &opts); e.failed()) {
        return Outcome<std::string>::Fail(kToolDecodeError, e.Wrap("parse config file error"));
      }
    }
    // Re-encodes the decoded record, so the output shows the fields as filled (case-folded keys,
    // defaults) rather than the input text.
    return {json::Encode(opts) + "\n"};
  }
  Result<GetServicesResponse> response = DecodeServices(text);
  if (!response.ok()) return Outcome<std::string>::Fail(kToolDecodeError, response.error());
  return {json::Encode(*response) + "\n"};
}

Outcome<std::string> RunCommand(const ToolArgs& args) {
  if (args.command == "decode") {
    Outcome<std::string> text = ReadSource(args);
    if (!text.value) return text;
    return DecodeText(*text.value, args.opts);
  }
  Outcome<std::string> rendered = Render(args);
  // render stops at the rendered text; check goes on and always decodes it as a manifest, never as
  // options.
  if (!rendered.value || args.command == "render") return rendered;
  return DecodeText(*rendered.value, false);
}

}  // namespace

int ManifestToolMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  int status = kToolOK;
  std::optional<ToolArgs> args = ParseArgs(argc, argv, out, err, &status);
  if (!args) return status;
  Outcome<std::string> result = RunCommand(*args);
  if (!result.value) {
    err << "orvane-manifest: " << result.failure.message << "\n";
    return result.failure.status;
  }
  // The text already ends in its own line end (or is the raw rendering), so nothing is added.
  out.write(result.value->data(), static_cast<std::streamsize>(result.value->size()));
  out.flush();
  // A failed write or flush on `out` turns a successful run into status 1.
  return out ? kToolOK : kToolFailure;
}

}  // namespace orvane::launcher
