// List helpers for comparing program and group lists across reloads.
// Pure functions, safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace orvane::config {

// The items of `a` that do not occur in `b`, in the order of `a` (duplicates kept).
std::vector<std::string> Sub(const std::vector<std::string>& a, const std::vector<std::string>& b);

// Same length, and every item of `a` occurs somewhere in `b` (order and
// repetition ignored: [x, x, y] and [x, y, y] count as the same).
bool IsSameStringArray(const std::vector<std::string>& a, const std::vector<std::string>& b);

}  // namespace orvane::config
