/*
 * Turns the lexer's tokens into the trees of a template set by recursive descent. Run lexes the
 * source into a per-thread token buffer, and ParseTop reads the main list and hands each
 * {{define}} to ParseDefinition. Each action goes from Action to the control readers, then
 * Pipeline, Command, Operand and Term. Parser state is one cursor into the buffer, a stack of
 * declared variables, the count of enclosing range bodies and a nesting depth. The first failure
 * is kept in error_, and every reader checks failed() after its calls and unwinds; define and
 * block bodies become extra trees through Add.
 */
#include "tmpl/parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_map>

#include "tmpl/lexer.h"

namespace orvane::tmpl::internal {
namespace {

// Names accepted by Term besides those of set->funcs; IsBuiltin scans this array linearly.
constexpr std::array<std::string_view, 19> kBuiltins = {
    "and", "call", "html", "index", "slice", "js", "len", "not", "or", "print", "printf",
    "println", "urlquery", "eq", "ge", "gt", "le", "lt", "ne"};

// Drops one leading dot and keeps every piece between dots, even empty ones: ".a.b" gives a, b and
// "." gives a single empty name.
std::vector<std::string> SplitDots(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  if (!s.empty() && s[0] == '.') start = 1;
  while (start <= s.size()) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) dot = s.size();
    out.emplace_back(s.substr(start, dot - start));
    start = dot + 1;
  }
  return out;
}

class Parser {
 public:
  explicit Parser(TemplateSet* set) : set_(set) {}

  // break and continue are lexed as keywords only when funcs registers no function of that name.
  // The main tree is added after every define and block tree, so Add weighs it against those
  // already in the set.
  Error Run() {
    bool has_break = set_->funcs.count("break") > 0;
    bool has_continue = set_->funcs.count("continue") > 0;
    Lex(set_->source, !has_break, !has_continue, &tokens_, &lex_errors_);
    auto tree = std::make_unique<Tree>();
    tree->name = set_->name;
    tree->root = ParseTop();
    if (!failed_) Add(std::move(tree));
    // Keep the buffer for the next parse on this thread, unless it is huge.
    if (tokens_.capacity() > kKeptTokens) std::vector<Token>().swap(tokens_);
    if (failed_) return Error::Msg(error_);
    return Error();
  }

 private:
  // --- tokens ---
  const Token& Next() { return tokens_[std::min(idx_++, tokens_.size() - 1)]; }
  void Backup() { --idx_; }
  // Reads clamp to the last token, so the cursor may run past the end while the last token keeps
  // being returned; tokens_ must not be empty.
  const Token& Peek() const { return tokens_[std::min(idx_, tokens_.size() - 1)]; }
  const Token& NextNonSpace() {
    for (;;) {
      const Token& t = Next();
      if (t.type != Tok::kSpace) return t;
    }
  }
  // Backs up over the returned token only, so the spaces skipped before it stay consumed and the
  // cursor rests on it.
  const Token& PeekNonSpace() {
    const Token& t = NextNonSpace();
    Backup();
    return t;
  }

  // --- errors ---
  bool failed() const { return failed_; }
  // Only the first error is kept; the failures reported while callers unwind are ignored. Example:
  // Fail(3, "x") on set main stores "template main:3: parse error: x".
  void Fail(int line, const std::string& msg) {
    if (failed_) return;
    failed_ = true;
    error_ = fmt::format("template {}:{}: parse error: {}", set_->name, line, msg);
  }
  // A lexer error token carries its own message, which is used as it is.
  void Unexpected(const Token& t, std::string_view context) {
    if (t.type == Tok::kError) {
      Fail(t.line, std::string(t.val));
    } else {
      Fail(t.line, fmt::format("unexpected {} in {}", Describe(t), context));
    }
  }
  bool Expect(Tok type, std::string_view context) {
    const Token& t = NextNonSpace();
    if (t.type != type) {
      Unexpected(t, context);
      return false;
    }
    return true;
  }
  // The counter is raised even when the limit is passed, so NestedList and Term lower it
  // unconditionally; Control lowers it only on success, and after a failure the parse stops.
  bool Enter(int line) {
    if (++depth_ > kMaxParseDepth) {
      Fail(line, fmt::format("nesting deeper than {} levels", kMaxParseDepth));
      return false;
    }
    return true;
  }

