// Resource-limit checks of the supervisor: a required minimum of open files
// or processes, raising the soft limit to the hard one when it falls short.
// Stateless; changes process-wide limits (call from one thread at a time).
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace orvane::supervisor {

// Checks `resource` (RLIMIT_NOFILE, RLIMIT_NPROC), named `name` ("NOFILE",
// "NPROC") in messages, against `minimum`: an error when the minimum is
// above the hard limit; otherwise the soft limit is raised to the hard limit
// when it is below the minimum.
Error checkMinLimit(int resource, const std::string& name, uint64_t minimum);

}  // namespace orvane::supervisor
