/*
 * Tests membership through a hash set built from the second list, one lookup per item of the
 * first.
 */
#include "supervisor/config/string_list.h"

#include <unordered_set>

namespace orvane::config {

std::vector<std::string> Sub(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::unordered_set<std::string> in_b(b.begin(), b.end());
  std::vector<std::string> out;
  for (const std::string& item : a) {
    if (in_b.count(item) == 0) out.push_back(item);
  }
  return out;
}

bool IsSameStringArray(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  // The size check above keeps [x] from matching [x, y], which membership alone accepts.
  std::unordered_set<std::string> in_b(b.begin(), b.end());
  for (const std::string& item : a) {
    if (in_b.count(item) == 0) return false;
  }
  return true;
}

}  // namespace orvane::config
