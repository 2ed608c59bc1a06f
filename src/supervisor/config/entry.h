// Entry: one section of the supervisor configuration (a program, event
// listener, group or any other section) with its typed getters.
// Thread-safety: entries are shared (std::shared_ptr) between the loaded
// configuration and the processes, which read them while a reload rewrites
// them. Each Entry guards its name, group and key/value map with its own
// reader-writer lock: getters copy what they need under the shared lock and
// evaluate expressions outside it; parse/Set/SetName/SetGroup take it
// exclusively. A whole section is written under one lock, so a reader sees
// it either before or after the rewrite, never half-way.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

namespace orvane::config {

class IniSection;

inline constexpr char kProgramPrefix[] = "program:";
inline constexpr char kEventListenerPrefix[] = "eventlistener:";
inline constexpr char kGroupPrefix[] = "group:";

// One configuration section. The getters never fail: an absent key or an
// unreadable value gives the caller's default.
class Entry {
 public:
  explicit Entry(std::string config_dir);
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

  // Directory of the main configuration file (the expression variable "here").
  std::string ConfigDir() const;
  // Group of a program or event listener; empty for other entries.
  std::string Group() const;
  // Section name: "program:web", "group:backend", "supervisord", ...
  std::string Name() const;
  void SetGroup(std::string group);
  void SetName(std::string name);

  bool IsProgram() const;
  bool IsEventListener() const;
  bool IsGroup() const;
  // The name after the kind's prefix; empty when the entry is not of that kind.
  std::string GetProgramName() const;
  std::string GetEventListenerName() const;
  std::string GetGroupName() const;

  // For a group: "programs" split at "," with each item trimmed.
  std::vector<std::string> GetPrograms() const;

  bool HasParameter(const std::string& key) const;
  // The value with %(here)s (and ENV_*, host_node_name) expanded; `default_value`
  // when absent or when the expression fails (logged as a warning).
  std::string GetString(const std::string& key, const std::string& default_value) const;
  // The value with the program variables (program_name, process_num,
  // group_name, here, host_node_name, ENV_*) expanded; empty when absent or
  // empty; the raw value when the expression fails (logged as a warning).
  std::string GetStringExpression(const std::string& key) const;
  // A decimal integer with optional sign; `default_value` otherwise.
  int64_t GetInt(const std::string& key, int64_t default_value) const;
  // 1/t/T/TRUE/true/True or 0/f/F/FALSE/false/False; `default_value` otherwise.
  bool GetBool(const std::string& key, bool default_value) const;
  // An integer with an optional "KB", "MB" or "GB" suffix (upper case only).
  int64_t GetBytes(const std::string& key, int64_t default_value) const;
  // The raw value split at every `separator` (items not trimmed); empty list
  // when absent.
  std::vector<std::string> GetStringArray(const std::string& key,
                                          const std::string& separator) const;
  // NAME=VALUE items of a comma list whose values may be double-quoted,
  // each expanded with the program variables; items that fail are dropped.
  std::vector<std::string> GetEnv(const std::string& key) const;

  // "configDir=...\ngroup=...\n" then "key=value\n" per key (sorted by key).
  std::string String() const;

  // Takes the section's name and writes its keys (values trimmed) over the
  // entry's; keys the section lacks keep their earlier values.
  void parse(const IniSection& section);
  // parse, then sets the group and fills in every key of `defaults` that the
  // entry lacks or holds empty, all under one lock.
  void parse(const IniSection& section, const std::string& group,
             const std::map<std::string, std::string>& defaults);
  // Sets one key as a section line would (value trimmed).
  void Set(const std::string& key, const std::string& value);
  // A copy of every key and value.
  std::map<std::string, std::string> KeyValues() const;

 private:
  struct Snapshot;
  Snapshot Read(const std::string& key) const;
  std::vector<std::string> ProgramVars() const;

  mutable std::shared_mutex mu_;
  const std::string config_dir_;
  std::string group_;
  std::string name_;
  std::map<std::string, std::string> key_values_;
};

using EntryPtr = std::shared_ptr<Entry>;

}  // namespace orvane::config
