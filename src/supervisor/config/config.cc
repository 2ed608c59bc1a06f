/*
 * Loads the supervisor configuration into a map of shared Entry objects, keyed by section name or,
 * for program and event-listener instances, by process name. Load reads the main file and its
 * includes into one IniDocument under the config lock. parse then walks the sections in three
 * passes: groups first so instances can look up their group, then program and event-listener
 * sections expanded into one entry per instance, then every other section. Entries persist across
 * loads and are rewritten in place, so keys a later file drops keep their values. Getters copy
 * entry pointers under the lock and filter them outside it.
 */
#include "supervisor/config/config.h"

#include <fmt/format.h>

#include <unordered_set>

#include "base/log.h"
#include "supervisor/config/include_files.h"
#include "supervisor/config/ini.h"
#include "supervisor/config/process_sort.h"
#include "supervisor/config/string_expression.h"
#include "supervisor/config/value_text.h"

namespace orvane::config {
namespace {

// Key of both the [program-default] section and its entry; its keys fill missing or empty keys of
// program entries.
constexpr char kProgramDefault[] = "program-default";

// The section's value for key, or fallback when the section lacks the key; a value that is present
// but empty is returned as is.
std::string ValueOr(const IniSection& section, const std::string& key, std::string fallback) {
  std::optional<std::string> v = section.Get(key);
  return v ? std::move(*v) : std::move(fallback);
}

// The keys "program-default" will hold once this load is done: those kept in
// the entry from earlier loads, overlaid by the section as read now.
std::map<std::string, std::string> ProgramDefaults(const IniDocument& doc, const Entry* previous) {
  std::map<std::string, std::string> defaults;
  // The previous entry already carries this section's earlier values, so a key dropped from the
  // file keeps its old default; e.g. an earlier startsecs=3 plus a current autorestart=true gives
  // both.
  if (previous != nullptr) defaults = previous->KeyValues();
  if (const IniSection* s = doc.Section(kProgramDefault)) {
    // Values are trimmed the same way Entry::parse trims them, so these defaults equal what the
    // entry holds after the third pass.
    for (const auto& [key, value] : s->Keys()) defaults[key] = std::string(TrimSpace(value));
  }
  return defaults;
}

}  // namespace

Config::Config(std::string config_file) : config_file_(std::move(config_file)) {}

std::string Config::GetConfigFileDir() const { return DirName(config_file_); }

Result<std::vector<std::string>> Config::Load() {
  std::lock_guard lock(mu_);
  // Only the group mapping is rebuilt from scratch; entries_ is kept, so existing entries are
  // reused and rewritten.
  program_group_ = ProcessGroup();
  IniDocument doc;
  doc.ReadFile(config_file_);
  std::vector<std::string> includes;
  if (const IniSection* include = doc.Section("include")) {
    if (std::optional<std::string> files = include->Get("files")) {
      includes = IncludeFiles(*files, GetConfigFileDir());
    }
  }
  // Included paths are resolved against the main file's directory and read into the same document
  // after the main file, so parse sees all their sections together.
  for (const std::string& file : includes) doc.ReadFile(file);
  return parse(doc);
}

// Caller must hold mu_. Returns the entry under key, creating an empty one on first use; an
// existing entry is returned unchanged, which is how a reload rewrites entries that processes
// still hold.
EntryPtr Config::entryLocked(const std::string& key) {
  EntryPtr& e = entries_[key];
  if (e == nullptr) e = std::make_shared<Entry>(GetConfigFileDir());
  return e;
}

std::vector<std::string> Config::parse(const IniDocument& doc) {
  std::vector<const IniSection*> sections = doc.Sections();
  // Groups go first: expandInstances asks program_group_ for each program's group, and only these
  // sections fill it, e.g. group:backend with programs = web, api maps web and api to backend.
  for (const IniSection* s : sections) {
    if (!s->Name().starts_with(kGroupPrefix)) continue;
    EntryPtr group = entryLocked(s->Name());
    group->parse(*s);
    std::string group_name = s->Name().substr(std::string_view(kGroupPrefix).size());
    for (const std::string& program : group->GetPrograms()) program_group_.Add(group_name, program);
  }
  // The program-default entry is not parsed until the third pass, so here it still holds the
  // previous load's keys, which ProgramDefaults overlays with the current section.
  auto previous_defaults = entries_.find(kProgramDefault);
  std::map<std::string, std::string> defaults = ProgramDefaults(
      doc, previous_defaults == entries_.end() ? nullptr : previous_defaults->second.get());
  std::vector<std::string> names;
  for (const IniSection* s : sections) {
    if (s->Name().starts_with(kProgramPrefix)) {
      expandInstances(*s, kProgramPrefix, defaults, &names);
    } else if (s->Name().starts_with(kEventListenerPrefix)) {
      // Event listeners get no program defaults.
      expandInstances(*s, kEventListenerPrefix, {}, &names);
    }
  }
  // Every other section, program-default included, is parsed into an entry keyed by its own
  // section name.
  for (const IniSection* s : sections) {
    const std::string& name = s->Name();
    if (name.starts_with(kGroupPrefix) || name.starts_with(kProgramPrefix) ||
        name.starts_with(kEventListenerPrefix)) {
      continue;
    }
    entryLocked(name)->parse(*s);
  }
  // A control server whose section left the file stays closed: forget it.
  for (const char* server : {"inet_http_server", "unix_http_server"}) {
    if (doc.Section(server) == nullptr) entries_.erase(server);
  }
  // Runs after the program-default entry was rewritten in the third pass, and also reaches program
  // entries from earlier loads that this load did not define.
  applyProgramDefaults();
  // A name is kept at its first occurrence only; instances resolving to one process name share one
  // entry, the later write overlaying the earlier.
  std::unordered_set<std::string> seen;
  std::vector<std::string> unique;
  for (std::string& n : names) {
    if (seen.insert(n).second) unique.push_back(std::move(n));
  }
  return unique;
}

// One entry per instance. Program entries get the defaults filled in while
// they are written, so a process never reads a key the defaults would fill.
void Config::expandInstances(const IniSection& section, const std::string& prefix,
                             const std::map<std::string, std::string>& defaults,
                             std::vector<std::string>* names) {
  const std::string program = section.Name().substr(prefix.size());
  // A missing or unparsable numprocs gives one instance; zero or a negative count gives none,
  // since the loop below does not run.
  int64_t numprocs = ParseInt(ValueOr(section, "numprocs", "")).value_or(1);
  if (numprocs > kMaxNumprocs) {
    applog::WithField("numprocs", numprocs).WithField("program", program)
        .Error("numprocs too large, instances limited to ", kMaxNumprocs);
    numprocs = kMaxNumprocs;
  }
  std::optional<std::string> process_name = section.Get("process_name");
  std::string name_template = process_name ? *process_name : program;
  // Without %(process_num) in process_name every instance evaluates to the same name, so all of
  // them write one entry and one name survives; this is logged, not refused.
  if (numprocs > 1 && (!process_name || process_name->find("%(process_num)") == std::string::npos)) {
    applog::WithField("numprocs", numprocs).WithField("process_name", process_name.value_or(""))
        .Error("no process_num in process name");
  }
  std::string command_template = ValueOr(section, "command", "");
  std::string group = program_group_.GetGroup(program, program);
  // One copy of the section is reused; each pass overwrites command, process_name, numprocs_start
  // and process_num, so no value of an earlier instance reaches the next.
  IniSection instance = section;
  for (int64_t k = 1; k <= numprocs; ++k) {
    // For numprocs=2 and process_name web_%(process_num)s, k=1 gives web_1 and k=2 gives web_2.
    StringExpression expression = NewStringExpression(
        {"program_name", program, "process_num", std::to_string(k), "group_name", group, "here",
         GetConfigFileDir()});
    Result<std::string> command = expression.Eval(command_template);
    // A command or name that fails to evaluate skips only this instance; its number is still used
    // up.
    if (!command.ok()) {
      applog::WithField("error", command.error()).WithField("program", program).Error("get envs failed");
      continue;
    }
    instance.Set("command", SubstituteEnvironment(*command));
    Result<std::string> name = expression.Eval(name_template);
    if (!name.ok()) {
      applog::WithField("error", name.error()).WithField("program", program).Error("get envs failed");
      continue;
    }
    std::string process = SubstituteEnvironment(*name);
    instance.Set("process_name", process);
    // numprocs_start is k-1 and process_num is k, so the first instance holds 0 and 1.
    instance.Set("numprocs_start", std::to_string(k - 1));
    instance.Set("process_num", std::to_string(k));
    // The entry is keyed by the bare process name but named with the section prefix, e.g. key
    // web_1 and name program:web_1.
    instance.SetName(prefix + process);
    entryLocked(process)->parse(instance, group, defaults);
    names->push_back(std::move(process));
  }
}

// Caller holds mu_. Fills each program entry's missing or empty keys from the program-default
// entry, one Set per key; non-empty values are never replaced.
void Config::applyProgramDefaults() {
  auto it = entries_.find(kProgramDefault);
  if (it == entries_.end()) return;
  std::map<std::string, std::string> defaults = it->second->KeyValues();
  for (const auto& [key, entry] : entries_) {
    if (!entry->IsProgram()) continue;
    std::map<std::string, std::string> current = entry->KeyValues();
    for (const auto& [k, v] : defaults) {
      auto c = current.find(k);
      if (c == current.end() || c->second.empty()) entry->Set(k, v);
    }
  }
}

// Takes mu_ itself, so callers must not hold it.
EntryPtr Config::sectionEntry(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = entries_.find(key);
  // A program instance of the same name does not stand in for the section.
  if (it == entries_.end() || it->second->Name() != key) return nullptr;
  return it->second;
}

EntryPtr Config::GetSupervisord() const { return sectionEntry("supervisord"); }
EntryPtr Config::GetInetHTTPServer() const { return sectionEntry("inet_http_server"); }
EntryPtr Config::GetUnixHTTPServer() const { return sectionEntry("unix_http_server"); }
EntryPtr Config::GetSupervisorctl() const { return sectionEntry("supervisorctl"); }

std::vector<EntryPtr> Config::GetEntries(const std::function<bool(const Entry&)>& predicate) const {
  std::vector<EntryPtr> all;
  {
    std::lock_guard lock(mu_);
    all.reserve(entries_.size());
    for (const auto& [key, entry] : entries_) all.push_back(entry);
  }
  std::vector<EntryPtr> out;
  for (EntryPtr& e : all) {
    if (predicate(*e)) out.push_back(std::move(e));
  }
  return out;
}

std::vector<EntryPtr> Config::GetGroups() const {
  return GetEntries([](const Entry& e) { return e.IsGroup(); });
}

std::vector<EntryPtr> Config::GetEventListeners() const {
  return GetEntries([](const Entry& e) { return e.IsEventListener(); });
}

std::vector<EntryPtr> Config::GetPrograms() const {
  return SortProgram(GetEntries([](const Entry& e) { return e.IsProgram(); }));
}

std::vector<std::string> Config::GetProgramNames() const {
  std::vector<std::string> names;
  for (const EntryPtr& e : GetPrograms()) names.push_back(e->GetProgramName());
  return names;
}

EntryPtr Config::GetProgram(const std::string& name) const {
  {
    // Fast path: instances are stored under their process name, which equals the name after
    // program:.
    std::lock_guard lock(mu_);
    auto it = entries_.find(name);
    if (it != entries_.end() && it->second->IsProgram() && it->second->GetProgramName() == name) {
      return it->second;
    }
  }
  // Otherwise every entry is scanned in key order, and the first program whose name matches is
  // returned, even when stored under another key.
  std::vector<EntryPtr> found = GetEntries(
      [&name](const Entry& e) { return e.IsProgram() && e.GetProgramName() == name; });
  return found.empty() ? nullptr : found.front();
}

void Config::RemoveProgram(const std::string& name) {
  std::lock_guard lock(mu_);
  // Only the key and its group mapping go; a process already holding the entry keeps it alive
  // through its shared pointer.
  entries_.erase(name);
  program_group_.Remove(name);
}

ProcessGroup Config::ProgramGroup() const {
  std::lock_guard lock(mu_);
  return program_group_;
}

std::string Config::String() const {
  std::lock_guard lock(mu_);
  std::string out = "configFile:" + config_file_ + "\n";
  for (const auto& [key, entry] : entries_) {
    // Every entry is printed under a [program:<key>] header, whatever its kind.
    out += "[program:" + key + "]\n" + entry->String() + "\n";
  }
  return out;
}

}  // namespace orvane::config
