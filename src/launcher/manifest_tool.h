// orvane-manifest: lets a manifest author see what the launcher sees.
//
//   render TEMPLATE_FILE [--config FILE | --data FILE] [--goos NAME --goarch NAME]
//   check  TEMPLATE_FILE [same options]
//   decode [--opts] JSON_FILE
// `--url URL` stands in place of the file and fetches it as the launcher
// does. Exit statuses: 0 success, 2 template parse error, 3 template
// execution error, 4 JSON that does not decode, 1 anything else.
// Runs on the calling thread; reads the file system and the network only.
#pragma once

#include <ostream>

namespace orvane::launcher {

inline constexpr int kToolOK = 0;
inline constexpr int kToolFailure = 1;
inline constexpr int kToolParseError = 2;
inline constexpr int kToolExecError = 3;
inline constexpr int kToolDecodeError = 4;

// Runs the tool on argv (argv[0] is the program name); results go to `out`,
// errors to `err`. Returns the exit status.
int ManifestToolMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace orvane::launcher
