/*
 * Renders a parsed template tree into a caller's string. Run seeds the variable stack with $ and
 * calls Walk. Walk dispatches on node type to the if/with, range and template walkers, which
 * evaluate pipelines through EvalPipeline, EvalCommand and the field and variable evaluators. Fail
 * records the first error, and failure travels upward as false or Flow::kError. Along the way,
 * steps_, depth_ and the output size are checked against limits_, and vars_ acts as a stack that
 * blocks truncate back to the size they found once their body has run.
 */
#include "tmpl/exec.h"

#include <fmt/format.h>

#include "tmpl/go_format.h"

namespace orvane::tmpl::internal {

// Returns the first error recorded during the walk; if nothing failed, error_ is returned as it
// was constructed.
Error Executor::Run(const Tree& tree, const Value& data) {
  tree_ = &tree;
  Val top = FromTop(data);
  vars_.emplace_back("$", top);
  Walk(top, tree.root.get());
  return error_;
}

// Keeps only the first error, prefixed with the current template's name and the line. It always
// returns false, so callers can write return Fail(...).
bool Executor::Fail(int line, std::string msg) {
  if (error_.ok()) {
    error_ = Error::Msg(fmt::format("template {}:{}: render error: {}", tree_->name, line, msg));
  }
  return false;
}

// Counts nesting for blocks and template calls; callers decrement depth_ themselves when they
// finish.
bool Executor::Enter(int line) {
  if (depth_ >= limits_.max_depth) {
    return Fail(line, fmt::format("actions and template calls nested deeper than {}", limits_.max_depth));
  }
  ++depth_;
  return true;
}

// Measures only the output this executor added since start_, so text already in out_ does not
// count. The text is appended before the check, so the output can exceed the limit by one piece
// before the failure is reported.
bool Executor::Write(std::string_view s, int line) {
  out_->append(s);
  if (out_->size() - start_ > limits_.max_output) {
    return Fail(line, fmt::format("output larger than {} bytes", limits_.max_output));
  }
  return true;
}

bool Executor::PrintValue(const Val& v, int line) {
  switch (v.k) {
    case Val::K::kInvalid:
      return Write("<no value>", line);
    case Val::K::kString:
      return Write(v.str(), line);
    case Val::K::kFloat: {
      std::string s;
      AppendFloat(&s, v.s.f, 'g', -1);
      return Write(s, line);
    }
    case Val::K::kInt:
      return Write(std::to_string(v.s.i), line);
    case Val::K::kBool:
      return Write(v.s.b ? "true" : "false", line);
    default:
      // Other kinds, such as arrays, maps and null, are printed through Sprint.
      return Write(Sprint(std::span<const Val>(&v, 1)), line);
  }
}

Executor::Flow Executor::Walk(const Val& dot, const Node* node) {
  // Every visited node costs one step, so long loops and deep template recursion both run into
  // max_steps.
  if (++steps_ > limits_.max_steps) {
    Fail(node->line, fmt::format("more than {} steps", limits_.max_steps));
    return Flow::kError;
  }
  switch (node->type) {
    case NodeType::kAction: {
      const auto* a = static_cast<const ActionNode*>(node);
      Val v;
      if (!EvalPipeline(dot, a->pipe.get(), &v)) return Flow::kError;
      // A pipeline that declares variables, such as {{$x := 1}}, prints nothing.
      if (a->pipe->decl.empty() && !PrintValue(v, node->line)) return Flow::kError;
      return Flow::kNormal;
    }
    case NodeType::kBreak:
      return Flow::kBreak;
    case NodeType::kContinue:
      return Flow::kContinue;
    case NodeType::kIf:
    case NodeType::kWith:
      return WalkIfOrWith(dot, static_cast<const BranchNode*>(node));
    case NodeType::kRange:
      return WalkRange(dot, static_cast<const BranchNode*>(node));
    case NodeType::kList:
      // Stops at the first non-normal flow, so a break or continue inside nested lists reaches the
      // enclosing range.
      for (const auto& n : static_cast<const ListNode*>(node)->nodes) {
        Flow f = Walk(dot, n.get());
        if (f != Flow::kNormal) return f;
      }
      return Flow::kNormal;
    case NodeType::kTemplate:
      return WalkTemplate(dot, static_cast<const TemplateNode*>(node));
    case NodeType::kText:
      return Write(static_cast<const TextNode*>(node)->text, node->line) ? Flow::kNormal : Flow::kError;
    default:
      Fail(node->line, "unknown node");
      return Flow::kError;
  }
}

// with binds dot to the pipeline's value inside its body, while if keeps the old dot. Variables
// declared in the pipeline or the body are dropped when the block ends.
Executor::Flow Executor::WalkIfOrWith(const Val& dot, const BranchNode* n) {
  if (!Enter(n->line)) return Flow::kError;
  size_t mark = vars_.size();
  Val v;
  Flow flow = Flow::kError;
  if (EvalPipeline(dot, n->pipe.get(), &v)) {
    if (Truth(v)) {
      flow = Walk(n->type == NodeType::kWith ? v : dot, n->list.get());
    } else {
      flow = n->else_list ? Walk(dot, n->else_list.get()) : Flow::kNormal;
    }
  }
  vars_.resize(mark);
  --depth_;
  return flow;
}

// Runs the body once per array element or map member, with that element as dot. A break ends the
// loop and yields kNormal, a continue moves on to the next element, and an error stops the loop
// and is returned. The else branch runs only when nothing was iterated and no error occurred.
Executor::Flow Executor::WalkRange(const Val& dot, const BranchNode* n) {
  if (!Enter(n->line)) return Flow::kError;
  size_t mark = vars_.size();
  Val v;
  if (!EvalPipeline(dot, n->pipe.get(), &v)) return Flow::kError;
  // The pipeline's own declarations sit just below body_mark. With {{range $i, $e := .}}, $i is at
  // body_mark-2 and $e at body_mark-1: one declared variable receives the element, and two receive
  // the index and then the element.
  size_t body_mark = vars_.size();
  size_t decls = n->pipe->decl.size();
  // One pass of the body; false stops the loop (break or error).
  Flow result = Flow::kNormal;
  auto one = [&](Val index, const Val& elem) {
    if (decls > 0 && body_mark >= 1) vars_[body_mark - 1].second = elem;
    if (decls > 1 && body_mark >= 2) vars_[body_mark - 2].second = std::move(index);
    Flow f = Walk(elem, n->list.get());
    // Drops the variables the body declared, so each pass starts from the same stack.
    vars_.resize(body_mark);
    if (f == Flow::kError) result = Flow::kError;
    return f == Flow::kNormal || f == Flow::kContinue;
  };
  bool iterated = false;
  switch (v.k) {
    case Val::K::kArray: {
      const Value::Array& items = v.v.array();
      iterated = !items.empty();
      for (size_t i = 0; i < items.size(); ++i) {
        if (!one(Val::Int(static_cast<int64_t>(i)), FromData(items[i]))) break;
      }
      break;
    }
    case Val::K::kMap: {
      const Value::Object& members = v.v.object();
      iterated = !members.empty();
      // Members are visited in the order Value::Object iterates them, and each key serves as the
      // index.
      for (const auto& [key, elem] : members) {
        if (!one(Val::Str(key), FromData(elem))) break;
      }
      break;
    }
    // No value ranges zero times, which lets the else branch run.
    case Val::K::kInvalid:
      break;
    default:
      Fail(n->line, fmt::format("range can't iterate over a value of type {}", TypeName(v)));
      return Flow::kError;
  }
  if (!iterated && result == Flow::kNormal && n->else_list) result = Walk(dot, n->else_list.get());
  vars_.resize(mark);
  --depth_;
  return result;
}

// The name is looked up before Enter, so a missing template fails without touching depth_. The
// callee gets a fresh variable stack holding only $, bound to the pipeline's value. The caller's
// variables and tree are swapped back in afterwards.
Executor::Flow Executor::WalkTemplate(const Val& dot, const TemplateNode* n) {
  auto it = set_.trees.find(n->name);
  if (it == set_.trees.end()) {
    Fail(n->line, fmt::format("no template named \"{}\"", n->name));
    return Flow::kError;
  }
  if (!Enter(n->line)) return Flow::kError;
  Val new_dot;
  if (!EvalPipeline(dot, n->pipe.get(), &new_dot)) return Flow::kError;
  std::vector<std::pair<std::string_view, Val>> saved_vars{{"$", new_dot}};
  std::swap(saved_vars, vars_);
  const Tree* saved_tree = tree_;
  tree_ = it->second.get();
  Flow f = Walk(new_dot, tree_->root.get());
  tree_ = saved_tree;
  std::swap(saved_vars, vars_);
  --depth_;
  // A break or continue inside the called template does not leak into the caller.
  return f == Flow::kError ? Flow::kError : Flow::kNormal;
}

// Feeds each command's result into the next command as its final argument, so {{. | len}} calls
// len with dot. A null result becomes no value. Every declared variable receives the final value:
// := pushes new entries, while = overwrites the innermost existing binding.
bool Executor::EvalPipeline(const Val& dot, const PipeNode* pipe, Val* out) {
  *out = Val();
  if (pipe == nullptr) return true;
  Val value;
  bool have = false;
  for (const auto& cmd : pipe->cmds) {
    Val next;
    if (!EvalCommand(dot, cmd.get(), have ? &value : nullptr, &next)) return false;
    if (next.k == Val::K::kNil) next.k = Val::K::kInvalid;
    value = std::move(next);
    have = true;
  }
  for (const auto& d : pipe->decl) {
    if (pipe->is_assign) {
      if (!SetVar(d->ident[0], value, d->line)) return false;
    } else {
      vars_.emplace_back(d->ident[0], value);
    }
  }
  *out = std::move(value);
  return true;
}

// args[0] is the command itself, so more than one entry, or a piped value, means arguments were
// given.
bool Executor::NotAFunction(Args args, const Val* final, int line) {
  if (args.size() > 1 || final != nullptr) return Fail(line, "can't give arguments to something that is not a function");
  return true;
}

// Fields, chains, identifiers, nested pipelines and variables may take arguments. Any other first
// node is a constant or dot, and it must stand alone.
bool Executor::EvalCommand(const Val& dot, const CommandNode* cmd, const Val* final, Val* out) {
  const Node* first = cmd->args[0].get();
  Args args(cmd->args);
  switch (first->type) {
    case NodeType::kField: {
      const auto* f = static_cast<const FieldNode*>(first);
      return EvalFieldChain(dot, dot, first, f->ident, 0, args, final, out);
    }
    case NodeType::kChain:
      return EvalChainNode(dot, static_cast<const ChainNode*>(first), args, final, out);
    case NodeType::kIdentifier:
      return EvalFunction(dot, static_cast<const IdentifierNode*>(first), args, final, out);
    case NodeType::kPipe:
      return NotAFunction(args, final, first->line) &&
             EvalPipeline(dot, static_cast<const PipeNode*>(first), out);
    case NodeType::kVariable:
      return EvalVariableNode(dot, static_cast<const VariableNode*>(first), args, final, out);
    default:
      break;
  }
  if (!NotAFunction(args, final, first->line)) return false;
  switch (first->type) {
    case NodeType::kBool:
      *out = Val::Bool(static_cast<const BoolNode*>(first)->value);
      return true;
    case NodeType::kDot:
      *out = dot;
      return true;
    case NodeType::kNil:
      return Fail(first->line, "nil is not a command");
    case NodeType::kNumber:
      return IdealConstant(static_cast<const NumberNode*>(first), out);
    case NodeType::kString:
      *out = Val::Str(static_cast<const StringNode*>(first)->text);
      return true;
    default:
      return Fail(first->line, "can't evaluate command");
  }
}

// Evaluates every name except the last with no arguments, and passes args and final only to the
// last name; for .A.B.C, A and B are read plainly before C. The first parameter skips leading
// names that are already resolved, such as the variable in $x.a.
bool Executor::EvalFieldChain(const Val& dot, Val receiver, const Node* node,
                              const std::vector<std::string>& ident, size_t first, Args args,
                              const Val* final, Val* out) {
  (void)dot;
  size_t n = ident.size();
  for (size_t i = first; i + 1 < n; ++i) {
    Val next;
    if (!EvalField(ident[i], node, {}, nullptr, receiver, &next)) return false;
    receiver = std::move(next);
  }
  return EvalField(ident[n - 1], node, args, final, receiver, out);
}

bool Executor::EvalField(const std::string& name, const Node* node, Args args, const Val* final,
                         const Val& receiver, Val* out) {
  // A missing receiver propagates as no value, so .Missing.X yields no value rather than an error.
  if (!receiver.valid()) {
    *out = Val();
    return true;
  }
  if (receiver.k == Val::K::kNil) return Fail(node->line, fmt::format("field {} of a null value", name));
  if (receiver.k != Val::K::kMap) {
    return Fail(node->line, fmt::format("can't evaluate field {} in a value of type {}", name, TypeName(receiver)));
  }
  if (args.size() > 1 || final != nullptr) {
    return Fail(node->line, fmt::format("{} is a map key, not a function, but has arguments", name));
  }
  const Value* found = receiver.v.Find(name);
  *out = found ? FromData(*found) : Val();
  return true;
}

bool Executor::EvalVariableNode(const Val& dot, const VariableNode* v, Args args, const Val* final,
                                Val* out) {
  Val value;
  if (!VarValue(v->ident[0], v->line, &value)) return false;
  if (v->ident.size() == 1) {
    if (!NotAFunction(args, final, v->line)) return false;
    *out = std::move(value);
    return true;
  }
  return EvalFieldChain(dot, value, v, v->ident, 1, args, final, out);
}

bool Executor::EvalChainNode(const Val& dot, const ChainNode* c, Args args, const Val* final, Val* out) {
  if (c->node->type == NodeType::kNil) return Fail(c->line, "field of an explicit nil");
  Val base;
  if (!EvalArg(dot, ArgKind::kNone, c->node.get(), &base)) return false;
  return EvalFieldChain(dot, base, c, c->fields, 0, args, final, out);
}

// Charges the current stack size as steps before searching. The search runs from the top of the
// stack, so the innermost binding of the name is the one updated.
bool Executor::SetVar(std::string_view name, const Val& v, int line) {
  steps_ += vars_.size();  // a long search counts as work
  for (size_t i = vars_.size(); i-- > 0;) {
    if (vars_[i].first == name) {
      vars_[i].second = v;
      return true;
    }
  }
  return Fail(line, fmt::format("variable {} not declared", name));
}

// Searches from the top so the innermost binding wins, and charges the distance searched to
// steps_.
bool Executor::VarValue(std::string_view name, int line, Val* out) {
  for (size_t i = vars_.size(); i-- > 0;) {
    if (vars_[i].first == name) {
      steps_ += vars_.size() - i;  // a long search counts as work
      *out = vars_[i].second;
      return true;
    }
  }
  return Fail(line, fmt::format("variable {} not declared", name));
}

}  // namespace orvane::tmpl::internal
