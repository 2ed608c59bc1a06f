/*
 * Parses INI text into an IniDocument: LineReader splits the text into lines, and one FileParser
 * per text walks them, tracking the open section, the last key and that key's indentation. This
 * lets section headers, key lines, quoted and backslash-continued values and indented continuation
 * lines land in the right IniSection. Each value goes through RemoveInlineComment, DecodeEscapes
 * and SubstituteEnvironment before Set stores it. IniSection and IniDocument each pair a container
 * with a name-to-position map, so lookups hash while iteration keeps first-appearance order.
 * ReadFile reads a bounded number of bytes from a regular file and hands them to ReadText.
 */
#include "supervisor/config/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "supervisor/config/value_text.h"

namespace orvane::config {
namespace {

constexpr std::string_view kTripleQuote = "\"\"\"";

// Hands out the lines of one file's text; a line over the limit ends it.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  bool Next(std::string_view* line) {
    // done_ stays set after an over-long line, so every later call, including those from
    // ReadQuoted and ReadContinued, also returns false and the rest of the text is dropped.
    if (done_ || pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    // The limit is checked before the carriage return is stripped, so a CRLF line counts its CR.
    if (end - pos_ > IniDocument::kMaxLineLength) {
      done_ = true;
      return false;
    }
    *line = text_.substr(pos_, end - pos_);
    if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
    // Skips the line feed; a text ending in a line feed yields no empty final line, because pos_
    // then equals the size.
    pos_ = end + 1;
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  bool done_ = false;
};

size_t LeadingSpace(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && IsSpace(line[n])) ++n;
  return n;
}

size_t TrailingBackslashes(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && s[s.size() - 1 - n] == '\\') ++n;
  return n;
}

// Reads the text of one file, line by line, into a document.
class FileParser {
 public:
  FileParser(IniDocument* doc, std::string_view text) : doc_(doc), lines_(text) {}

  void Run() {
    std::string_view line;
    while (lines_.Next(&line)) ParseLine(line);
  }

 private:
  void ParseLine(std::string_view line) {
    std::string_view trimmed = TrimSpace(line);
    // Headers are recognised before the continuation check, so even an indented "[name]" line
    // opens a section and ends the current key's continuation; a repeated name reopens that
    // section.
    if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
      section_ = &doc_->GetOrAddSection(std::string(TrimSpace(trimmed.substr(1, trimmed.size() - 2))));
      has_key_ = false;
      return;
    }
    size_t indent = LeadingSpace(line);
    // Only lines indented deeper than the key's own line continue it; a blank or comment line at
    // that depth still appends a line, empty once the comment is cut.
    if (has_key_ && indent > key_indent_) {
      ContinueValue(line);
      return;
    }
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') return;
    size_t sep = line.find_first_of("=:");
    if (sep == std::string_view::npos) return;
    std::string key(TrimSpace(line.substr(0, sep)));
    if (key.empty()) return;
    std::string_view rest = line.substr(sep + 1);
    rest.remove_prefix(LeadingSpace(rest));
    // Either reader may pull further lines from lines_, so the next ParseLine call resumes after
    // the whole value.
    std::string raw = rest.starts_with(kTripleQuote) ? ReadQuoted(rest) : ReadContinued(rest);
    key_ = std::move(key);
    key_indent_ = indent;
    has_key_ = true;
    // The unsubstituted text is kept so ContinueValue can extend it and substitute the whole value
    // again; quoted values also pass through comment removal and escape decoding here.
    unsubstituted_ = std::string(TrimSpace(DecodeEscapes(RemoveInlineComment(raw))));
    Section().Set(key_, SubstituteEnvironment(unsubstituted_));
  }

  // A value opened with three double quotes: to the closing ones, which may
  // stand on the same line or a later one.
  std::string ReadQuoted(std::string_view rest) {
    std::string_view right = TrimRightSpace(rest);
    // At least six characters, so opening and closing quotes cannot overlap: """ab""" gives "ab".
    if (right.size() >= 6 && right.ends_with(kTripleQuote)) {
      return std::string(right.substr(3, right.size() - 6));
    }
    std::string raw(rest.substr(3));
    raw += '\n';
    std::string_view line;
    // Without a closing line, every remaining line joins the value.
    while (lines_.Next(&line)) {
      std::string_view r = TrimRightSpace(line);
      if (r.ends_with(kTripleQuote)) {
        raw.append(r.substr(0, r.size() - 3));
        break;
      }
      raw.append(line);
      raw += '\n';
    }
    return raw;
  }

  // An ordinary value; an odd number of trailing backslashes joins the next line.
  std::string ReadContinued(std::string_view rest) {
    std::string raw(TrimRightSpace(rest));
    size_t tail = TrailingBackslashes(raw);
    std::string_view line;
    // An odd count means the last backslash is not itself escaped: "a\" joins the next line, "a\\"
    // does not. pop_back drops only that backslash, and the loop stops at the end of the text.
    while (tail % 2 == 1) {
      raw.pop_back();
      if (!lines_.Next(&line)) break;
      std::string_view appended = TrimRightSpace(line);
      raw.append(appended);
      tail = TrailingBackslashes(appended);
    }
    return raw;
  }

  // A line indented deeper than the current key's line adds a line to its value.
  void ContinueValue(std::string_view line) {
    // Each continuation line is cleaned on its own and joined with a line feed; the whole joined
    // value is then substituted again and replaces the stored one.
    unsubstituted_ += '\n';
    unsubstituted_ += TrimSpace(DecodeEscapes(RemoveInlineComment(line)));
    Section().Set(key_, SubstituteEnvironment(unsubstituted_));
  }

  IniSection& Section() {
    // Keys met before any section header land in a section named "default".
    if (section_ == nullptr) section_ = &doc_->GetOrAddSection("default");
    return *section_;
  }

  IniDocument* doc_;
  LineReader lines_;
  // Points into the document's deque, whose elements stay in place as later sections are added.
  IniSection* section_ = nullptr;
  bool has_key_ = false;
  std::string key_;
  size_t key_indent_ = 0;
  std::string unsubstituted_;  // the current key's value before ${NAME} substitution
};

