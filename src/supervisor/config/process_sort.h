// Start order of programs: every program after the programs it names in
// "depends_on"; programs in no dependency relation after those, by
// "priority" (default 999, lower first). Pure function over shared entries;
// it reads each entry's getters once, so it is safe while a reload runs.
#pragma once

#include <vector>

#include "supervisor/config/entry.h"

namespace orvane::config {

// The program entries of `entries` ("program:" names only; anything else is
// left out) in start order.
//
// Dependency order is deterministic: programs that depend on nothing come
// first by name, then each program as soon as all it depends on is placed
// (programs released by the same step in name order). Programs in a
// dependency cycle, a self-dependency included, are placed after everything
// they can be ordered after: when no program is free, the one with the fewest
// unplaced dependencies (then the smallest name) is placed next, and the
// order goes on from there. Programs without any dependency relation follow,
// sorted by priority, equal priorities keeping their input order.
std::vector<EntryPtr> SortProgram(const std::vector<EntryPtr>& entries);

}  // namespace orvane::config
