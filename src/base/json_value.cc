/*
 * Turns JsonValue trees into compact JSON text and compares them. Serialize recurses through
 * arrays and objects. It writes doubles with AppendNumber and writes strings and object keys with
 * AppendQuoted, which asks Utf8SequenceLength about each byte from 0x80 up. Keys come out in the
 * map's sorted order, so equal values give the same text.
 */
#include "base/json_value.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace orvane::json {
namespace {

void AppendControl(std::string* out, unsigned char c) {
  switch (c) {
    case '\n':
      *out += "\\n";
      break;
    case '\r':
      *out += "\\r";
      break;
    case '\t':
      *out += "\\t";
      break;
    default:
      *out += fmt::format("\\u{:04x}", c);
  }
}

}  // namespace

size_t Utf8SequenceLength(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = 0;
  // Lead bytes 0xC0, 0xC1, 0xF5 and above, and lone continuation bytes 0x80–0xBF, leave n at 0 and
  // are rejected.
  if (c >= 0xC2 && c <= 0xDF)
    n = 2;
  else if (c >= 0xE0 && c <= 0xEF)
    n = 3;
  else if (c >= 0xF0 && c <= 0xF4)
    n = 4;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
  if (c == 0xE0 && c1 < 0xA0) return 0;   // overlong
  if (c == 0xED && c1 >= 0xA0) return 0;  // surrogate
  if (c == 0xF0 && c1 < 0x90) return 0;   // overlong
  if (c == 0xF4 && c1 >= 0x90) return 0;  // above U+10FFFF
  return n;
}

void AppendQuoted(std::string* out, std::string_view s) {
  out->push_back('"');
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      size_t n = Utf8SequenceLength(s, i);
      // Only the one bad byte is replaced and skipped, so a valid sequence right after it still
      // passes through.
      if (n == 0) {
        *out += "\\ufffd";
        ++i;
        continue;
      }
      std::string_view seq = s.substr(i, n);
      // U+2028 and U+2029 are escaped even though they are valid; their last byte tells them
      // apart.
      if (seq == "\xE2\x80\xA8" || seq == "\xE2\x80\xA9")
        *out += seq.back() == '\xA8' ? "\\u2028" : "\\u2029";
      else
        out->append(seq);
      i += n;
      continue;
    }
    if (c < 0x20)
      AppendControl(out, c);
    else if (c == '"')
      *out += "\\\"";
    else if (c == '\\')
      *out += "\\\\";
    else if (c == '<' || c == '>' || c == '&')
      *out += fmt::format("\\u{:04x}", c);
    else
      out->push_back(static_cast<char>(c));
    ++i;
  }
  out->push_back('"');
}

void AppendNumber(std::string* out, double v) {
  if (!std::isfinite(v)) {  // JSON has no such numbers; write what reads back as null
    *out += "null";
    return;
  }
  if (v == 0) v = 0;  // negative zero reads back as 0: write it so
  char buf[64];
  double a = std::fabs(v);
  // Exponent form is used only outside [1e-6, 1e21): 5e-7 prints as "5e-07" and is then trimmed,
  // while 1234.5 stays "1234.5". With no precision, to_chars gives the shortest digits that
  // round-trip.
  bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  auto res = std::to_chars(buf, buf + sizeof buf, v,
                           exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buf, res.ptr);
  size_t n = text.size();
  if (exponent && n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0')
    text.erase(n - 2, 1);  // "1e-07" -> "1e-7"
  *out += text;
}

void JsonValue::Reset(Kind kind) {
  *this = JsonValue();
  kind_ = kind;
}

std::string JsonValue::Serialize() const {
  std::string out;
  switch (kind_) {
    case Kind::kNull:
      out = "null";
      break;
    case Kind::kBool:
      out = bool_ ? "true" : "false";
      break;
    case Kind::kNumber:
      AppendNumber(&out, number_);
      break;
    case Kind::kString:
      AppendQuoted(&out, string_);
      break;
    case Kind::kArray:
      out = "[";
      for (size_t i = 0; i < array_.size(); ++i) {
        if (i > 0) out += ',';
        out += array_[i].Serialize();
      }
      out += ']';
      break;
    case Kind::kObject:
      out = "{";
      for (const auto& [k, v] : object_) {
        // A size above 1 means a member already follows the brace, so every member but the first
        // gets a leading comma.
        if (out.size() > 1) out += ',';
        AppendQuoted(&out, k);
        out += ':';
        out += v.Serialize();
      }
      out += '}';
      break;
  }
  return out;
}

// Only the member of the shared kind is compared. Numbers use double ==, so NaN never equals
// itself and 0 equals -0.
bool operator==(const JsonValue& a, const JsonValue& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case JsonValue::Kind::kNull:
      return true;
    case JsonValue::Kind::kBool:
      return a.bool_ == b.bool_;
    case JsonValue::Kind::kNumber:
      return a.number_ == b.number_;
    case JsonValue::Kind::kString:
      return a.string_ == b.string_;
    case JsonValue::Kind::kArray:
      return a.array_ == b.array_;
    case JsonValue::Kind::kObject:
      return a.object_ == b.object_;
  }
  return false;
}

}  // namespace orvane::json