  // Variables in scope: a stack of names, and how often each is on it.
  bool Declare(const Token& v) {
    // Counting each name lets a name declared in nested scopes stay declared until its last copy
    // is popped; Declare always returns true.
    vars_.emplace_back(v.val);
    ++var_count_[vars_.back()];
    return true;
  }
  // A name is erased from var_count_ when its count reaches zero. Control always keeps at least
  // the size it saw, so "$" at the bottom is never popped.
  void PopVars(size_t keep) {
    while (vars_.size() > keep) {
      auto it = var_count_.find(vars_.back());
      if (--it->second == 0) var_count_.erase(it);
      vars_.pop_back();
    }
  }
  // var_count_ has no transparent hash, so a std::string is built for the lookup.
  bool Declared(std::string_view name) const { return var_count_.find(std::string(name)) != var_count_.end(); }

  // Functions are checked while parsing: an identifier is accepted only when set->funcs has it or
  // it is a built-in.
  bool HasFunction(std::string_view name) const {
    return set_->funcs.find(name) != set_->funcs.end() || IsBuiltin(name);
  }

  // Parses a nested tree (define or block) with a fresh variable scope.
  std::unique_ptr<ListNode> NestedList(std::string_view context, int line);
  void Add(std::unique_ptr<Tree> tree);

  std::unique_ptr<ListNode> ParseTop();
  void ParseDefinition(int line);
  std::pair<std::unique_ptr<ListNode>, NodePtr> ItemList();
  NodePtr TextOrAction();
  NodePtr Action();
  NodePtr Control(NodeType type, bool allow_else_if, std::string_view context, int line);
  NodePtr ElseControl(int line);
  NodePtr BreakOrContinue(NodeType type, int line);
  NodePtr BlockControl(int line);
  NodePtr TemplateControl(int line);
  bool TemplateName(const Token& t, std::string_view context, std::string* name);
  std::unique_ptr<PipeNode> Pipeline(std::string_view context, Tok end);
  bool Declarations(PipeNode* pipe, std::string_view context);
  void CheckPipeline(const PipeNode& pipe, std::string_view context);
  std::unique_ptr<CommandNode> Command();
  NodePtr Operand();
  NodePtr Term();

  TemplateSet* set_;
  std::vector<std::string> lex_errors_;
  // The token buffer is reused by the parses of one thread.
  static constexpr size_t kKeptTokens = size_t{1} << 16;
  static thread_local std::vector<Token> token_buffer_;
  // Each thread has its own buffer, and tokens_ refers to the buffer of the constructing thread;
  // two Parsers alive at once on one thread would share it.
  std::vector<Token>& tokens_ = token_buffer_;
  size_t idx_ = 0;
  // "$" is always in scope, with count 1, at the bottom of the stack.
  std::vector<std::string> vars_{"$"};
  std::unordered_map<std::string, int> var_count_{{"$", 1}};
  // Counts the enclosing range bodies of the current tree; break and continue need it above zero.
  int range_depth_ = 0;
  int depth_ = 0;
  bool failed_ = false;
  std::string error_;
};

// A {{define}} is found by looking past the left delimiter and goes to its own tree; otherwise the
// cursor is restored so TextOrAction re-reads the delimiter. An {{end}} or {{else}} here has no
// opening control and fails.
std::unique_ptr<ListNode> Parser::ParseTop() {
  auto root = std::make_unique<ListNode>(Peek().line);
  while (!failed() && Peek().type != Tok::kEOF) {
    if (Peek().type == Tok::kLeftDelim) {
      size_t save = idx_;
      int line = Next().line;
      if (NextNonSpace().type == Tok::kDefine) {
        ParseDefinition(line);
        continue;
      }
      idx_ = save;
    }
    NodePtr n = TextOrAction();
    if (failed()) break;
    if (n->type == NodeType::kEnd || n->type == NodeType::kElse) {
      Fail(n->line, n->type == NodeType::kEnd ? "unexpected {{end}}" : "unexpected {{else}}");
      break;
    }
    root->nodes.push_back(std::move(n));
  }
  return root;
}

