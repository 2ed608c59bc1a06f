// The states of a supervised process and their texts. Pure, thread-safe.
#pragma once

#include <string>

namespace orvane::process {

enum class State : int {
  kStopped = 0,
  kStarting = 10,
  kRunning = 20,
  kBackoff = 30,
  kStopping = 40,
  kExited = 100,
  kFatal = 200,
  kUnknown = 1000,
};

// "Stopped", "Starting", "Running", "Backoff", "Stopping", "Exited", "Fatal";
// "Unknown" for every other value.
std::string StateText(State state);

}  // namespace orvane::process
