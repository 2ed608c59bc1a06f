// The INI dialect of the supervisor configuration: IniDocument reads files or
// texts into named sections of key/value pairs. Sections met again are
// reopened and merged; a key given again replaces its value. Reading never
// fails: unreadable files add nothing, unparsable lines are ignored.
// Plain values, not thread-safe: one reader builds a document at a time.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvane::config {

// One section: its name and its keys in the order first given.
class IniSection {
 public:
  explicit IniSection(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::vector<std::pair<std::string, std::string>>& Keys() const { return keys_; }
  bool Has(const std::string& key) const { return index_.count(key) != 0; }
  // The value, or nothing when the key is absent.
  std::optional<std::string> Get(const std::string& key) const;
  // Sets or replaces a key's value.
  void Set(const std::string& key, std::string value);

 private:
  std::string name_;
  std::vector<std::pair<std::string, std::string>> keys_;
  std::unordered_map<std::string, size_t> index_;
};

// Sections read from one or more files, in the order of their first appearance.
class IniDocument {
 public:
  // Longest line (bytes before the line feed) a file may hold; a longer line
  // ends the reading of its file.
  static constexpr size_t kMaxLineLength = 65535;
  // Most bytes read from one file; the rest of a larger file is ignored.
  static constexpr size_t kMaxFileSize = 64 << 20;

  IniDocument() = default;
  IniDocument(const IniDocument&) = delete;
  IniDocument& operator=(const IniDocument&) = delete;

  // Reads a regular file into the document; false (adding nothing) when it
  // cannot be opened or read. Other kinds of file (FIFOs, devices) are refused,
  // and only the first kMaxFileSize bytes are read (/proc/kcore is "regular").
  bool ReadFile(const std::string& path);
  // Reads one file's text into the document.
  void ReadText(std::string_view text);

  // The section of that name, or nullptr.
  const IniSection* Section(const std::string& name) const;
  // Every section, in order of first appearance.
  std::vector<const IniSection*> Sections() const;
  // The section of that name, created empty when missing.
  IniSection& GetOrAddSection(const std::string& name);

  // "[name]\nkey=value\n..." for every section, for tests and diagnostics.
  std::string Serialize() const;

 private:
  std::deque<IniSection> sections_;
  std::unordered_map<std::string, size_t> index_;
};

// The processing of one value, exposed for tests. Each works on a value
// that starts at its first non-blank character.
// Cuts the value at the first "#" or ";" preceded by white space (a backslash
// exempts the character after it) and trims what is left.
std::string RemoveInlineComment(std::string_view value);
// Decodes backslash escapes (\ooo, \xHHHH, \0 \a \b \f \n \r \t \v, \<char>).
std::string DecodeEscapes(std::string_view value);
// Replaces ${NAME}, ${NAME:-text} and ${NAME:text} with the environment.
std::string SubstituteEnvironment(std::string_view value);

}  // namespace orvane::config