// The variable scope and range depth are swapped out, so a define or block body sees only "$" and
// cannot break out of a range around a block. Both are restored even on failure, and depth_ is
// lowered whether or not Enter succeeded.
std::unique_ptr<ListNode> Parser::NestedList(std::string_view context, int line) {
  std::vector<std::string> saved_vars = std::move(vars_);
  std::unordered_map<std::string, int> saved_count = std::move(var_count_);
  vars_ = {"$"};
  var_count_ = {{"$", 1}};
  int saved_range = range_depth_;
  range_depth_ = 0;
  std::unique_ptr<ListNode> list;
  if (Enter(line)) {
    auto [l, end] = ItemList();
    // At EOF ItemList returns a null marker but has already failed, so the failed() test keeps end
    // from being dereferenced.
    if (!failed() && end->type != NodeType::kEnd) Fail(end->line, fmt::format("unexpected {{{{else}}}} in {}", context));
    list = std::move(l);
  }
  --depth_;
  vars_ = std::move(saved_vars);
  var_count_ = std::move(saved_count);
  range_depth_ = saved_range;
  return list;
}

// Called after the define keyword: the name must be a quoted or raw string, and the body becomes a
// separate tree, added only when nothing failed.
void Parser::ParseDefinition(int line) {
  const Token& t = NextNonSpace();
  if (t.type != Tok::kString && t.type != Tok::kRawString) return Unexpected(t, "define clause");
  auto tree = std::make_unique<Tree>();
  if (!Unquote(t.val, &tree->name)) return Fail(t.line, "bad quoted name " + std::string(t.val));
  if (!Expect(Tok::kRightDelim, "define clause")) return;
  tree->root = NestedList("define clause", line);
  if (!failed()) Add(std::move(tree));
}

// A new name, or one whose stored tree is blank, takes the new tree; a blank new tree leaves a
// non-blank one in place; two non-blank trees fail. Example: in a set named main with only blank
// text around {{define "main"}}x{{end}}, the define is kept because the blank main tree, added
// last, is dropped.
void Parser::Add(std::unique_ptr<Tree> tree) {
  auto it = set_->trees.find(tree->name);
  if (it == set_->trees.end() || IsEmptyTree(it->second->root.get())) {
    set_->trees[tree->name] = std::move(tree);
    return;
  }
  if (!IsEmptyTree(tree->root.get())) {
    Fail(tree->root->line, fmt::format("template \"{}\" defined twice", tree->name));
  }
}

// Returns the list together with the {{end}} or {{else}} marker that stopped it, so the caller
// decides whether an else is allowed; reaching EOF fails with a null marker.
std::pair<std::unique_ptr<ListNode>, NodePtr> Parser::ItemList() {
  auto list = std::make_unique<ListNode>(PeekNonSpace().line);
  while (!failed() && PeekNonSpace().type != Tok::kEOF) {
    NodePtr n = TextOrAction();
    if (failed()) break;
    if (n->type == NodeType::kEnd || n->type == NodeType::kElse) return {std::move(list), std::move(n)};
    list->nodes.push_back(std::move(n));
  }
  Fail(Peek().line, "unexpected end of input (an {{end}} is missing)");
  return {std::move(list), nullptr};
}

NodePtr Parser::TextOrAction() {
  const Token& t = NextNonSpace();
  switch (t.type) {
    case Tok::kText:
      return std::make_unique<TextNode>(t.line, t.val);
    case Tok::kLeftDelim:
      return Action();
    default:
      Unexpected(t, "input");
      return nullptr;
  }
}

