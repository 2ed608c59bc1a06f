// Starting one child process: argument vector, environment, working
// directory, user and group, a process group of its own, and its three
// standard streams. The child inherits no other descriptor.
//
// Children are started through the child registry, so they are owned (no
// reaper collects them) from the moment they exist. Thread-safe.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "supervisor/process/set_user_id.h"

namespace orvane::process {

// What a child is started with. Descriptors are borrowed: the caller closes
// its copies after the spawn.
struct SpawnRequest {
  std::string path;                // program file; looked up in PATH when it has no "/"
  std::vector<std::string> argv;   // argv[0] included
  std::vector<std::string> env;    // NAME=VALUE items
  std::string dir;                 // working directory; empty: inherit
  std::optional<UserIds> user;     // switch to these ids (with that user's groups)
  std::string user_name;           // for the supplementary group list
  int stdin_fd = -1;               // -1: /dev/null
  int stdout_fd = -1;              // -1: /dev/null
  int stderr_fd = -1;              // -1: /dev/null
};

// Starts the child as leader of a new process group; returns its pid. Fails
// when the program cannot be found or run ("fork/exec <path>: <reason>"),
// after collecting the child that failed.
Result<pid_t> spawnChild(const SpawnRequest& request);

// The file `name` names: itself when it holds "/", otherwise the first
// executable file of that name in the directories of PATH.
Result<std::string> lookPath(const std::string& name);

// `base` followed by `extra`; where a name occurs more than once, the last
// value wins (at the place of its first occurrence).
std::vector<std::string> mergeEnvironment(const std::vector<std::string>& base,
                                          const std::vector<std::string>& extra);

// The supervisor's own environment.
std::vector<std::string> currentEnvironment();

}  // namespace orvane::process
