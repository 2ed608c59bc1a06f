// JsonValue: any JSON value, as a generic decoder produces it.
//
// Numbers are doubles, objects are maps with sorted keys (a key given twice
// keeps its last value), arrays keep their order. Used for the configuration
// file's key/value map and the template data. A plain value type: copy it
// freely; a single value is not synchronised.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::json {

class JsonValue {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  using Array = std::vector<JsonValue>;
  using Object = std::map<std::string, JsonValue>;

  JsonValue() = default;                                                     // null
  JsonValue(bool b) : kind_(Kind::kBool), bool_(b) {}                        // NOLINT
  JsonValue(double n) : kind_(Kind::kNumber), number_(n) {}                  // NOLINT
  JsonValue(int n) : kind_(Kind::kNumber), number_(n) {}                     // NOLINT
  JsonValue(std::string s) : kind_(Kind::kString), string_(std::move(s)) {}  // NOLINT
  JsonValue(const char* s) : kind_(Kind::kString), string_(s) {}             // NOLINT
  JsonValue(Array a) : kind_(Kind::kArray), array_(std::move(a)) {}          // NOLINT
  JsonValue(Object o) : kind_(Kind::kObject), object_(std::move(o)) {}       // NOLINT

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  bool is_bool() const { return kind_ == Kind::kBool; }
  bool is_number() const { return kind_ == Kind::kNumber; }
  bool is_string() const { return kind_ == Kind::kString; }
  bool is_array() const { return kind_ == Kind::kArray; }
  bool is_object() const { return kind_ == Kind::kObject; }

  // The content of each kind; the accessor of another kind reads as empty.
  bool bool_value() const { return bool_; }
  double number() const { return number_; }
  const std::string& string() const { return string_; }
  const Array& array() const { return array_; }
  const Object& object() const { return object_; }
  Array& array() { return array_; }
  Object& object() { return object_; }

  // Turns this value into an empty value of the given kind.
  void Reset(Kind kind);
  // The compact JSON text (keys sorted; "<", ">" and "&" escaped).
  std::string Serialize() const;

  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  Kind kind_ = Kind::kNull;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  Array array_;
  Object object_;
};

// The writer's building blocks. AppendQuoted writes a JSON string: "<", ">",
// "&", U+2028 and U+2029 as \u escapes, invalid UTF-8 as U+FFFD.
// AppendNumber writes the shortest text that reads back as the same double,
// in exponent form only below 1e-6 or from 1e21 on (negative zero as 0).
void AppendQuoted(std::string* out, std::string_view s);
void AppendNumber(std::string* out, double v);
// The length of the valid UTF-8 sequence starting at s[i], or 0 when the
// bytes there are not one (overlong forms and surrogates are not valid).
size_t Utf8SequenceLength(std::string_view s, size_t i);

}  // namespace orvane::json
