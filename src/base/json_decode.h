// Reading JSON text into plain records, and writing records back as JSON.
//
// A record type takes part by declaring its fields once, with a function
// `DescribeJson` in the record's own namespace (found by argument lookup):
//
//   struct Command {
//     std::string Type, Src, Dest;
//     std::vector<std::vector<std::string>> Cmd;
//   };
//   inline void DescribeJson(json::Fields<Command>& f) {
//     f("Type", &Command::Type)("Src", &Command::Src)("Dest", &Command::Dest)("Cmd",
//     &Command::Cmd);
//   }
//
//   Command c;
//   Error err = json::Decode(text, &c);     // text holds exactly one JSON value
//   std::string line = json::Encode(c);     // {"Type":"shell","Src":"",...}
//
// Field types: std::string, bool, integers, double, std::vector<E>,
// std::map<std::string, E>, JsonValue (any JSON value) and other records,
// nested freely. Reading rules:
//   - a key matches a field whatever its letter case; keys that match no field
//     are skipped; when several keys name one field, the last one wins;
//   - null or a missing key leaves a field as it is (a list, map or JsonValue
//     becomes empty), so a fresh record keeps its zero values;
//   - a value of the wrong JSON type is an error, and so is a number with a
//     fraction or exponent, or out of range, for an integer field;
//   - a list is refilled from scratch; a nested record or a map takes the
//     members of a repeated key over what the earlier one set;
//   - bytes that are not valid UTF-8, and \u escapes of lone surrogates,
//     read as U+FFFD inside strings;
//   - nesting deeper than 10000 levels is an error.
// Writing puts fields in declaration order on one line, escapes "<", ">" and
// "&" as \u003c, \u003e and \u0026, and writes empty lists and maps as null.
// Decoding and encoding touch only their arguments: safe from any thread.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json_value.h"

namespace orvane::json {

template <typename T>
class Fields;

// A type that declared its fields with DescribeJson.
template <typename T>
concept Record = requires(Fields<T>& f) {
  DescribeJson(f);
};

namespace detail {

// A JSON number as the reader saw it.
struct Number {
  enum class Kind { kInteger, kUnsigned, kFloat };
  Kind kind = Kind::kInteger;
  int64_t integer = 0;
  uint64_t unsigned_value = 0;
  double floating = 0;
  std::string_view raw;  // the text as written (floats)
  std::string Text() const;
  double AsDouble() const;
};

class Container;

// Receives one JSON value into a target. Each call returns false (or
// nullptr) when the JSON kind does not fit the target's type.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual std::string_view TypeName() const = 0;
  virtual bool Null() { return true; }
  virtual bool Bool(bool) { return false; }
  virtual bool Num(const Number&) { return false; }
  virtual bool Str(std::string&) { return false; }
  virtual std::unique_ptr<Container> Object() { return nullptr; }
  virtual std::unique_ptr<Container> Array() { return nullptr; }
};

// An open object or array: hands out the sinks of its members.
class Container {
 public:
  virtual ~Container() = default;
  // The sink of the member under `key` (objects), or nullptr to skip it;
  // `name` receives the field name used in error texts.
  virtual std::unique_ptr<Sink> Member(const std::string& /*key*/, std::string* /*name*/) {
    return nullptr;
  }
  // The sink of the next element (arrays).
  virtual std::unique_ptr<Sink> Element() { return nullptr; }
};

template <typename M>
std::unique_ptr<Sink> MakeSink(M* target);
template <typename M>
void EncodeValue(const M& value, std::string* out);

// Runs the reader over `text` into `root`. With `first_only`, text after the
// first value is not looked at and text of white space only is end of input.
Error Parse(std::string_view text, Sink& root, bool first_only);

template <typename V>
struct IsVector : std::false_type {};
template <typename E, typename A>
struct IsVector<std::vector<E, A>> : std::true_type {};
template <typename V>
struct IsStringMap : std::false_type {};
template <typename E, typename C, typename A>
struct IsStringMap<std::map<std::string, E, C, A>> : std::true_type {};

}  // namespace detail

// The field table of record type T, filled by DescribeJson.
template <typename T>
class Fields {
 public:
  struct Field {
    std::string name;
    std::function<std::unique_ptr<detail::Sink>(T*)> sink;
    std::function<void(const T&, std::string*)> encode;
  };