// end and else give marker nodes that only ItemList consumes. Any other token is pushed back so
// Pipeline reads it as the first operand of a plain action.
NodePtr Parser::Action() {
  const Token& t = NextNonSpace();
  switch (t.type) {
    case Tok::kBlock:
      return BlockControl(t.line);
    case Tok::kBreak:
      return BreakOrContinue(NodeType::kBreak, t.line);
    case Tok::kContinue:
      return BreakOrContinue(NodeType::kContinue, t.line);
    case Tok::kElse:
      return ElseControl(t.line);
    case Tok::kEnd:
      if (!Expect(Tok::kRightDelim, "end")) return nullptr;
      return std::make_unique<Node>(NodeType::kEnd, t.line);
    case Tok::kIf:
      return Control(NodeType::kIf, true, "if", t.line);
    case Tok::kRange:
      return Control(NodeType::kRange, false, "range", t.line);
    case Tok::kTemplate:
      return TemplateControl(t.line);
    case Tok::kWith:
      return Control(NodeType::kWith, false, "with", t.line);
    default:
      break;
  }
  Backup();
  int line = Peek().line;
  auto pipe = Pipeline("command", Tok::kRightDelim);
  if (failed()) return nullptr;
  return std::make_unique<ActionNode>(line, std::move(pipe));
}

// Variables declared in the pipeline stay in scope through the body and the else branch and are
// popped at the end. range_depth_ is raised only around the body, so a {{break}} in the else
// branch of a range fails.
NodePtr Parser::Control(NodeType type, bool allow_else_if, std::string_view context, int line) {
  if (!Enter(line)) return nullptr;
  size_t saved_vars = vars_.size();
  auto node = std::make_unique<BranchNode>(type, line);
  node->pipe = Pipeline(context, Tok::kRightDelim);
  if (failed()) return nullptr;
  if (type == NodeType::kRange) ++range_depth_;
  auto [list, next] = ItemList();
  if (type == NodeType::kRange) --range_depth_;
  if (failed()) return nullptr;
  node->list = std::move(list);
  if (next->type == NodeType::kElse) {
    // ElseControl left the cursor on the if token. The nested if consumes the chain's single
    // {{end}}: {{if a}}x{{else if b}}y{{end}} gives if(a) whose else_list holds if(b), and the
    // outer variables stay visible in the inner if.
    if (allow_else_if && Peek().type == Tok::kIf) {
      int if_line = Next().line;
      node->else_list = std::make_unique<ListNode>(next->line);
      NodePtr inner = Control(NodeType::kIf, true, "if", if_line);
      if (failed()) return nullptr;
      node->else_list->nodes.push_back(std::move(inner));
    } else {
      // For range and with, an else followed by if is not taken: the unread if token reaches
      // TextOrAction and fails as unexpected input.
      auto [else_list, end] = ItemList();
      if (failed()) return nullptr;
      if (end->type != NodeType::kEnd) {
        Fail(end->line, "expected {{end}}, found {{else}}");
        return nullptr;
      }
      node->else_list = std::move(else_list);
    }
  }
  PopVars(saved_vars);
  --depth_;
  return node;
}

// After else, an if token is left unread for Control and no right delimiter is expected; a plain
// else must be closed at once.
NodePtr Parser::ElseControl(int line) {
  if (PeekNonSpace().type == Tok::kIf) return std::make_unique<Node>(NodeType::kElse, line);
  if (!Expect(Tok::kRightDelim, "else")) return nullptr;
  return std::make_unique<Node>(NodeType::kElse, line);
}

// The keyword must be followed directly by "}}" and sit inside a range body of the current tree.
NodePtr Parser::BreakOrContinue(NodeType type, int line) {
  std::string_view word = type == NodeType::kBreak ? "{{break}}" : "{{continue}}";
  const Token& t = NextNonSpace();
  if (t.type != Tok::kRightDelim) {
    Unexpected(t, word);
    return nullptr;
  }
  if (range_depth_ == 0) {
    Fail(line, fmt::format("{} outside {{{{range}}}}", word));
    return nullptr;
  }
  return std::make_unique<Node>(type, line);
}

