// tmpl::Value: the data a template renders, and the values its functions
// take and return.
//
// The data is JSON-shaped: null, booleans, numbers (doubles), strings, lists
// and objects with their keys in sorted order. Functions may also return
// integers (kInt), which the language keeps apart from doubles. Values are
// immutable and share their content, so copies are cheap; a value may be
// read from several threads at once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::json {
class JsonValue;
}

namespace orvane::tmpl {

class Value {
 public:
  enum class Kind { kNull, kBool, kInt, kNumber, kString, kArray, kObject };
  using Array = std::vector<Value>;
  // Members sorted by key (byte order), each key once.
  using Object = std::vector<std::pair<std::string, Value>>;

  Value() = default;  // null
  static Value Bool(bool b);
  static Value Int(int64_t i);
  static Value Number(double d);
  static Value String(std::string s);
  static Value MakeArray(Array items);
  // Members in any order; of a key given twice the last one stays.
  static Value MakeObject(Object members);
  static Value MakeObject(std::map<std::string, Value> members);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }

  // The content of each kind; the accessor of another kind reads as empty.
  bool bool_value() const { return kind_ == Kind::kBool && scalar_.b; }
  int64_t int_value() const { return kind_ == Kind::kInt ? scalar_.i : 0; }
  double number() const { return kind_ == Kind::kNumber ? scalar_.d : 0; }
  const std::string& string() const;
  const Array& array() const;
  const Object& object() const;
  // The member of an object with this key, or nullptr.
  const Value* Find(std::string_view key) const;

 private:
  struct Rep;
  Kind kind_ = Kind::kNull;
  union {
    bool b;
    int64_t i;
    double d;
  } scalar_{};
  std::shared_ptr<const Rep> rep_;
};

// The template data for a decoded JSON value.
Value FromJson(const json::JsonValue& v);

}  // namespace orvane::tmpl