  // Declares the field `name` stored in `member`.
  template <typename M>
  Fields& operator()(std::string name, M T::*member) {
    fields_.push_back(
        {std::move(name), [member](T* obj) { return detail::MakeSink(&(obj->*member)); },
         [member](const T& obj, std::string* out) { detail::EncodeValue(obj.*member, out); }});
    return *this;
  }

  // The field a key names: the exact spelling first, then any letter case.
  const Field* Find(std::string_view key) const {
    for (const Field& f : fields_)
      if (f.name == key) return &f;
    for (const Field& f : fields_)
      if (EqualFoldAscii(f.name, key)) return &f;
    return nullptr;
  }
  const std::vector<Field>& fields() const { return fields_; }

 private:
  static bool EqualFoldAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
      char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
      if (x != y) return false;
    }
    return true;
  }

  std::vector<Field> fields_;
};

// The field table of T, built once.
template <Record T>
const Fields<T>& TableOf() {
  static const Fields<T>* table = [] {
    auto* f = new Fields<T>();  // lives for the whole process
    DescribeJson(*f);
    return f;
  }();
  return *table;
}

// Decodes `text`, which must hold exactly one JSON value (white space around
// it allowed), into *out.
template <typename T>
Error Decode(std::string_view text, T* out) {
  auto sink = detail::MakeSink(out);
  return detail::Parse(text, *sink, false);
}

// Decodes the first JSON value of `text` into *out; what follows it is not
// looked at. Text of white space only gives the end-of-input error.
template <typename T>
Error DecodeFirst(std::string_view text, T* out) {
  auto sink = detail::MakeSink(out);
  return detail::Parse(text, *sink, true);
}

// True for the error of DecodeFirst on text that holds no value ("EOF").
bool IsEndOfInput(const Error& err);

// The JSON text of `value` on one line.
template <typename T>
std::string Encode(const T& value) {
  std::string out;
  detail::EncodeValue(value, &out);
  return out;
}

namespace detail {

class StringSink : public Sink {
 public:
  explicit StringSink(std::string* t) : t_(t) {}
  std::string_view TypeName() const override { return "string"; }
  bool Str(std::string& s) override {
    *t_ = std::move(s);
    return true;
  }

 private:
  std::string* t_;
};

class BoolSink : public Sink {
 public:
  explicit BoolSink(bool* t) : t_(t) {}
  std::string_view TypeName() const override { return "boolean"; }
  bool Bool(bool b) override {
    *t_ = b;
    return true;
  }

 private:
  bool* t_;
};

template <typename I>
class IntSink : public Sink {
 public:
  explicit IntSink(I* t) : t_(t) {}
  std::string_view TypeName() const override { return "integer"; }
  bool Num(const Number& n) override {
    if (n.kind == Number::Kind::kInteger && std::in_range<I>(n.integer)) {
      *t_ = static_cast<I>(n.integer);
      return true;
    }
    if (n.kind == Number::Kind::kUnsigned && std::in_range<I>(n.unsigned_value)) {
      *t_ = static_cast<I>(n.unsigned_value);
      return true;
    }
    return false;
  }

 private:
  I* t_;
};

class DoubleSink : public Sink {
 public:
  explicit DoubleSink(double* t) : t_(t) {}
  std::string_view TypeName() const override { return "number"; }
  bool Num(const Number& n) override {
    *t_ = n.AsDouble();
    return true;
  }

 private:
  double* t_;
};

// Any JSON value; numbers become doubles.
class ValueSink : public Sink {
 public:
  explicit ValueSink(JsonValue* t) : t_(t) {}
  std::string_view TypeName() const override { return "any"; }
  bool Null() override;
  bool Bool(bool b) override;
  bool Num(const Number& n) override;
  bool Str(std::string& s) override;
  std::unique_ptr<Container> Object() override;
  std::unique_ptr<Container> Array() override;

 private:
  JsonValue* t_;
};

template <typename E>
class VectorContainer : public Container {
 public:
  explicit VectorContainer(std::vector<E>* t) : t_(t) {}
  std::unique_ptr<Sink> Element() override {
    t_->emplace_back();
    return MakeSink(&t_->back());
  }

 private:
  std::vector<E>* t_;
};

template <typename E>
class VectorSink : public Sink {
 public:
  explicit VectorSink(std::vector<E>* t) : t_(t) {}
  std::string_view TypeName() const override { return "list"; }
  bool Null() override {
    t_->clear();
    return true;
  }
  std::unique_ptr<Container> Array() override {
    t_->clear();
    return std::make_unique<VectorContainer<E>>(t_);
  }

