#include "supervisor/process/command_parser.h"

namespace orvane::process {
namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Index of the quote that closes the one at `open`, or npos.
size_t findClosingQuote(std::string_view s, size_t open) {
  const char quote = s[open];
  for (size_t i = open + 1; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == quote) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Reads the token that starts at `start` (not white space) into `token` and
// returns the index right after it.
size_t readToken(std::string_view s, size_t start, std::string* token) {
  size_t i = start;
  while (i < s.size()) {
    const char c = s[i];
    if (isSpace(c)) break;
    if (c == '\\') {
      i += 2;
      continue;
    }
    if (c == '"' || c == '\'') {
      const size_t close = findClosingQuote(s, i);
      if (close == std::string_view::npos) {  // never closed: runs to the end as written
        i = s.size();
        break;
      }
      if (i == start) {
        *token = std::string(s.substr(start + 1, close - start - 1));
      } else {
        *token = std::string(s.substr(start, close + 1 - start));
      }
      return close + 1;
    }
    ++i;
  }
  if (i > s.size()) i = s.size();  // a backslash as the last character
  *token = std::string(s.substr(start, i - start));
  return i;
}

}  // namespace

Result<std::vector<std::string>> parseCommand(std::string_view command) {
  std::vector<std::string> args;
  size_t pos = 0;
  while (true) {
    while (pos < command.size() && isSpace(command[pos])) ++pos;
    if (pos >= command.size()) break;
    std::string token;
    pos = readToken(command, pos, &token);
    args.push_back(std::move(token));
  }
  if (args.empty()) return Error::Msg("no command from empty string");
  return args;
}

}  // namespace orvane::process
