/*
 * Keeps a sorted program-to-group map and derives from it group lists, member lists, a text form
 * and the difference between two mappings. Every query walks the whole map, so its results come
 * out in name order.
 */
#include "supervisor/config/process_group.h"

#include <set>

#include "supervisor/config/string_list.h"

namespace orvane::config {

void ProcessGroup::Add(const std::string& group, const std::string& program) {
  process_group_[program] = group;
}

void ProcessGroup::Remove(const std::string& program) { process_group_.erase(program); }

std::string ProcessGroup::GetGroup(const std::string& program, const std::string& default_group) {
  // try_emplace leaves an existing group alone, so the default applies only to a program not yet
  // recorded, and stays recorded afterwards.
  auto [it, inserted] = process_group_.try_emplace(program, default_group);
  return it->second;
}

bool ProcessGroup::InGroup(const std::string& program, const std::string& group) const {
  auto it = process_group_.find(program);
  return it != process_group_.end() && it->second == group;
}

void ProcessGroup::ForEachProcess(
    const std::function<void(const std::string&, const std::string&)>& callback) const {
  for (const auto& [program, group] : process_group_) callback(group, program);
}

std::vector<std::string> ProcessGroup::GetAllGroup() const {
  std::set<std::string> groups;
  for (const auto& [program, group] : process_group_) groups.insert(group);
  return {groups.begin(), groups.end()};
}

std::vector<std::string> ProcessGroup::GetAllProcess(const std::string& group) const {
  std::vector<std::string> programs;
  for (const auto& [program, g] : process_group_) {
    if (g == group) programs.push_back(program);
  }
  return programs;
}

ProcessGroup::Changes ProcessGroup::Sub(const ProcessGroup& other) const {
  Changes c;
  std::vector<std::string> mine = GetAllGroup();
  std::vector<std::string> theirs = other.GetAllGroup();
  c.added = config::Sub(mine, theirs);
  c.removed = config::Sub(theirs, mine);
  for (const std::string& group : mine) {
    std::vector<std::string> before = other.GetAllProcess(group);
    // A group counts as changed only when it existed before and its sorted member list differs; a
    // new group is reported only as added.
    if (!before.empty() && !IsSameStringArray(GetAllProcess(group), before)) {
      c.changed.push_back(group);
    }
  }
  return c;
}

std::string ProcessGroup::String() const {
  std::string out;
  for (const std::string& group : GetAllGroup()) {
    std::vector<std::string> programs = GetAllProcess(group);
    out += group + ":";
    // Programs come sorted from the map: group g holding a and b gives "g:a,b;".
    for (size_t i = 0; i < programs.size(); ++i) out += (i ? "," : "") + programs[i];
    out += ";";
  }
  return out;
}

}  // namespace orvane::config
