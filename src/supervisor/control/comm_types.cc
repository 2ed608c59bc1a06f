/*
 * Sorts process records by Name with std::sort, which leaves equal names in no guaranteed order.
 */
#include "supervisor/control/comm_types.h"

#include <algorithm>

namespace orvane::supervisor {

void ProcessNameSorter(std::vector<ProcessInfo>* infos) {
  std::sort(infos->begin(), infos->end(),
            [](const ProcessInfo& a, const ProcessInfo& b) { return a.Name < b.Name; });
}

}  // namespace orvane::supervisor
