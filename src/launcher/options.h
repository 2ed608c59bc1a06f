// The launcher's options: the Opts record, the command-line parser and the
// configuration file (as options and as a raw key/value map).
//
// The command line has short and long options, three hidden ones, and at
// most one command word looked at; options may stand before or after it and
// "--" ends them. The configuration file is a JSON object whose keys match
// the Opts fields in any letter case. Parsing and reading are pure functions
// of their arguments (and the file system): thread-safe.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json_decode.h"
#include "base/json_value.h"

namespace orvane::launcher {

// The options record; every field is also a configuration-file key.
struct Opts {
  std::string BaseURL;
  std::string LauncherChannel;
  std::string ServicesChannel;
  std::string BeneficiaryAddr;
  std::string ConfigFile;
  std::string DataDir;
  std::string User;
  bool Version = false;
};

inline void DescribeJson(json::Fields<Opts>& f) {
  f("BaseURL", &Opts::BaseURL)("LauncherChannel", &Opts::LauncherChannel)(
      "ServicesChannel", &Opts::ServicesChannel)("BeneficiaryAddr", &Opts::BeneficiaryAddr)(
      "ConfigFile", &Opts::ConfigFile)("DataDir", &Opts::DataDir)("User", &Opts::User)(
      "Version", &Opts::Version);
}

// What the command line asked for.
struct CommandLine {
  enum class Outcome {
    kRun,    // go on with `opts` and `args`
    kHelp,   // `text` is the usage text for standard output (status 0)
    kError,  // `text` is the parser's error message (fatal)
  };
  Outcome outcome = Outcome::kRun;
  Opts opts;                      // User is "root" unless given
  std::vector<std::string> args;  // positional arguments, in order
  std::string text;
};

// Parses argv (argv[0] is the program name).
CommandLine ParseCommandLine(int argc, const char* const* argv);

// Fills every empty field of `dst` (empty string, false) from `src`.
void MergeOpts(Opts* dst, const Opts& src);

// The configuration file at `path` decoded into a fresh Opts. A file that
// cannot be read (missing, unreadable, a directory) or is empty gives an
// empty record; one that does not decode gives
// "parse config file error: <reader's error>".
Result<Opts> ReadOptsFromFile(const std::string& path);

// The configuration file at `path` as a map of its keys to their decoded
// values; unreadable or empty gives an empty map, a decoding failure
// "parse config file error: <reader's error>".
Result<std::map<std::string, json::JsonValue>> ReadConfigFile(const std::string& path);

// The two above on the process-wide `opts.ConfigFile` (launcher/state.h).
Result<Opts> ReadOptsFromConfig();
Result<std::map<std::string, json::JsonValue>> ReadConfig();

}  // namespace orvane::launcher