bool Parser::TemplateName(const Token& t, std::string_view context, std::string* name) {
  if (t.type != Tok::kString && t.type != Tok::kRawString) {
    Unexpected(t, context);
    return false;
  }
  if (!Unquote(t.val, name)) {
    Fail(t.line, "bad quoted name " + std::string(t.val));
    return false;
  }
  return true;
}

// The block both defines the tree and calls it in place. The pipeline, parsed in the current
// scope, is required by CheckPipeline and becomes the TemplateNode's argument. The body goes
// through NestedList and Add, so if the name already has a non-blank definition, a non-blank body
// fails as defined twice.
NodePtr Parser::BlockControl(int line) {
  constexpr std::string_view kContext = "block clause";
  std::string name;
  if (!TemplateName(NextNonSpace(), kContext, &name)) return nullptr;
  auto pipe = Pipeline(kContext, Tok::kRightDelim);
  if (failed()) return nullptr;
  auto tree = std::make_unique<Tree>();
  tree->name = name;
  tree->root = NestedList(kContext, line);
  if (failed()) return nullptr;
  Add(std::move(tree));
  if (failed()) return nullptr;
  return std::make_unique<TemplateNode>(line, std::move(name), std::move(pipe));
}

// The pipeline is optional: when "}}" follows the name it is consumed and pipe stays null;
// otherwise the token is pushed back and read as the pipeline.
NodePtr Parser::TemplateControl(int line) {
  constexpr std::string_view kContext = "template clause";
  std::string name;
  if (!TemplateName(NextNonSpace(), kContext, &name)) return nullptr;
  std::unique_ptr<PipeNode> pipe;
  if (NextNonSpace().type != Tok::kRightDelim) {
    Backup();
    pipe = Pipeline(kContext, Tok::kRightDelim);
    if (failed()) return nullptr;
  }
  return std::make_unique<TemplateNode>(line, std::move(name), std::move(pipe));
}

// Reads "$x :=", "$x =" and (in range) "$i, $v :=" at the start of a pipeline.
bool Parser::Declarations(PipeNode* pipe, std::string_view context) {
  // Without a variable followed by an operator or a comma, the cursor is restored so the variable
  // is read as an operand. Example: for range $i, $v := .Items, $i takes the comma branch and the
  // loop continues because a variable follows; $v then takes the operator branch. Both = and :=
  // push the name onto the scope.
  for (;;) {
    if (PeekNonSpace().type != Tok::kVariable) return true;
    size_t save = idx_;
    const Token& v = Next();
    const Token& next = PeekNonSpace();
    if (next.type == Tok::kAssign || next.type == Tok::kDeclare) {
      pipe->is_assign = next.type == Tok::kAssign;
      NextNonSpace();
      pipe->decl.push_back(std::make_unique<VariableNode>(v.line, std::vector<std::string>{std::string(v.val)}));
      if (!Declare(v)) return false;
      return true;
    }
    if (next.type == Tok::kChar && next.val == ",") {
      NextNonSpace();
      pipe->decl.push_back(std::make_unique<VariableNode>(v.line, std::vector<std::string>{std::string(v.val)}));
      if (!Declare(v)) return false;
      // Only Control passes the context "range". There the first variable may be followed by a
      // second one or a closing token; a comma after the second gives too many declarations.
      if (context == "range" && pipe->decl.size() < 2) {
        Tok t = PeekNonSpace().type;
        if (t == Tok::kVariable || t == Tok::kRightDelim || t == Tok::kRightParen) continue;
        Fail(v.line, "range can only initialize variables");
        return false;
      }
      Fail(v.line, fmt::format("too many declarations in {}", context));
      return false;
    }
    idx_ = save;
    return true;
  }
}

