/*
 * Implements the value built-ins on top of Val. Index and Slice walk into arrays, strings and
 * maps, and Length measures them. Compare routes the six comparison names to two private helpers,
 * Eq and Lt, and derives ne, ge, le and gt from their results. Failures come back as an Error
 * inside the Result. Most entry points first pass values through Indirect, so a null element and
 * no value reach the checks as the same empty case.
 */
#include "tmpl/builtins.h"

#include <fmt/format.h>

namespace orvane::tmpl::internal {
namespace {

// A null element is no value at all once looked through.
Val Indirect(const Val& v) {
  if (v.k == Val::K::kNil) return Val();
  return v;
}

Error Errf(std::string msg) { return Error::Msg(std::move(msg)); }

// Reads an int or byte index into out, accepting any value from 0 through cap inclusive so that
// Slice can use cap as an end bound; Index rejects cap itself afterwards. On failure it sets err,
// returns false and leaves out untouched.
bool IndexArg(const Val& index, size_t cap, size_t* out, Error* err) {
  int64_t x = 0;
  switch (index.k) {
    case Val::K::kInt:
    case Val::K::kUint8:
      x = index.s.i;
      break;
    case Val::K::kInvalid:
      *err = Errf("cannot index a list or string with nil");
      return false;
    default:
      *err = Errf(fmt::format("cannot index a list or string with a value of type {}", TypeName(index)));
      return false;
  }
  // The negative test runs first, so the unsigned cast only sees values of zero or more. For
  // example, with cap 3 an index of 3 is accepted, while 4 and -1 are rejected.
  if (x < 0 || static_cast<uint64_t>(x) > cap) {
    *err = Errf(fmt::format("index {} out of range", x));
    return false;
  }
  *out = static_cast<size_t>(x);
  return true;
}

// Groups value kinds for comparison; arrays, maps, null and no value all fall into kInvalid.
enum class BasicKind { kInvalid, kBool, kComplex, kInt, kFloat, kString, kUint };

BasicKind KindOf(const Val& v) {
  switch (v.k) {
    case Val::K::kBool: return BasicKind::kBool;
    case Val::K::kInt: return BasicKind::kInt;
    case Val::K::kUint8: return BasicKind::kUint;
    case Val::K::kFloat: return BasicKind::kFloat;
    case Val::K::kComplex: return BasicKind::kComplex;
    case Val::K::kString: return BasicKind::kString;
    default: return BasicKind::kInvalid;
  }
}

bool Comparable(const Val& v) { return v.k != Val::K::kArray && v.k != Val::K::kMap; }

const Error kIncompatible = Error::Msg("incompatible types for comparison");
const Error kBadType = Error::Msg("invalid type for comparison");

// Returns true if arg1 equals any value in rest, scanning left to right and stopping at the first
// match, so eq 1 2 1 is true. A kind mismatch between two present values is an error, but
// comparing no value with a present value is simply false.
Result<bool> Eq(const Val& a1, std::span<const Val> rest) {
  Val arg1 = Indirect(a1);
  if (arg1.valid() && !Comparable(arg1)) return Errf("uncomparable type " + std::string(TypeName(arg1)));
  if (rest.empty()) return Errf("missing argument for comparison");
  BasicKind k1 = KindOf(arg1);
  for (const Val& a : rest) {
    Val arg = Indirect(a);
    BasicKind k2 = KindOf(arg);
    bool truth = false;
    // Int and byte values share the signed slot s.i, so cross-kind equality compares that slot
    // directly while refusing a negative int; for example, int -1 never equals any byte.
    if (k1 != k2) {
      if (k1 == BasicKind::kInt && k2 == BasicKind::kUint) {
        truth = arg1.s.i >= 0 && arg1.s.i == arg.s.i;
      } else if (k1 == BasicKind::kUint && k2 == BasicKind::kInt) {
        truth = arg.s.i >= 0 && arg1.s.i == arg.s.i;
      } else if (arg1.valid() && arg.valid()) {
        return kIncompatible;
      }
    } else {
      switch (k1) {
        case BasicKind::kBool: truth = arg1.s.b == arg.s.b; break;
        case BasicKind::kComplex: truth = arg1.s.f == arg.s.f && arg1.im == arg.im; break;
        case BasicKind::kFloat: truth = arg1.s.f == arg.s.f; break;
        case BasicKind::kInt:
        case BasicKind::kUint: truth = arg1.s.i == arg.s.i; break;
        case BasicKind::kString: truth = arg1.str() == arg.str(); break;
        // Neither side has a basic kind here. Two missing values are equal, an array or map
        // argument is an error, and any other such pair compares unequal.
        case BasicKind::kInvalid:
          if (!arg.valid() || !arg1.valid()) {
            truth = !arg.valid() && !arg1.valid();
          } else if (!Comparable(arg)) {
            return Errf("uncomparable type " + std::string(TypeName(arg)));
          }
          break;
      }
    }
    if (truth) return true;
  }
  return false;
}

// Orders two basic values of the same kind, or an int against a byte. Bools and complex numbers
// have no order and give kBadType, as does any operand without a basic kind.
Result<bool> Lt(const Val& a1, const Val& a2) {
  Val arg1 = Indirect(a1), arg2 = Indirect(a2);
  BasicKind k1 = KindOf(arg1), k2 = KindOf(arg2);
  if (k1 == BasicKind::kInvalid || k2 == BasicKind::kInvalid) return kBadType;
  if (k1 != k2) {
    // A negative int is below every byte, and the signed comparison gives that directly. In the
    // other direction, a negative right operand makes the byte never the smaller one, so lt with
    // byte 3 and int -1 is false.
    if (k1 == BasicKind::kInt && k2 == BasicKind::kUint) return arg1.s.i < arg2.s.i;
    if (k1 == BasicKind::kUint && k2 == BasicKind::kInt) return arg2.s.i >= 0 && arg1.s.i < arg2.s.i;
    return kIncompatible;
  }
  switch (k1) {
    case BasicKind::kBool:
    case BasicKind::kComplex:
      return kBadType;
    case BasicKind::kFloat:
      return arg1.s.f < arg2.s.f;
    case BasicKind::kString:
      return arg1.str() < arg2.str();
    default:
      return arg1.s.i < arg2.s.i;
  }
}

}  // namespace

// Applies each index in turn to the current item, so index x 1 "k" reads element 1 of x and then
// key k of that element. With no indexes, the item comes back unchanged.
Result<Val> Index(const Val& item_in, std::span<const Val> indexes) {
  Val item = Indirect(item_in);
  if (!item.valid()) return Errf("index of untyped nil");
  for (const Val& index_in : indexes) {
    Val index = Indirect(index_in);
    // This can only happen from the second index on: a missing map key leaves Val::Nil() in item,
    // and the next index refuses it.
    if (item.k == Val::K::kNil) return Errf("index of nil pointer");
    Error err;
    size_t x = 0;
    switch (item.k) {
      case Val::K::kArray:
      case Val::K::kString:
        if (!IndexArg(index, item.Len(), &x, &err)) return err;
        // IndexArg allows the length itself for Slice's sake, but an element index must be below
        // it; for "abc" only 0 to 2 are accepted.
        if (x == item.Len()) return Errf(fmt::format("index {} out of range", x));
        if (item.k == Val::K::kString) {
          // Indexing a string yields the byte at position x as a byte value, not a one-character
          // string.
          item = Val::Uint8(static_cast<uint8_t>(item.str()[x]));
        } else {
          item = FromData(item.v.array()[x]);
        }
        break;
      case Val::K::kMap: {
        if (!index.valid()) return Errf("value is nil; should be of type string");
        if (index.k != Val::K::kString) {
          return Errf(fmt::format("value has type {}; should be string", TypeName(index)));
        }
        const Value* found = item.v.Find(index.str());
        // A missing key gives a null value rather than an error.
        item = found ? FromData(*found) : Val::Nil();
        break;
      }
      default:
        return Errf(fmt::format("can't index item of type {}", TypeName(item)));
    }
  }
  return item;
}

// Takes up to three bounds checked against the item's length. The start defaults to 0 and the end
// to the length, so slice "hello" 1 3 gives "el" and slice "hello" 2 gives "llo". Strings refuse a
// third index.
Result<Val> Slice(const Val& item_in, std::span<const Val> indexes) {
  Val item = Indirect(item_in);
  if (!item.valid()) return Errf("slice of untyped nil");
  if (indexes.size() > 3) return Errf(fmt::format("too many slice indexes: {}", indexes.size()));
  if (item.k == Val::K::kString) {
    if (indexes.size() == 3) return Errf("cannot 3-index slice a string");
  } else if (item.k != Val::K::kArray) {
    return Errf(fmt::format("can't slice item of type {}", TypeName(item)));
  }
  size_t cap = item.Len();
  // When a third bound is given, it is checked to lie within the length and not below the end; the
  // result itself always spans idx[0] up to idx[1].
  size_t idx[3] = {0, item.Len(), 0};
  for (size_t i = 0; i < indexes.size(); ++i) {
    Error err;
    if (!IndexArg(indexes[i], cap, &idx[i], &err)) return err;
  }
  if (idx[0] > idx[1]) return Errf(fmt::format("invalid slice index: {} > {}", idx[0], idx[1]));
  if (indexes.size() == 3 && idx[1] > idx[2]) {
    return Errf(fmt::format("invalid slice index: {} > {}", idx[1], idx[2]));
  }
  // A string comes back as a new substring; an array comes back as a new array built from the
  // chosen range of elements.
  if (item.k == Val::K::kString) return Val::Str(item.str().substr(idx[0], idx[1] - idx[0]));
  const Value::Array& all = item.v.array();
  Value::Array part(all.begin() + static_cast<ptrdiff_t>(idx[0]), all.begin() + static_cast<ptrdiff_t>(idx[1]));
  Val out;
  out.k = Val::K::kArray;
  out.v = Value::MakeArray(std::move(part));
  return out;
}

// Works on the raw value without Indirect, so a null element is reported as a nil pointer rather
// than as no value.
Result<Val> Length(const Val& item) {
  switch (item.k) {
    case Val::K::kNil:
      return Errf("len of nil pointer");
    case Val::K::kString:
    case Val::K::kArray:
    case Val::K::kMap:
      return Val::Int(static_cast<int64_t>(item.Len()));
    default:
      return Errf(fmt::format("len of type {}", TypeName(item)));
  }
}

// Returns an error for every argument: nil gives "call of nil", and any other value is reported as
// a non-function.
Result<Val> CallFunction(const Val& fn) {
  Val f = Indirect(fn);
  if (!f.valid()) return Errf("call of nil");
  return Errf(fmt::format("non-function of type {}", TypeName(f)));
}

// Reads args[0] and, for the ordering operators, args[1] without a size check, so callers must
// supply at least that many values.
Result<Val> Compare(std::string_view op, std::span<const Val> args) {
  Result<bool> r = false;
  if (op == "eq") {
    r = Eq(args[0], args.subspan(1));
  } else if (op == "ne") {
    r = Eq(args[0], args.subspan(1));
    if (r.ok()) r = !*r;
  } else if (op == "lt") {
    r = Lt(args[0], args[1]);
  } else if (op == "ge") {
    r = Lt(args[0], args[1]);
    if (r.ok()) r = !*r;
  } else {  // le and gt
    // le is computed as lt or eq, and gt as the negation of le. For gt 3 2, lt is false and eq is
    // false, so le is false and gt is true.
    r = Lt(args[0], args[1]);
    if (r.ok() && !*r) r = Eq(args[0], args.subspan(1));
    if (op == "gt" && r.ok()) r = !*r;
  }
  if (!r.ok()) return r.error();
  return Val::Bool(*r);
}

}  // namespace orvane::tmpl::internal
