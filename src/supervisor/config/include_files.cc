/*
 * Turns an [include] files value into a list of paths: each pattern is expanded with %(here)s and
 * split into a directory and a last element. The last element becomes an RE2 expression, which is
 * matched unanchored against the directory's sorted entries. Also provides the DirName and
 * BaseName path helpers that Config uses for its configuration directory.
 */
#include "supervisor/config/include_files.h"

#include <dirent.h>
#include <re2/re2.h>

#include <algorithm>
#include <memory>

#include "supervisor/config/string_expression.h"
#include "supervisor/config/value_text.h"

namespace orvane::config {
namespace {

// Lets unique_ptr call closedir on every return from ListDir.
struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// File names in the directory, sorted; false when it cannot be listed.
bool ListDir(const std::string& dir, std::vector<std::string>* names) {
  std::unique_ptr<DIR, DirCloser> d(opendir(dir.c_str()));
  if (!d) return false;
  while (dirent* e = readdir(d.get())) {
    std::string_view name = e->d_name;
    // Every kind of entry, subdirectories included, is listed; only "." and ".." are skipped, and
    // the sort is bytewise.
    if (name != "." && name != "..") names->emplace_back(name);
  }
  std::sort(names->begin(), names->end());
  return true;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  // An empty dir yields the bare name, and a trailing slash is not doubled: ("conf.d/", "a.ini")
  // gives conf.d/a.ini.
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

std::string DirName(std::string_view path) {
  size_t slash = path.rfind('/');
  // e.g. "a.conf" gives ".", "/etc//a.conf" gives "/etc", "/a.conf" gives "/".
  if (slash == std::string_view::npos) return ".";
  std::string_view dir = path.substr(0, slash);
  while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  return dir.empty() ? "/" : std::string(dir);
}

std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return ".";
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string PatternToRegexp(std::string_view pattern) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    // e.g. "*.conf" becomes .*\.conf.
    if (c == '.') out += "\\.";
    else if (c == '*') out += ".*";
    else if (c == '?') out += '.';
    else out += c;
  }
  return out;
}

std::vector<std::string> IncludeFiles(std::string_view files, const std::string& config_dir) {
  std::vector<std::string> out;
  for (const std::string& raw : SplitFields(files)) {
    Result<std::string> pattern = NewStringExpression({"here", config_dir}).Eval(raw);
    if (!pattern.ok()) continue;
    std::string dir = pattern->starts_with('/') ? DirName(*pattern) : config_dir;
    RE2::Options options(RE2::Quiet);
    // Quiet keeps a bad pattern from logging; Latin-1 matches file names byte by byte, whatever
    // their encoding.
    options.set_encoding(RE2::Options::EncodingLatin1);
    RE2 regexp(PatternToRegexp(BaseName(*pattern)), options);
    if (!regexp.ok()) continue;
    std::vector<std::string> names;
    if (!ListDir(dir, &names)) continue;
    for (const std::string& name : names) {
      // PartialMatch is unanchored, so .*\.conf also takes a.conf.bak.
      if (RE2::PartialMatch(name, regexp)) out.push_back(JoinPath(dir, name));
    }
  }
  return out;
}

}  // namespace orvane::config
