// Config: the loaded supervisor configuration. Load reads the main file and
// the files its [include] section names, turns every section into an Entry,
// expands program instances, records program groups and fills in the
// "program-default" keys. Entries live as long as the Config (or longer, when
// a process still holds one) and are rewritten in place by a later Load.
// Thread-safe: a mutex guards the entry map and the group mapping; Load holds
// it for the whole load, so readers see the map before or after a load. Each
// Entry guards its own values (entry.h).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "supervisor/config/entry.h"
#include "supervisor/config/process_group.h"

namespace orvane::config {

class IniDocument;
class IniSection;

// The supervisor configuration over one main file.
class Config {
 public:
  // Most instances one program section may expand into; more is logged and cut.
  static constexpr int64_t kMaxNumprocs = 1000;

  explicit Config(std::string config_file);
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;

  // Reads the files again; returns the process names of the program and
  // event-listener instances this load defined (each once). Never fails: a file
  // that cannot be read loads as empty.
  Result<std::vector<std::string>> Load();

  const std::string& ConfigFile() const { return config_file_; }
  // Directory part of the main file's path ("." for a bare file name).
  std::string GetConfigFileDir() const;

  // The entries of these sections, or nullptr when absent.
  EntryPtr GetSupervisord() const;
  EntryPtr GetInetHTTPServer() const;
  EntryPtr GetUnixHTTPServer() const;
  EntryPtr GetSupervisorctl() const;

  // Every entry for which `predicate` holds, in order of their keys.
  std::vector<EntryPtr> GetEntries(const std::function<bool(const Entry&)>& predicate) const;
  std::vector<EntryPtr> GetGroups() const;
  std::vector<EntryPtr> GetEventListeners() const;
  // Program entries in start order (SortProgram).
  std::vector<EntryPtr> GetPrograms() const;
  // The names after "program:" of GetPrograms(), same order.
  std::vector<std::string> GetProgramNames() const;
  // The program entry of that (instance) name, or nullptr.
  EntryPtr GetProgram(const std::string& name) const;
  // Forgets the entry stored under `name` and that name's group mapping.
  void RemoveProgram(const std::string& name);
  // A copy of the program-to-group mapping of the last load.
  ProcessGroup ProgramGroup() const;

  // "configFile:<path>\n" then "[program:<key>]\n<entry String()>\n" per entry.
  std::string String() const;

 private:
  std::vector<std::string> parse(const IniDocument& doc);
  void expandInstances(const IniSection& section, const std::string& prefix,
                       const std::map<std::string, std::string>& defaults,
                       std::vector<std::string>* names);
  void applyProgramDefaults();
  EntryPtr entryLocked(const std::string& key);
  EntryPtr sectionEntry(const std::string& key) const;

  const std::string config_file_;
  mutable std::mutex mu_;
  std::map<std::string, EntryPtr> entries_;
  ProcessGroup program_group_;
};

}  // namespace orvane::config
