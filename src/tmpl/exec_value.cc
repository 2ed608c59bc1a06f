/*
 * Converts between the data's JSON values and the executor's Val, and answers the three questions
 * the executor and printer ask of a Val: its length, its Go type name and its truth. Strings,
 * lists and objects keep the whole Value in v. Booleans and numbers are unpacked into the s union.
 * So FromData and ToData mirror each other for every kind except complex. FromTop differs from
 * FromData only in mapping a null to kInvalid instead of kNil.
 */
#include "tmpl/exec_value.h"

namespace orvane::tmpl::internal {

// Only strings, lists and maps carry a length; scalars and both nil kinds report 0.
size_t Val::Len() const {
  switch (k) {
    case K::kString:
      return v.string().size();
    case K::kArray:
      return v.array().size();
    case K::kMap:
      return v.object().size();
    default:
      return 0;
  }
}

// Booleans and numbers return early through the factories. Null, strings, lists and objects fall
// through to the shared return, the last three with a copy of the Value in x.v.
Val FromData(const Value& v) {
  Val x;
  switch (v.kind()) {
    case Value::Kind::kNull:
      x.k = Val::K::kNil;
      break;
    case Value::Kind::kBool:
      return Val::Bool(v.bool_value());
    case Value::Kind::kInt:
      return Val::Int(v.int_value());
    case Value::Kind::kNumber:
      return Val::Float(v.number());
    case Value::Kind::kString:
      x.k = Val::K::kString;
      x.v = v;
      break;
    case Value::Kind::kArray:
      x.k = Val::K::kArray;
      x.v = v;
      break;
    case Value::Kind::kObject:
      x.k = Val::K::kMap;
      x.v = v;
      break;
  }
  return x;
}

Val FromTop(const Value& v) {
  Val x = FromData(v);
  // A null top-level document then reads as absent: valid() is false for it, as for a missing key.
  if (x.k == Val::K::kNil) x.k = Val::K::kInvalid;
  return x;
}

// A kUint8 byte goes out as an Int, and a complex keeps only its real part s.f. kInvalid and kNil
// become a default-constructed Value.
Value ToData(const Val& v) {
  switch (v.k) {
    case Val::K::kBool:
      return Value::Bool(v.s.b);
    case Val::K::kInt:
    case Val::K::kUint8:
      return Value::Int(v.s.i);
    case Val::K::kFloat:
      return Value::Number(v.s.f);
    case Val::K::kComplex:
      return Value::Number(v.s.f);
    case Val::K::kString:
    case Val::K::kArray:
    case Val::K::kMap:
      return v.v;
    default:
      return Value();
  }
}

std::string_view TypeName(const Val& v) {
  switch (v.k) {
    case Val::K::kInvalid:
    case Val::K::kNil:
      return "<nil>";
    case Val::K::kBool:
      return "bool";
    case Val::K::kInt:
      return "int";
    case Val::K::kUint8:
      return "uint8";
    case Val::K::kFloat:
      return "float64";
    case Val::K::kComplex:
      return "complex128";
    case Val::K::kString:
      return "string";
    case Val::K::kArray:
      return "[]interface {}";
    case Val::K::kMap:
      return "map[string]interface {}";
  }
  return "?";
}

// Numbers are true when non-zero, a complex when either part is. Strings, lists and maps are true
// when non-empty, and both nil kinds are false.
bool Truth(const Val& v) {
  switch (v.k) {
    case Val::K::kBool:
      return v.s.b;
    case Val::K::kInt:
    case Val::K::kUint8:
      return v.s.i != 0;
    case Val::K::kFloat:
      return v.s.f != 0;
    case Val::K::kComplex:
      return v.s.f != 0 || v.im != 0;
    case Val::K::kString:
    case Val::K::kArray:
    case Val::K::kMap:
      return v.Len() > 0;
    default:
      return false;
  }
}

}  // namespace orvane::tmpl::internal
