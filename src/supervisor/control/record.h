// Field descriptions of the control interface's records, and the generic
// conversion of records to and from XML-RPC values. A record lists its
// fields, in order, from a static `Fields()` returning a tuple of
// `FieldInfo`; each field may carry a wire name (the struct member name on
// XML-RPC and the JSON key). Header-only templates; no shared state.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "supervisor/control/xmlrpc_value.h"

namespace orvane::supervisor {

// One field of record C with type T.
template <typename C, typename T>
struct FieldInfo {
  using Type = T;
  const char* name;
  T C::*member;
  const char* wire = nullptr;  // null: the field's own name
  bool wide = false;           // an integer always sent as <i8>

  const char* WireName() const { return wire ? wire : name; }
};

template <typename C, typename T>
constexpr FieldInfo<C, T> Field(const char* name, T C::*member, const char* wire = nullptr) {
  return {name, member, wire, false};
}
// An integer field that can exceed 32 bits: always <i8> on the wire.
template <typename C>
constexpr FieldInfo<C, int64_t> WideField(const char* name, int64_t C::*member) {
  return {name, member, nullptr, true};
}

template <typename T>
concept Record = requires { T::Fields(); };

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

// Calls fn(field_info) for every field of R, in order.
template <Record R, typename Fn>
void ForEachField(Fn&& fn) {
  std::apply([&](const auto&... f) { (fn(f), ...); }, R::Fields());
}

// ---- record -> XML-RPC value ----

template <typename T>
XmlRpcValue ToXmlRpc(const T& v, bool wide = false) {
  if constexpr (std::is_same_v<T, bool>) {
    return XmlRpcValue::Boolean(v);
  } else if constexpr (std::is_integral_v<T>) {
    return wide ? XmlRpcValue::I8(v) : XmlRpcValue::Int(static_cast<int64_t>(v));
  } else if constexpr (std::is_same_v<T, std::string>) {
    return XmlRpcValue::String(v);
  } else if constexpr (IsVector<T>::value) {
    XmlRpcValue a = XmlRpcValue::Array({});
    for (const auto& item : v) a.Append(ToXmlRpc(item));
    return a;
  } else {
    static_assert(Record<T>, "unsupported field type");
    XmlRpcValue s = XmlRpcValue::Struct();
    ForEachField<T>([&](const auto& f) { s.Add(f.WireName(), ToXmlRpc(v.*(f.member), f.wide)); });
    return s;
  }
}

// A reply record as response parameters: one parameter per field.
template <Record R>
std::vector<XmlRpcValue> ToParams(const R& reply) {
  std::vector<XmlRpcValue> out;
  ForEachField<R>([&](const auto& f) { out.push_back(ToXmlRpc(reply.*(f.member), f.wide)); });
  return out;
}

// ---- XML-RPC value -> record ----

// Reads a boolean from a boolean, a 0/1 integer or the usual words.
Error BoolFromXmlRpc(const XmlRpcValue& v, bool* out);
// The wire type's name, for messages.
const char* XmlRpcTypeName(XmlRpcValue::Type t);

template <typename T>
Error FromXmlRpc(const XmlRpcValue& v, T* out) {
  using VT = XmlRpcValue::Type;
  if constexpr (std::is_same_v<T, bool>) {
    return BoolFromXmlRpc(v, out);
  } else if constexpr (std::is_integral_v<T>) {
    if (!v.IsInteger()) return Error::Msg(fmt::format("expected an integer, got {}", XmlRpcTypeName(v.type())));
    if (v.AsInt() < std::numeric_limits<T>::min() || v.AsInt() > std::numeric_limits<T>::max())
      return Error::Msg(fmt::format("integer {} out of range", v.AsInt()));
    *out = static_cast<T>(v.AsInt());
    return Error();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (v.type() != VT::kString) return Error::Msg(fmt::format("expected a string, got {}", XmlRpcTypeName(v.type())));
    *out = v.AsString();
    return Error();
  } else if constexpr (IsVector<T>::value) {
    if (v.type() != VT::kArray) return Error::Msg(fmt::format("expected an array, got {}", XmlRpcTypeName(v.type())));
    out->clear();
    for (const XmlRpcValue& item : v.Items()) {
      out->emplace_back();
      if (Error e = FromXmlRpc(item, &out->back()); e.failed()) return e;
    }
    return Error();
  } else {
    static_assert(Record<T>, "unsupported field type");
    if (v.type() != VT::kStruct) return Error::Msg(fmt::format("expected a struct, got {}", XmlRpcTypeName(v.type())));
    Error err;
    ForEachField<T>([&](const auto& f) {
      const XmlRpcValue* m = v.Find(f.WireName());
      if (m && err.ok()) err = FromXmlRpc(*m, &(out->*(f.member))).Wrap(f.WireName());
    });
    return err;
  }
}

// Fills the argument record from call parameters: the i-th parameter fills
// the i-th field; extra parameters are ignored; missing ones leave the
// field's default. The error names the field that did not convert.
template <Record R>
Error FromParams(const std::vector<XmlRpcValue>& params, R* args) {
  Error err;
  size_t i = 0;
  ForEachField<R>([&](const auto& f) {
    if (i < params.size() && err.ok())
      err = FromXmlRpc(params[i], &(args->*(f.member))).Wrap(fmt::format("parameter {} ({})", i + 1, f.name));
    ++i;
  });
  return err;
}

}  // namespace orvane::supervisor
