// Selection of the files an [include] section names: white-space separated
// file-name patterns ("*.conf", "%(here)s/conf.d/*.ini") matched, unanchored,
// against the names in a directory. Safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane::config {

// The regular expression of a file-name pattern: pieces between "." joined
// by "\.", with "*" as ".*" and "?" as "."; other characters keep their
// regular-expression meaning.
std::string PatternToRegexp(std::string_view pattern);

// The files named by an include "files" value, in pattern order and, within
// a pattern, in name order. Patterns are expanded with %(here)s = config_dir;
// a pattern that starts with "/" searches its own directory, any other the
// configuration directory (only its last element is matched). Patterns that
// fail to expand or compile and directories that cannot be listed add nothing.
std::vector<std::string> IncludeFiles(std::string_view files, const std::string& config_dir);

// Directory and last element of a path, as the configuration uses them.
std::string DirName(std::string_view path);
std::string BaseName(std::string_view path);

}  // namespace orvane::config
