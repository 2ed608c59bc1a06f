// XmlRpcValue: one value of the XML-RPC wire form (nil, boolean, int, i8,
// double, string, base64, dateTime, array, struct), built by the codec when it
// reads a method call and by the control methods' reply encoder.
// A plain value type: copyable, no shared state, safe to use from any thread
// as long as one object is not written by two threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvane::supervisor {

class XmlRpcValue {
 public:
  enum class Type { kNil, kBoolean, kInt, kI8, kDouble, kString, kBase64, kDateTime, kArray, kStruct };

  XmlRpcValue() = default;  // nil

  static XmlRpcValue Nil() { return XmlRpcValue(); }
  static XmlRpcValue Boolean(bool b) {
    XmlRpcValue v(Type::kBoolean);
    v.int_ = b ? 1 : 0;
    return v;
  }
  // <int> on the wire (<i8> when the value does not fit in 32 bits).
  static XmlRpcValue Int(int64_t i) {
    XmlRpcValue v(Type::kInt);
    v.int_ = i;
    return v;
  }
  // <i8> on the wire, whatever the value.
  static XmlRpcValue I8(int64_t i) {
    XmlRpcValue v(Type::kI8);
    v.int_ = i;
    return v;
  }
  static XmlRpcValue Double(double d) {
    XmlRpcValue v(Type::kDouble);
    v.double_ = d;
    return v;
  }
  static XmlRpcValue String(std::string s) { return Text(Type::kString, std::move(s)); }
  // Raw bytes; the codec writes them in base64.
  static XmlRpcValue Base64(std::string bytes) { return Text(Type::kBase64, std::move(bytes)); }
  // The dateTime.iso8601 text as written on the wire.
  static XmlRpcValue DateTime(std::string iso) { return Text(Type::kDateTime, std::move(iso)); }
  static XmlRpcValue Array(std::vector<XmlRpcValue> items) {
    XmlRpcValue v(Type::kArray);
    v.items_ = std::move(items);
    return v;
  }
  static XmlRpcValue Struct() { return XmlRpcValue(Type::kStruct); }

  Type type() const { return type_; }
  bool IsInteger() const { return type_ == Type::kInt || type_ == Type::kI8; }

  // Meaningful for the matching type only.
  bool AsBool() const { return int_ != 0; }
  int64_t AsInt() const { return int_; }
  double AsDouble() const { return double_; }
  // String, base64 bytes or date-time text.
  const std::string& AsString() const { return text_; }
  // Array items, or struct member values.
  const std::vector<XmlRpcValue>& Items() const { return items_; }
  // Struct member names, parallel to Items().
  const std::vector<std::string>& Names() const { return names_; }

  // Struct: appends a member (order is kept as added).
  XmlRpcValue& Add(std::string name, XmlRpcValue value) {
    names_.push_back(std::move(name));
    items_.push_back(std::move(value));
    return *this;
  }
  // Array: appends an item.
  XmlRpcValue& Append(XmlRpcValue value) {
    items_.push_back(std::move(value));
    return *this;
  }
  // Struct: the first member of that name, or null.
  const XmlRpcValue* Find(const std::string& name) const {
    for (size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) return &items_[i];
    return nullptr;
  }

  friend bool operator==(const XmlRpcValue& a, const XmlRpcValue& b) = default;

 private:
  explicit XmlRpcValue(Type t) : type_(t) {}
  static XmlRpcValue Text(Type t, std::string s) {
    XmlRpcValue v(t);
    v.text_ = std::move(s);
    return v;
  }

  Type type_ = Type::kNil;
  int64_t int_ = 0;
  double double_ = 0;
  std::string text_;
  std::vector<XmlRpcValue> items_;
  std::vector<std::string> names_;
};

}  // namespace orvane::supervisor
