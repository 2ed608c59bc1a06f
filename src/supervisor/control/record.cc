/*
 * Handles the two record conversions that the header templates cannot do inline: naming a wire
 * type for error messages, and reading a boolean leniently from several wire forms.
 */
#include "supervisor/control/record.h"

namespace orvane::supervisor {

const char* XmlRpcTypeName(XmlRpcValue::Type t) {
  using T = XmlRpcValue::Type;
  switch (t) {
    case T::kNil: return "nil";
    case T::kBoolean: return "boolean";
    case T::kInt: return "int";
    case T::kI8: return "i8";
    case T::kDouble: return "double";
    case T::kString: return "string";
    case T::kBase64: return "base64";
    case T::kDateTime: return "dateTime.iso8601";
    case T::kArray: return "array";
    case T::kStruct: return "struct";
  }
  // Reached only for a value outside the listed enumerators, so error messages still get a name.
  return "unknown";
}

Error BoolFromXmlRpc(const XmlRpcValue& v, bool* out) {
  using T = XmlRpcValue::Type;
  if (v.type() == T::kBoolean) {
    *out = v.AsBool();
    return Error();
  }
  // An integer counts only if it is exactly 0 or 1. An int 2 skips this branch and the string
  // branch, and ends with "expected a boolean, got int".
  if (v.IsInteger() && (v.AsInt() == 0 || v.AsInt() == 1)) {
    *out = v.AsInt() == 1;
    return Error();
  }
  if (v.type() == T::kString) {
    for (const char* w : {"1", "t", "T", "true", "True", "TRUE"})
      if (v.AsString() == w) return (*out = true, Error());
    for (const char* w : {"0", "f", "F", "false", "False", "FALSE"})
      if (v.AsString() == w) return (*out = false, Error());
    return Error::Msg(fmt::format("{:?} is not a boolean", v.AsString()));
  }
  return Error::Msg(fmt::format("expected a boolean, got {}", XmlRpcTypeName(v.type())));
}

}  // namespace orvane::supervisor