 private:
  std::vector<E>* t_;
};

template <typename M>
class MapContainer : public Container {
 public:
  explicit MapContainer(M* t) : t_(t) {}
  std::unique_ptr<Sink> Member(const std::string& key, std::string* name) override {
    *name = key;
    auto& slot = (*t_)[key];
    slot = typename M::mapped_type();
    return MakeSink(&slot);
  }

 private:
  M* t_;
};

template <typename M>
class MapSink : public Sink {
 public:
  explicit MapSink(M* t) : t_(t) {}
  std::string_view TypeName() const override { return "map"; }
  bool Null() override {
    t_->clear();
    return true;
  }
  std::unique_ptr<Container> Object() override { return std::make_unique<MapContainer<M>>(t_); }

 private:
  M* t_;
};

template <typename T>
class RecordContainer : public Container {
 public:
  explicit RecordContainer(T* t) : t_(t) {}
  std::unique_ptr<Sink> Member(const std::string& key, std::string* name) override {
    const auto* field = TableOf<T>().Find(key);
    if (field == nullptr) return nullptr;
    *name = field->name;
    return field->sink(t_);
  }

 private:
  T* t_;
};

template <typename T>
class RecordSink : public Sink {
 public:
  explicit RecordSink(T* t) : t_(t) {}
  std::string_view TypeName() const override { return "object"; }
  std::unique_ptr<Container> Object() override { return std::make_unique<RecordContainer<T>>(t_); }

 private:
  T* t_;
};

template <typename>
inline constexpr bool kAlwaysFalse = false;

template <typename M>
std::unique_ptr<Sink> MakeSink(M* target) {
  if constexpr (std::is_same_v<M, std::string>) {
    return std::make_unique<StringSink>(target);
  } else if constexpr (std::is_same_v<M, bool>) {
    return std::make_unique<BoolSink>(target);
  } else if constexpr (std::is_integral_v<M>) {
    return std::make_unique<IntSink<M>>(target);
  } else if constexpr (std::is_same_v<M, double>) {
    return std::make_unique<DoubleSink>(target);
  } else if constexpr (std::is_same_v<M, JsonValue>) {
    return std::make_unique<ValueSink>(target);
  } else if constexpr (IsVector<M>::value) {
    return std::make_unique<VectorSink<typename M::value_type>>(target);
  } else if constexpr (IsStringMap<M>::value) {
    return std::make_unique<MapSink<M>>(target);
  } else if constexpr (Record<M>) {
    return std::make_unique<RecordSink<M>>(target);
  } else {
    static_assert(kAlwaysFalse<M>, "this type has no JSON binding");
  }
}

template <typename M>
void EncodeValue(const M& value, std::string* out) {
  if constexpr (std::is_same_v<M, std::string>) {
    AppendQuoted(out, value);
  } else if constexpr (std::is_same_v<M, bool>) {
    *out += value ? "true" : "false";
  } else if constexpr (std::is_integral_v<M>) {
    *out += fmt::format("{}", value);
  } else if constexpr (std::is_same_v<M, double>) {
    AppendNumber(out, value);
  } else if constexpr (std::is_same_v<M, JsonValue>) {
    *out += value.Serialize();
  } else if constexpr (IsVector<M>::value) {
    if (value.empty()) {
      *out += "null";
      return;
    }
    char sep = '[';
    for (const auto& e : value) {
      out->push_back(sep);
      sep = ',';
      EncodeValue(e, out);
    }
    out->push_back(']');
  } else if constexpr (IsStringMap<M>::value) {
    if (value.empty()) {
      *out += "null";
      return;
    }
    char sep = '{';
    for (const auto& [k, v] : value) {
      out->push_back(sep);
      sep = ',';
      AppendQuoted(out, k);
      out->push_back(':');
      EncodeValue(v, out);
    }
    out->push_back('}');
  } else if constexpr (Record<M>) {
    char sep = '{';
    for (const auto& f : TableOf<M>().fields()) {
      out->push_back(sep);
      sep = ',';
      AppendQuoted(out, f.name);
      out->push_back(':');
      f.encode(value, out);
    }
    if (sep == '{') out->push_back('{');
    out->push_back('}');
  } else {
    static_assert(kAlwaysFalse<M>, "this type has no JSON binding");
  }
}

}  // namespace detail
}  // namespace orvane::json
