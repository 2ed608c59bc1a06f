/*
 * Turns template arguments into text and escapes that text for HTML, JavaScript string literals
 * and URL query components. EscaperArgs prepares the single string each escaper receives. Each
 * escaper walks its input once and builds a new string, reserving the input's size up front.
 */
#include "tmpl/escape.h"

#include <cstdio>
#include <vector>

#include "tmpl/go_format.h"
#include "tmpl/unicode.h"

namespace orvane::tmpl::internal {

// A lone string passes through untouched. Anything else, including a single non-string value, is
// printed with Sprint, and nil-like values are shown as <no value>.
std::string EscaperArgs(std::span<const Val> args) {
  if (args.size() == 1 && args[0].k == Val::K::kString) return args[0].str();
  std::vector<Val> printable(args.begin(), args.end());
  for (Val& v : printable) {
    if (v.nilish()) v = Val::Str("<no value>");
  }
  return Sprint(printable);
}

std::string HtmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '"': out.append("&#34;"); break;
      case '\'': out.append("&#39;"); break;
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      // A NUL byte becomes the replacement character U+FFFD, written in UTF-8.
      case '\0': out.append("\uFFFD"); break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string JsEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // ASCII bytes are handled one at a time. A byte at or above 0x80 starts a rune that is decoded
  // as a whole, so its full byte length is skipped in one step.
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '\\': out.append("\\\\"); break;
        case '\'': out.append("\\'"); break;
        case '"': out.append("\\\""); break;
        case '<': out.append("\\u003C"); break;
        case '>': out.append("\\u003E"); break;
        case '&': out.append("\\u0026"); break;
        case '=': out.append("\\u003D"); break;
        default:
          if (c < ' ') {
            out.append("\\u00");
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    DecodedRune d = DecodeRune(s, i);
    if (IsPrint(d.rune)) {
      out.append(s.substr(i, d.size));
    } else {
      char buf[16];
      snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(d.rune));
      out.append(buf);
    }
    i += d.size;
  }
  return out;
}

std::string QueryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Letters, digits and the characters -_.~ are kept, a space becomes '+', and every other byte
    // becomes %XX, so "a b&" becomes "a+b%26".
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_' || c == '.' || c == '~';
    if (keep) {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace orvane::tmpl::internal
