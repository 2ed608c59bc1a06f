/*
 * Maps each State to its display text, giving "Unknown" for kUnknown and any value outside the
 * seven named states.
 */
#include "supervisor/process/process_state.h"

namespace orvane::process {

std::string StateText(State state) {
  switch (state) {
    case State::kStopped: return "Stopped";
    case State::kStarting: return "Starting";
    case State::kRunning: return "Running";
    case State::kBackoff: return "Backoff";
    case State::kStopping: return "Stopping";
    case State::kExited: return "Exited";
    case State::kFatal: return "Fatal";
    default: return "Unknown";
  }
}

}  // namespace orvane::process