struct Fd {
  int fd;
  // Closes the descriptor on every return path of ReadFile; a failed open leaves -1, which is
  // skipped.
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

std::optional<std::string> IniSection::Get(const std::string& key) const {
  auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  return keys_[it->second].second;
}

void IniSection::Set(const std::string& key, std::string value) {
  // A new key gets the next position in keys_; a repeated key keeps its first position and only
  // its value changes.
  auto [it, inserted] = index_.try_emplace(key, keys_.size());
  if (inserted) {
    keys_.emplace_back(key, std::move(value));
  } else {
    keys_[it->second].second = std::move(value);
  }
}

bool IniDocument::ReadFile(const std::string& path) {
  // O_NONBLOCK keeps opening a FIFO from blocking before the S_ISREG check can refuse it.
  Fd file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  struct stat st;
  if (file.fd < 0 || fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string text;
  char buf[65536];
  // Stops at kMaxFileSize or end of file; EINTR retries, and any other read error returns false
  // before anything is parsed.
  while (text.size() < kMaxFileSize) {
    ssize_t n = read(file.fd, buf, std::min(sizeof(buf), kMaxFileSize - text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ReadText(text);
  return true;
}

void IniDocument::ReadText(std::string_view text) { FileParser(this, text).Run(); }

const IniSection* IniDocument::Section(const std::string& name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &sections_[it->second];
}

std::vector<const IniSection*> IniDocument::Sections() const {
  std::vector<const IniSection*> out;
  out.reserve(sections_.size());
  for (const IniSection& s : sections_) out.push_back(&s);
  return out;
}

IniSection& IniDocument::GetOrAddSection(const std::string& name) {
  // The map holds each section's position in sections_, so a new name goes to the end and a known
  // one returns its existing section.
  auto [it, inserted] = index_.try_emplace(name, sections_.size());
  if (inserted) sections_.emplace_back(name);
  return sections_[it->second];
}

std::string IniDocument::Serialize() const {
  std::string out;
  for (const IniSection& s : sections_) {
    // Values are written as stored, without escaping, so a multi-line value spans several output
    // lines.
    out += "[" + s.Name() + "]\n";
    for (const auto& [key, value] : s.Keys()) out += key + "=" + value + "\n";
  }
  return out;
}

}  // namespace orvane::config
