/*
 * Compares a process resource limit with a required minimum and raises the soft limit to the hard
 * limit when the soft one falls short.
 */
#include "supervisor/rlimit.h"

#include <fmt/format.h>
#include <sys/resource.h>

namespace orvane::supervisor {

Error checkMinLimit(int resource, const std::string& name, uint64_t minimum) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0) return Error::Msg(fmt::format("fail to get the {} limit", name));
  if (limit.rlim_max != RLIM_INFINITY && minimum > limit.rlim_max)
    return Error::Msg(fmt::format("{} {} is greater than Hard limit {}", name, minimum, limit.rlim_max));
  // For example, soft 1024, hard 4096 and minimum 2048 set the soft limit to 4096, not 2048; a
  // minimum of 8192 fails at the hard-limit check above.
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= minimum) return Error();
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(resource, &limit) != 0) {
    return Error::Msg(fmt::format("fail to set the {} to {}", name,
                                  limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<int64_t>(limit.rlim_cur)));
  }
  return Error();
}

}  // namespace orvane::supervisor