// Reads commands up to the `end` token ("}}" or ")"), which it consumes; only tokens that can
// start an operand begin a command.
std::unique_ptr<PipeNode> Parser::Pipeline(std::string_view context, Tok end) {
  auto pipe = std::make_unique<PipeNode>(PeekNonSpace().line);
  if (!Declarations(pipe.get(), context)) return nullptr;
  for (;;) {
    const Token& t = NextNonSpace();
    if (t.type == end) {
      CheckPipeline(*pipe, context);
      return failed() ? nullptr : std::move(pipe);
    }
    switch (t.type) {
      case Tok::kBool: case Tok::kCharConstant: case Tok::kComplex: case Tok::kDot:
      case Tok::kField: case Tok::kIdentifier: case Tok::kNumber: case Tok::kNil:
      case Tok::kRawString: case Tok::kString: case Tok::kVariable: case Tok::kLeftParen: {
        Backup();
        auto cmd = Command();
        if (failed()) return nullptr;
        pipe->cmds.push_back(std::move(cmd));
        break;
      }
      default:
        Unexpected(t, context);
        return nullptr;
    }
  }
}

// From the second stage on, the first argument may not be a literal, dot or nil. Example: {{. |
// 3}} fails with "stage 2 of the pipeline is not a function". args[0] exists because Command
// rejects empty commands.
void Parser::CheckPipeline(const PipeNode& pipe, std::string_view context) {
  if (pipe.cmds.empty()) return Fail(pipe.line, fmt::format("missing value for {}", context));
  for (size_t i = 1; i < pipe.cmds.size(); ++i) {
    switch (pipe.cmds[i]->args[0]->type) {
      case NodeType::kBool: case NodeType::kDot: case NodeType::kNil: case NodeType::kNumber:
      case NodeType::kString:
        return Fail(pipe.cmds[i]->line, fmt::format("stage {} of the pipeline is not a function", i + 1));
      default:
        break;
    }
  }
}

// Operands must be separated by space tokens: after each operand the raw next token is read. A
// space continues, "|" ends the command and is consumed, "}}" or ")" is pushed back for Pipeline,
// and any other token is unexpected.
std::unique_ptr<CommandNode> Parser::Command() {
  auto cmd = std::make_unique<CommandNode>(PeekNonSpace().line);
  for (;;) {
    // Called only to consume the spaces before the operand.
    PeekNonSpace();
    NodePtr operand = Operand();
    if (failed()) return nullptr;
    // A null operand means Term pushed back a token that starts no term; that token is re-read
    // just below.
    if (operand) cmd->args.push_back(std::move(operand));
    const Token& t = Next();
    if (t.type == Tok::kSpace) continue;
    if (t.type == Tok::kRightDelim || t.type == Tok::kRightParen) {
      Backup();
    } else if (t.type != Tok::kPipe) {
      Unexpected(t, "operand");
      return nullptr;
    }
    break;
  }
  if (cmd->args.empty()) {
    Fail(cmd->line, "empty command");
    return nullptr;
  }
  return cmd;
}

// Field tokens right after a term, with no space between, extend it: a field or variable grows its
// ident, and any other term is wrapped in a ChainNode. Example: variable $x followed by the field
// .a.b gives ident [$x, a, b], and (f).x gives a chain of the parenthesized pipeline with fields
// [x].
NodePtr Parser::Operand() {
  NodePtr node = Term();
  if (!node || failed() || Peek().type != Tok::kField) return node;
  int line = Peek().line;
  std::vector<std::string> fields;
  while (Peek().type == Tok::kField) {
    for (auto& f : SplitDots(Next().val)) fields.push_back(std::move(f));
  }
  switch (node->type) {
    case NodeType::kField: {
      auto& ident = static_cast<FieldNode*>(node.get())->ident;
      ident.insert(ident.end(), fields.begin(), fields.end());
      return node;
    }
    case NodeType::kVariable: {
      auto& ident = static_cast<VariableNode*>(node.get())->ident;
      ident.insert(ident.end(), fields.begin(), fields.end());
      return node;
    }
    case NodeType::kBool: case NodeType::kString: case NodeType::kNumber: case NodeType::kNil:
    case NodeType::kDot:
      Fail(line, "a field cannot follow a literal, nil or dot");
      return nullptr;
    default: {
      auto chain = std::make_unique<ChainNode>(line, std::move(node));
      chain->fields = std::move(fields);
      return chain;
    }
  }
}

