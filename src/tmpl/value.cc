/*
 * Implements the shared, immutable template value. Booleans, integers and doubles live inline in
 * the scalar union. Strings, lists and objects live in one heap Rep held through a shared_ptr to
 * const, so copying a Value copies a pointer, and the factory is the only place that builds the
 * content. Each factory starts from the null default and sets the kind together with its content.
 * The accessors check the kind before touching the Rep, so a scalar's null Rep is never read.
 * FromJson converts a parsed JSON tree recursively through these factories.
 */
#include "tmpl/value.h"

#include <algorithm>
#include <variant>

#include "base/json_value.h"

namespace orvane::tmpl {

// Only the alternative that kind_ names is stored; string(), array() and object() rely on that
// match when they call std::get.
struct Value::Rep {
  std::variant<std::string, Array, Object> content;
};

namespace {

// These are returned by reference when an accessor is asked for the wrong kind, so the reference
// stays valid for the program's lifetime.
const std::string kEmptyString;
const Value::Array kEmptyArray;
const Value::Object kEmptyObject;

}  // namespace

Value Value::Bool(bool b) {
  Value v;
  v.kind_ = Kind::kBool;
  v.scalar_.b = b;
  return v;
}

Value Value::Int(int64_t i) {
  Value v;
  v.kind_ = Kind::kInt;
  v.scalar_.i = i;
  return v;
}

Value Value::Number(double d) {
  Value v;
  v.kind_ = Kind::kNumber;
  v.scalar_.d = d;
  return v;
}

Value Value::String(std::string s) {
  Value v;
  v.kind_ = Kind::kString;
  v.rep_ = std::make_shared<Rep>(Rep{std::move(s)});
  return v;
}

Value Value::MakeArray(Array items) {
  Value v;
  v.kind_ = Kind::kArray;
  v.rep_ = std::make_shared<Rep>(Rep{std::move(items)});
  return v;
}

Value Value::MakeObject(Object members) {
  // A stable sort keeps equal keys in their given order; the last one wins.
  std::stable_sort(members.begin(), members.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Example: (b,1),(a,2),(b,3) sorts to (a,2),(b,1),(b,3) and then folds to (a,2),(b,3).
  Object unique;
  unique.reserve(members.size());
  for (auto& m : members) {
    if (!unique.empty() && unique.back().first == m.first) {
      unique.back().second = std::move(m.second);
    } else {
      unique.push_back(std::move(m));
    }
  }
  Value v;
  v.kind_ = Kind::kObject;
  v.rep_ = std::make_shared<Rep>(Rep{std::move(unique)});
  return v;
}

// A std::map already holds each key once in sorted order, so its order is taken as it is.
Value Value::MakeObject(std::map<std::string, Value> members) {
  Object sorted;
  sorted.reserve(members.size());
  for (auto& [k, val] : members) sorted.emplace_back(k, std::move(val));
  Value v;
  v.kind_ = Kind::kObject;
  v.rep_ = std::make_shared<Rep>(Rep{std::move(sorted)});
  return v;
}

const std::string& Value::string() const {
  return kind_ == Kind::kString ? std::get<std::string>(rep_->content) : kEmptyString;
}

const Value::Array& Value::array() const {
  return kind_ == Kind::kArray ? std::get<Array>(rep_->content) : kEmptyArray;
}

const Value::Object& Value::object() const {
  return kind_ == Kind::kObject ? std::get<Object>(rep_->content) : kEmptyObject;
}

const Value* Value::Find(std::string_view key) const {
  const Object& members = object();
  // The binary search depends on the sorted, unique-key invariant that both MakeObject overloads
  // set up; a non-object searches the empty list and yields nullptr.
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const auto& m, std::string_view k) { return m.first < k; });
  if (it == members.end() || it->first != key) return nullptr;
  return &it->second;
}

Value FromJson(const json::JsonValue& v) {
  switch (v.kind()) {
    case json::JsonValue::Kind::kNull:
      return Value();
    case json::JsonValue::Kind::kBool:
      return Value::Bool(v.bool_value());
    case json::JsonValue::Kind::kNumber:
      return Value::Number(v.number());
    case json::JsonValue::Kind::kString:
      return Value::String(v.string());
    case json::JsonValue::Kind::kArray: {
      Value::Array items;
      items.reserve(v.array().size());
      for (const auto& e : v.array()) items.push_back(FromJson(e));
      return Value::MakeArray(std::move(items));
    }
    case json::JsonValue::Kind::kObject: {
      Value::Object members;
      members.reserve(v.object().size());
      for (const auto& [k, e] : v.object()) members.emplace_back(k, FromJson(e));
      // JSON member order is arbitrary, so the members go through MakeObject to be sorted and to
      // keep one entry per key.
      return Value::MakeObject(std::move(members));
    }
  }
  // Reached only for a kind outside the six listed enumerators, which yields null.
  return Value();
}

}  // namespace orvane::tmpl
