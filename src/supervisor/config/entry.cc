/*
 * Holds one configuration section as a trimmed key/value map plus a name and group behind a
 * reader-writer lock, and turns raw values into strings, numbers, booleans, byte counts, lists and
 * environment items on demand. Each getter first copies the value and section name under the
 * shared lock, then parses or evaluates the copy unlocked, falling back to the caller's default or
 * dropping the item on failure. Expression getters build their variables from the entry's own
 * name, group, process_num and configuration directory. The parse overloads and Set write under
 * the exclusive lock and only add or overwrite keys.
 */
#include "supervisor/config/entry.h"

#include <mutex>
#include <optional>

#include "base/log.h"
#include "supervisor/config/ini.h"
#include "supervisor/config/string_expression.h"
#include "supervisor/config/value_text.h"

namespace orvane::config {
namespace {

// e.g. ("program:web", "program:") gives "web", while ("group:x", "program:") gives an empty
// string.
std::string AfterPrefix(const std::string& name, std::string_view prefix) {
  return name.starts_with(prefix) ? name.substr(prefix.size()) : std::string();
}

// The items of an environment list, before expansion (see GetEnv).
std::vector<std::string> SplitEnvItems(std::string_view s) {
  std::vector<std::string> items;
  // Name and value are both trimmed, including the contents of a quoted value.
  auto take = [&items](std::string_view name, std::string_view value) {
    items.push_back(std::string(TrimSpace(name)) + "=" + std::string(TrimSpace(value)));
  };
  size_t pos = 0;
  while (pos < s.size()) {
    size_t eq = s.find('=', pos);
    if (eq == std::string_view::npos) break;  // a trailing item without "=" adds nothing
    std::string_view name = s.substr(pos, eq - pos);
    // A value opening with a double quote runs to the next quote, so it may hold commas: A=1,
    // B="x,y",C=3 gives A=1, B=x,y and C=3.
    if (eq + 1 < s.size() && s[eq + 1] == '"') {
      size_t close = s.find('"', eq + 2);
      // An unclosed quote ends the list and drops this item.
      if (close == std::string_view::npos) break;
      take(name, s.substr(eq + 2, close - eq - 2));
      // Only a comma directly after the closing quote continues; anything else, even a space, ends
      // the list there.
      if (close + 1 >= s.size() || s[close + 1] != ',') break;
      pos = close + 2;
    } else {
      size_t comma = s.find(',', eq + 1);
      // An unquoted value runs to the next comma or the end of the text.
      take(name, s.substr(eq + 1, comma == std::string_view::npos ? s.npos : comma - eq - 1));
      if (comma == std::string_view::npos) break;
      pos = comma + 1;
    }
  }
  return items;
}

}  // namespace

// Value and section name are copied under one lock, so a log line names the section the value came
// from.
struct Entry::Snapshot {
  std::optional<std::string> value;
  std::string name;
};

Entry::Entry(std::string config_dir) : config_dir_(std::move(config_dir)) {}

std::string Entry::ConfigDir() const { return config_dir_; }

std::string Entry::Group() const {
  std::shared_lock lock(mu_);
  return group_;
}

std::string Entry::Name() const {
  std::shared_lock lock(mu_);
  return name_;
}

void Entry::SetGroup(std::string group) {
  std::unique_lock lock(mu_);
  group_ = std::move(group);
}

void Entry::SetName(std::string name) {
  std::unique_lock lock(mu_);
  name_ = std::move(name);
}

bool Entry::IsProgram() const { return Name().starts_with(kProgramPrefix); }
bool Entry::IsEventListener() const { return Name().starts_with(kEventListenerPrefix); }
bool Entry::IsGroup() const { return Name().starts_with(kGroupPrefix); }
std::string Entry::GetProgramName() const { return AfterPrefix(Name(), kProgramPrefix); }
std::string Entry::GetEventListenerName() const {
  return AfterPrefix(Name(), kEventListenerPrefix);
}
std::string Entry::GetGroupName() const { return AfterPrefix(Name(), kGroupPrefix); }

Entry::Snapshot Entry::Read(const std::string& key) const {
  std::shared_lock lock(mu_);
  Snapshot s;
  s.name = name_;
  auto it = key_values_.find(key);
  // An absent key leaves value empty, which keeps it apart from a key set to the empty string.
  if (it != key_values_.end()) s.value = it->second;
  return s;
}

std::vector<std::string> Entry::GetPrograms() const {
  Snapshot s = Read("programs");
  // Only group entries have programs; any other kind, or a group without the key, gives an empty
  // list.
  if (!s.name.starts_with(kGroupPrefix) || !s.value) return {};
  std::vector<std::string> programs = SplitString(*s.value, ",");
  for (std::string& p : programs) p = std::string(TrimSpace(p));
  return programs;
}

bool Entry::HasParameter(const std::string& key) const { return Read(key).value.has_value(); }

std::string Entry::GetString(const std::string& key, const std::string& default_value) const {
  Snapshot s = Read(key);
  if (!s.value) return default_value;
  // Among the variables only here is passed; program variables are not available to GetString.
  Result<std::string> r = NewStringExpression({"here", config_dir_}).Eval(*s.value);
  if (r.ok()) return std::move(r).value();
  applog::WithField("error", r.error())
      .WithField("program", AfterPrefix(s.name, kProgramPrefix))
      .WithField("key", key)
      .Warn("Unable to parse expression");
  return default_value;
}

// Variables of the program getters, without host_node_name.
std::vector<std::string> Entry::ProgramVars() const {
  // Read before taking mu_: GetString takes the shared lock itself, and locking a
  // std::shared_mutex again on the same thread is undefined behaviour.
  std::string process_num = GetString("process_num", "0");
  std::shared_lock lock(mu_);
  // Event-listener entries use the name after eventlistener:; any other kind gets an empty
  // program_name.
  std::string program_name = name_.starts_with(kProgramPrefix)
                                 ? AfterPrefix(name_, kProgramPrefix)
                                 : AfterPrefix(name_, kEventListenerPrefix);
  return {"program_name", program_name, "process_num", process_num,
          "group_name",   group_,       "here",        config_dir_};
}

std::string Entry::GetStringExpression(const std::string& key) const {
  Snapshot s = Read(key);
  // An empty value is returned empty without being evaluated.
  if (!s.value || s.value->empty()) return std::string();
  std::vector<std::string> vars = ProgramVars();
  vars.insert(vars.begin(), {"host_node_name", "Unknown"});  // replaced when readable
  Result<std::string> r = NewStringExpression(vars).Eval(*s.value);
  if (r.ok()) return std::move(r).value();
  applog::WithField("error", r.error())
      .WithField("program", AfterPrefix(s.name, kProgramPrefix))
      .WithField("key", key)
      .Warn("unable to parse expression");
  // Unlike GetString, failure returns the raw unexpanded value rather than a default.
  return *s.value;
}

int64_t Entry::GetInt(const std::string& key, int64_t default_value) const {
  Snapshot s = Read(key);
  if (!s.value) return default_value;
  // A value that does not parse, e.g. "10s", gives the default.
  return ParseInt(*s.value).value_or(default_value);
}

bool Entry::GetBool(const std::string& key, bool default_value) const {
  Snapshot s = Read(key);
  if (!s.value) return default_value;
  return ParseBool(*s.value).value_or(default_value);
}

int64_t Entry::GetBytes(const std::string& key, int64_t default_value) const {
  Snapshot s = Read(key);
  if (!s.value) return default_value;
  const std::string& v = *s.value;
  // At least one character must precede the suffix; a bare "KB" falls through to ParseInt and
  // gives the default.
  if (v.size() > 2) {
    std::string_view unit = std::string_view(v).substr(v.size() - 2);
    // e.g. "10MB" gives 10 * 1048576 = 10485760; "10mb" or "10B" has factor 0, and ParseInt of the
    // whole text then fails, giving the default.
    int64_t factor = unit == "KB" ? 1024 : unit == "MB" ? 1048576 : unit == "GB" ? 1073741824 : 0;
    if (factor != 0) {
      std::optional<int64_t> n = ParseInt(std::string_view(v).substr(0, v.size() - 2));
      int64_t product = 0;
      // A number that does not parse or a product beyond int64_t gives the default, e.g.
      // 9000000000GB overflows.
      if (!n || __builtin_mul_overflow(*n, factor, &product)) return default_value;
      return product;
    }
  }
  return ParseInt(v).value_or(default_value);
}

std::vector<std::string> Entry::GetStringArray(const std::string& key,
                                               const std::string& separator) const {
  Snapshot s = Read(key);
  if (!s.value) return {};
  return SplitString(*s.value, separator);
}

std::vector<std::string> Entry::GetEnv(const std::string& key) const {
  Snapshot s = Read(key);
  if (!s.value) return {};
  std::vector<std::string> items = SplitEnvItems(*s.value);
  if (items.empty()) return items;
  // Items are split before expansion, so a comma produced by a variable does not start a new item.
  StringExpression expression = NewStringExpression(ProgramVars());
  std::vector<std::string> out;
  for (const std::string& item : items) {
    Result<std::string> r = expression.Eval(item);
    if (r.ok()) out.push_back(std::move(r).value());
  }
  return out;
}

std::string Entry::String() const {
  std::shared_lock lock(mu_);
  // The section name is not printed, only directory, group and keys.
  std::string out = "configDir=" + config_dir_ + "\ngroup=" + group_ + "\n";
  for (const auto& [key, value] : key_values_) out += key + "=" + value + "\n";
  return out;
}

void Entry::parse(const IniSection& section) {
  std::unique_lock lock(mu_);
  name_ = section.Name();
  // Keys are overwritten or added, never removed, so a key deleted from the file keeps its earlier
  // value after a reload.
  for (const auto& [key, value] : section.Keys()) key_values_[key] = std::string(TrimSpace(value));
}

void Entry::parse(const IniSection& section, const std::string& group,
                  const std::map<std::string, std::string>& defaults) {
  std::unique_lock lock(mu_);
  name_ = section.Name();
  group_ = group;
  for (const auto& [key, value] : section.Keys()) key_values_[key] = std::string(TrimSpace(value));
  for (const auto& [key, value] : defaults) {
    // operator[] inserts an absent key as empty, so absent and empty keys both take the default; a
    // non-empty value from the section or an earlier load stays.
    std::string& current = key_values_[key];
    if (current.empty()) current = value;
  }
}

void Entry::Set(const std::string& key, const std::string& value) {
  std::unique_lock lock(mu_);
  key_values_[key] = std::string(TrimSpace(value));
}

std::map<std::string, std::string> Entry::KeyValues() const {
  std::shared_lock lock(mu_);
  return key_values_;
}

}  // namespace orvane::config