// Names are checked while parsing: an identifier must be a known function and a variable must be
// declared in the current scope. A token that starts no term is pushed back, and null is returned
// without an error.
NodePtr Parser::Term() {
  const Token& t = NextNonSpace();
  switch (t.type) {
    case Tok::kIdentifier:
      if (!HasFunction(t.val)) {
        Fail(t.line, fmt::format("function \"{}\" not defined", t.val));
        return nullptr;
      }
      return std::make_unique<IdentifierNode>(t.line, std::string(t.val));
    case Tok::kDot:
      return std::make_unique<Node>(NodeType::kDot, t.line);
    case Tok::kNil:
      return std::make_unique<Node>(NodeType::kNil, t.line);
    case Tok::kVariable: {
      std::vector<std::string> parts{std::string(t.val)};
      if (!Declared(parts[0])) {
        Fail(t.line, fmt::format("variable {} not declared", t.val));
        return nullptr;
      }
      return std::make_unique<VariableNode>(t.line, std::move(parts));
    }
    case Tok::kField:
      return std::make_unique<FieldNode>(t.line, SplitDots(t.val));
    case Tok::kBool:
      return std::make_unique<BoolNode>(t.line, t.val == "true");
    case Tok::kCharConstant: case Tok::kComplex: case Tok::kNumber: {
      NumberLiteral num;
      std::string err;
      // The token type picks the literal rules; the node keeps both the source text and the parsed
      // values.
      NumberSyntax syntax = t.type == Tok::kCharConstant ? NumberSyntax::kCharConstant
                            : t.type == Tok::kComplex    ? NumberSyntax::kComplex
                                                         : NumberSyntax::kPlain;
      if (!ParseNumberLiteral(t.val, syntax, &num, &err)) {
        Fail(t.line, err);
        return nullptr;
      }
      return std::make_unique<NumberNode>(t.line, t.val, num);
    }
    case Tok::kLeftParen: {
      // depth_ is lowered whether or not Enter succeeded; the parenthesized PipeNode itself
      // becomes the operand.
      if (!Enter(t.line)) return nullptr;
      auto pipe = Pipeline("parenthesized pipeline", Tok::kRightParen);
      --depth_;
      return pipe;
    }
    case Tok::kString: case Tok::kRawString: {
      std::string s;
      if (!Unquote(t.val, &s)) {
        // Only the first 40 bytes of the token are quoted in the message.
        Fail(t.line, "bad string " + std::string(t.val.substr(0, 40)));
        return nullptr;
      }
      return std::make_unique<StringNode>(t.line, std::move(s));
    }
    default:
      Backup();
      return nullptr;
  }
}

thread_local std::vector<Token> Parser::token_buffer_;

}  // namespace

bool IsBuiltin(std::string_view name) {
  return std::find(kBuiltins.begin(), kBuiltins.end(), name) != kBuiltins.end();
}

// Null and lists of blank children are empty. Text is blank when it holds only space, tab,
// newline, carriage return, vertical tab or form feed, and any other node counts as content.
bool IsEmptyTree(const Node* n) {
  if (n == nullptr) return true;
  switch (n->type) {
    case NodeType::kList:
      for (const auto& c : static_cast<const ListNode*>(n)->nodes) {
        if (!IsEmptyTree(c.get())) return false;
      }
      return true;
    case NodeType::kText: {
      std::string_view t = static_cast<const TextNode*>(n)->text;
      return t.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos;
    }
    default:
      return false;
  }
}

// Each call uses a fresh Parser, so scope and error state never carry over; only the thread's
// token buffer does.
Error ParseInto(TemplateSet* set) { return Parser(set).Run(); }

}  // namespace orvane::tmpl::internal
