// The template executor: walks a parsed tree with a data value and writes
// the output, evaluating pipelines, fields, variables and function calls
// with Go's text/template semantics. One Executor per render; the template
// set it reads is shared and not modified.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "tmpl/exec_value.h"
#include "tmpl/node.h"

namespace orvane::tmpl::internal {

// How an argument is passed to a function: as it is (kValue, the built-ins'
// way), as a value of any kind, or converted to one kind.
enum class ArgKind { kNone, kValue, kAny, kString, kInt, kFloat, kBool };

class Executor {
 public:
  Executor(const TemplateSet& set, std::string* out, const ExecLimits& limits)
      : set_(set), out_(out), start_(out->size()), limits_(limits) {}

  Error Run(const Tree& tree, const Value& data);

 private:
  enum class Flow { kNormal, kBreak, kContinue, kError };
  using Args = std::span<const NodePtr>;

  Flow Walk(const Val& dot, const Node* node);
  Flow WalkIfOrWith(const Val& dot, const BranchNode* n);
  Flow WalkRange(const Val& dot, const BranchNode* n);
  Flow WalkTemplate(const Val& dot, const TemplateNode* n);
  bool Enter(int line);
  bool Write(std::string_view s, int line);
  bool PrintValue(const Val& v, int line);

  bool EvalPipeline(const Val& dot, const PipeNode* pipe, Val* out);
  bool EvalCommand(const Val& dot, const CommandNode* cmd, const Val* final, Val* out);
  bool EvalFieldChain(const Val& dot, Val receiver, const Node* node, const std::vector<std::string>& ident,
                      size_t first, Args args, const Val* final, Val* out);
  bool EvalField(const std::string& name, const Node* node, Args args, const Val* final,
                 const Val& receiver, Val* out);
  bool EvalVariableNode(const Val& dot, const VariableNode* v, Args args, const Val* final, Val* out);
  bool EvalChainNode(const Val& dot, const ChainNode* c, Args args, const Val* final, Val* out);
  bool EvalFunction(const Val& dot, const IdentifierNode* id, Args args, const Val* final, Val* out);
  bool EvalBuiltin(const Val& dot, const IdentifierNode* id, Args args, const Val* final, Val* out);
  bool EvalRegistered(const Val& dot, const IdentifierNode* id, const Function& fn, Args args,
                      const Val* final, Val* out);
  bool EvalArgs(const Val& dot, const IdentifierNode* id, const std::vector<ArgKind>& params,
                bool variadic, Args args, const Val* final, std::vector<Val>* argv);
  bool EvalArg(const Val& dot, ArgKind kind, const Node* n, Val* out);
  bool ValidateType(const Val& v, ArgKind kind, int line, Val* out);
  bool IdealConstant(const NumberNode* n, Val* out);
  bool NotAFunction(Args args, const Val* final, int line);

  bool SetVar(std::string_view name, const Val& v, int line);
  bool VarValue(std::string_view name, int line, Val* out);
  bool Fail(int line, std::string msg);

  const TemplateSet& set_;
  std::string* out_;
  size_t start_;
  ExecLimits limits_;
  const Tree* tree_ = nullptr;
  std::vector<std::pair<std::string_view, Val>> vars_;
  int depth_ = 0;
  uint64_t steps_ = 0;
  Error error_;
};

}  // namespace orvane::tmpl::internal
