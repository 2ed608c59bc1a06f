// ProcessGroup: which group each program belongs to (program names as in
// their section headers, before instance expansion). Every program is in
// exactly one group: a [group:x] section's members map to x, any other
// program to its own name.
// A plain copyable value, not thread-safe: Config guards its own mapping and
// hands out copies.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orvane::config {

// The program-to-group mapping.
class ProcessGroup {
 public:
  // What changed from a previous mapping to this one (see Sub).
  struct Changes {
    std::vector<std::string> added;
    std::vector<std::string> changed;
    std::vector<std::string> removed;
  };

  // Records the program as a member of the group, replacing an earlier group.
  void Add(const std::string& group, const std::string& program);
  void Remove(const std::string& program);
  // The program's group; when it has none, records `default_group` for it.
  std::string GetGroup(const std::string& program, const std::string& default_group);
  bool InGroup(const std::string& program, const std::string& group) const;
  // Calls callback(group, program) for every mapping (ordered by program).
  void ForEachProcess(
      const std::function<void(const std::string& group, const std::string& program)>& callback)
      const;
  // Distinct group names, sorted.
  std::vector<std::string> GetAllGroup() const;
  // The programs of one group, sorted.
  std::vector<std::string> GetAllProcess(const std::string& group) const;
  ProcessGroup Clone() const { return *this; }
  // Called on the new mapping with the previous one: groups added, groups
  // whose member set changed (order ignored), groups removed.
  Changes Sub(const ProcessGroup& other) const;
  // "group:prog1,prog2;" for every group, concatenated (groups sorted).
  std::string String() const;

 private:
  std::map<std::string, std::string> process_group_;  // program -> group
};

}  // namespace orvane::config
