// Function calls of the executor: arguments, built-ins and registered functions.
#include <fmt/format.h>

#include <vector>

#include "tmpl/builtins.h"
#include "tmpl/escape.h"
#include "tmpl/exec.h"
#include "tmpl/go_format.h"

namespace orvane::tmpl::internal {
namespace {

// Describes a built-in's parameters. When variadic is set, the last kind repeats for any further
// arguments, and all earlier kinds are required.
struct BuiltinSig {
  std::string_view name;
  std::vector<ArgKind> params;
  bool variadic;
};

// Built once on first use. and and or appear in the table, but EvalBuiltin evaluates them itself;
// the other entries go through EvalArgs and CallBuiltin.
const std::vector<BuiltinSig>& Builtins() {
  using K = ArgKind;
  static const std::vector<BuiltinSig> kSigs = {
      {"and", {K::kValue, K::kValue}, true},     {"or", {K::kValue, K::kValue}, true},
      {"call", {K::kValue, K::kValue}, true},    {"html", {K::kAny}, true},
      {"js", {K::kAny}, true},                   {"urlquery", {K::kAny}, true},
      {"print", {K::kAny}, true},                {"println", {K::kAny}, true},
      {"printf", {K::kString, K::kAny}, true},   {"index", {K::kValue, K::kValue}, true},
      {"slice", {K::kValue, K::kValue}, true},   {"len", {K::kValue}, false},
      {"not", {K::kValue}, false},               {"eq", {K::kValue, K::kValue}, true},
      {"ne", {K::kValue, K::kValue}, false},     {"lt", {K::kValue, K::kValue}, false},
      {"le", {K::kValue, K::kValue}, false},     {"gt", {K::kValue, K::kValue}, false},
      {"ge", {K::kValue, K::kValue}, false},
  };
  return kSigs;
}

std::string_view KindName(ArgKind k) {
  switch (k) {
    case ArgKind::kString: return "string";
    case ArgKind::kInt: return "int";
    case ArgKind::kFloat: return "float64";
    case ArgKind::kBool: return "bool";
    default: return "value";
  }
}

// Untyped registered parameters accept any value.
ArgKind FromParamType(ParamType t) {
  switch (t) {
    case ParamType::kString: return ArgKind::kString;
    case ParamType::kInt: return ArgKind::kInt;
    case ParamType::kFloat: return ArgKind::kFloat;
    case ParamType::kBool: return ArgKind::kBool;
    default: return ArgKind::kAny;
  }
}

// True for integer-looking hex text such as 0x1E, whose E would otherwise look like an exponent.
// Text containing p or P, such as 0x1p4, is excluded.
bool IsHexInt(std::string_view t) {
  return t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X') && t.find_first_of("pP") == std::string_view::npos;
}

// EvalArgs has already checked argv against the signature, so argv[0] exists for every function
// that reads it, and printf's format is a string. rest holds the arguments after the first; the
// guard keeps subspan from starting past the end of an empty vector. Any name not matched below is
// one of the six comparisons.
Result<Val> CallBuiltin(std::string_view name, std::vector<Val>& argv) {
  std::span<const Val> rest = std::span<const Val>(argv).subspan(argv.empty() ? 0 : 1);
  if (name == "call") return CallFunction(argv[0]);
  if (name == "html") return Val::Str(HtmlEscape(EscaperArgs(argv)));
  if (name == "js") return Val::Str(JsEscape(EscaperArgs(argv)));
  if (name == "urlquery") return Val::Str(QueryEscape(EscaperArgs(argv)));
  if (name == "print") return Val::Str(Sprint(argv));
  if (name == "println") return Val::Str(Sprintln(argv));
  if (name == "printf") return Val::Str(Sprintf(argv[0].str(), rest));
  if (name == "index") return Index(argv[0], rest);
  if (name == "slice") return Slice(argv[0], rest);
  if (name == "len") return Length(argv[0]);
  if (name == "not") return Val::Bool(!Truth(argv[0]));
  return Compare(name, argv);
}

}  // namespace

// Registered functions take precedence over built-ins with the same name.
bool Executor::EvalFunction(const Val& dot, const IdentifierNode* id, Args args, const Val* final, Val* out) {
  auto it = set_.funcs.find(id->name);
  if (it != set_.funcs.end()) return EvalRegistered(dot, id, it->second, args, final, out);
  return EvalBuiltin(dot, id, args, final, out);
}

// args[0] is the function name and is dropped, while a piped value, when present, counts as the
// last argument. For example, printf has params {string, any} and is variadic, so at least one
// argument is needed; {{printf "%d" 1}} checks "%d" as a string and 1 as any.
bool Executor::EvalArgs(const Val& dot, const IdentifierNode* id, const std::vector<ArgKind>& params,
                        bool variadic, Args args, const Val* final, std::vector<Val>* argv) {
  if (!args.empty()) args = args.subspan(1);  // the function's own name
  size_t num_in = args.size() + (final ? 1 : 0);
  size_t num_fixed = args.size();
  if (variadic) {
    num_fixed = params.size() - 1;
    if (num_in < num_fixed) {
      return Fail(id->line, fmt::format("wrong number of arguments for {}: want at least {}, got {}", id->name,
                                        num_fixed, args.size()));
    }
  } else if (num_in != params.size()) {
    return Fail(id->line, fmt::format("wrong number of arguments for {}: want {}, got {}", id->name,
                                      params.size(), num_in));
  }
  argv->resize(num_in);
  size_t i = 0;
  for (; i < num_fixed && i < args.size(); ++i) {
    if (!EvalArg(dot, params[i], args[i].get(), &(*argv)[i])) return false;
  }
  if (variadic) {
    for (; i < args.size(); ++i) {
      if (!EvalArg(dot, params.back(), args[i].get(), &(*argv)[i])) return false;
    }
  }
  if (final) {
    ArgKind t = params.back();
    // A piped value that lands in a fixed slot takes that slot's kind. For {{"x" | printf}},
    // num_in is 1, so the value is checked against params[0], a string.
    if (variadic && num_in - 1 < num_fixed) t = params[num_in - 1];
    // After the loops, i equals the number of node arguments written, which is the piped value's
    // slot.
    if (!ValidateType(*final, t, id->line, &(*argv)[i])) return false;
  }
  return true;
}

bool Executor::EvalBuiltin(const Val& dot, const IdentifierNode* id, Args args, const Val* final, Val* out) {
  const BuiltinSig* sig = nullptr;
  for (const auto& s : Builtins()) {
    if (s.name == id->name) sig = &s;
  }
  if (sig == nullptr) return Fail(id->line, fmt::format("\"{}\" is not a defined function", id->name));
  // Operands are evaluated left to right, and evaluation stops at the first one that decides the
  // result: or returns the first true value and and returns the first false one, so {{and 1 0 2}}
  // gives 0. If no operand decides, the last one is returned; a piped value counts as the last
  // operand and is returned without a truth test.
  if (sig->name == "and" || sig->name == "or") {
    Args rest = args.empty() ? args : args.subspan(1);
    if (rest.size() + (final ? 1 : 0) < 1) {
      return Fail(id->line, fmt::format("wrong number of arguments for {}: want at least 1, got 0", id->name));
    }
    bool is_or = sig->name == "or";
    Val v;
    for (const auto& a : rest) {
      if (!EvalArg(dot, ArgKind::kValue, a.get(), &v)) return false;
      if (Truth(v) == is_or) {
        *out = std::move(v);
        return true;
      }
    }
    if (final) v = *final;
    *out = std::move(v);
    return true;
  }
  std::vector<Val> argv;
  if (!EvalArgs(dot, id, sig->params, sig->variadic, args, final, &argv)) return false;
  Result<Val> r = CallBuiltin(sig->name, argv);
  if (!r.ok()) return Fail(id->line, fmt::format("error calling {}: {}", id->name, r.error().message()));
  *out = std::move(r).value();
  return true;
}

bool Executor::EvalRegistered(const Val& dot, const IdentifierNode* id, const Function& fn, Args args,
                              const Val* final, Val* out) {
  std::vector<ArgKind> params;
  // A variadic function with no declared parameters gets one any-kind slot, so EvalArgs has a last
  // kind to repeat.
  for (ParamType p : fn.params) params.push_back(FromParamType(p));
  if (params.empty() && fn.variadic) params.push_back(ArgKind::kAny);
  std::vector<Val> argv;
  if (!EvalArgs(dot, id, params, fn.variadic, args, final, &argv)) return false;
  std::vector<Value> data;
  data.reserve(argv.size());
  for (const Val& a : argv) data.push_back(ToData(a));
  // Arguments are evaluated and converted before the missing-body check, so argument errors are
  // reported first.
  if (!fn.call) return Fail(id->line, fmt::format("function {} has no body", id->name));
  Result<Value> r = fn.call(data);
  if (!r.ok()) return Fail(id->line, fmt::format("error calling {}: {}", id->name, r.error().message()));
  *out = FromData(*r);
  return true;
}

// Evaluates one argument node. Computed nodes are evaluated first and then kind-checked, nil is
// allowed only for untyped kinds, and literals must match the kind exactly; a string literal
// passed for an int parameter fails with "expected a int argument".
bool Executor::EvalArg(const Val& dot, ArgKind kind, const Node* n, Val* out) {
  Val v;
  switch (n->type) {
    case NodeType::kDot:
      return ValidateType(dot, kind, n->line, out);
    case NodeType::kNil:
      if (kind == ArgKind::kValue || kind == ArgKind::kAny || kind == ArgKind::kNone) {
        *out = Val();
        return true;
      }
      return Fail(n->line, fmt::format("cannot pass nil as a {}", KindName(kind)));
    case NodeType::kField: {
      const auto* f = static_cast<const FieldNode*>(n);
      return EvalFieldChain(dot, dot, n, f->ident, 0, {}, nullptr, &v) && ValidateType(v, kind, n->line, out);
    }
    case NodeType::kVariable:
      return EvalVariableNode(dot, static_cast<const VariableNode*>(n), {}, nullptr, &v) &&
             ValidateType(v, kind, n->line, out);
    case NodeType::kPipe:
      return EvalPipeline(dot, static_cast<const PipeNode*>(n), &v) && ValidateType(v, kind, n->line, out);
    case NodeType::kIdentifier:
      return EvalFunction(dot, static_cast<const IdentifierNode*>(n), {}, nullptr, &v) &&
             ValidateType(v, kind, n->line, out);
    case NodeType::kChain:
      return EvalChainNode(dot, static_cast<const ChainNode*>(n), {}, nullptr, &v) &&
             ValidateType(v, kind, n->line, out);
    default:
      break;
  }
  const auto* num = n->type == NodeType::kNumber ? static_cast<const NumberNode*>(n) : nullptr;
  switch (kind) {
    case ArgKind::kBool:
      if (n->type == NodeType::kBool) return *out = Val::Bool(static_cast<const BoolNode*>(n)->value), true;
      break;
    case ArgKind::kString:
      if (n->type == NodeType::kString) return *out = Val::Str(static_cast<const StringNode*>(n)->text), true;
      break;
    case ArgKind::kInt:
      if (num && num->num.is_int) return *out = Val::Int(num->num.int_value), true;
      break;
    case ArgKind::kFloat:
      if (num && num->num.is_float) return *out = Val::Float(num->num.float_value), true;
      break;
    // Untyped kinds take bool and string literals as written; number literals get their kind from
    // IdealConstant.
    default:
      if (n->type == NodeType::kBool) return *out = Val::Bool(static_cast<const BoolNode*>(n)->value), true;
      if (num) return IdealConstant(num, out);
      if (n->type == NodeType::kString) return *out = Val::Str(static_cast<const StringNode*>(n)->text), true;
      break;
  }
  return Fail(n->line, fmt::format("expected a {} argument", KindName(kind)));
}

// Checks without converting, so an int never passes as a float. No value fails every typed kind
// and is reported as "no value".
bool Executor::ValidateType(const Val& v, ArgKind kind, int line, Val* out) {
  bool ok = false;
  switch (kind) {
    case ArgKind::kNone:
    case ArgKind::kValue:
    case ArgKind::kAny:
      ok = true;
      break;
    case ArgKind::kString: ok = v.k == Val::K::kString; break;
    case ArgKind::kInt: ok = v.k == Val::K::kInt; break;
    case ArgKind::kFloat: ok = v.k == Val::K::kFloat; break;
    case ArgKind::kBool: ok = v.k == Val::K::kBool; break;
  }
  if (!ok) {
    return Fail(line, fmt::format("wrong type of value: expected {}, got {}", KindName(kind),
                                  v.valid() ? TypeName(v) : "no value"));
  }
  *out = v;
  return true;
}

// Picks the kind for a number literal. Complex comes first; float is chosen when the parse
// produced a float and the text has a point, an exponent or a p, and is neither a hex integer nor
// a quoted character. So 1e3 becomes a float while 0x1E stays an int. Otherwise the literal
// becomes an int if it has an int value, and is an error if it has none.
bool Executor::IdealConstant(const NumberNode* n, Val* out) {
  const NumberLiteral& c = n->num;
  std::string_view t = n->text;
  if (c.is_complex) {
    *out = Val::Complex(c.real, c.imag);
  } else if (c.is_float && !IsHexInt(t) && !(!t.empty() && t[0] == '\'') &&
             t.find_first_of(".eEpP") != std::string_view::npos) {
    *out = Val::Float(c.float_value);
  } else if (c.is_int) {
    *out = Val::Int(c.int_value);
  } else {
    return Fail(n->line, fmt::format("{} does not fit an int", t));
  }
  return true;
}

}  // namespace orvane::tmpl::internal
