// The values the executor works with: the data's JSON values plus what the
// language adds (integers from literals and functions, bytes from indexing
// a string, complex literals), and the difference between a missing value
// and a null one. Plain values; copies share the data's content.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tmpl/value.h"

namespace orvane::tmpl::internal {

struct Val {
  enum class K : uint8_t {
    kInvalid,  // no value at all (a missing key, a nil literal)
    kNil,      // a null element of a list or object
    kBool, kInt, kUint8, kFloat, kComplex, kString, kArray, kMap,
  };

  K k = K::kInvalid;
  union {
    bool b;
    int64_t i;
    double f;
  } s{};
  double im = 0;  // imaginary part of kComplex (the real part is s.f)
  Value v;        // content of kString, kArray and kMap

  static Val Bool(bool b) { Val x; x.k = K::kBool; x.s.b = b; return x; }
  static Val Int(int64_t i) { Val x; x.k = K::kInt; x.s.i = i; return x; }
  static Val Uint8(uint8_t u) { Val x; x.k = K::kUint8; x.s.i = u; return x; }
  static Val Float(double f) { Val x; x.k = K::kFloat; x.s.f = f; return x; }
  static Val Complex(double re, double im) { Val x; x.k = K::kComplex; x.s.f = re; x.im = im; return x; }
  static Val Str(std::string str) { Val x; x.k = K::kString; x.v = Value::String(std::move(str)); return x; }
  static Val Nil() { Val x; x.k = K::kNil; return x; }

  bool valid() const { return k != K::kInvalid; }
  bool nilish() const { return k == K::kInvalid || k == K::kNil; }
  const std::string& str() const { return v.string(); }
  size_t Len() const;  // of a string, list or map
};

// An element of the data (a null becomes kNil).
Val FromData(const Value& v);
// The top-level data (a null becomes kInvalid).
Val FromTop(const Value& v);
// What a registered function sees.
Value ToData(const Val& v);

// The value's type as Go names it ("float64", "map[string]interface {}").
std::string_view TypeName(const Val& v);
// Whether the value counts as true in if, with, and, or and not.
bool Truth(const Val& v);

}  // namespace orvane::tmpl::internal
