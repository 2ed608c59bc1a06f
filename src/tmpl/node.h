// The parse tree of a template: lists of text and actions, pipelines of
// commands, operands and the control structures. Built by the parser,
// then only read (by the executor, from any number of threads).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tmpl/literal.h"
#include "tmpl/template.h"

namespace orvane::tmpl::internal {

enum class NodeType {
  kText, kAction, kBool, kChain, kCommand, kDot, kField, kIdentifier, kIf, kList, kNil,
  kNumber, kPipe, kRange, kString, kTemplate, kVariable, kWith, kBreak, kContinue,
  kElse, kEnd,  // only while parsing
};

struct Node {
  Node(NodeType t, int l) : type(t), line(l) {}
  virtual ~Node() = default;
  NodeType type;
  int line;
};

using NodePtr = std::unique_ptr<Node>;

struct ListNode : Node {
  explicit ListNode(int l) : Node(NodeType::kList, l) {}
  std::vector<NodePtr> nodes;
};

struct TextNode : Node {
  TextNode(int l, std::string_view t) : Node(NodeType::kText, l), text(t) {}
  std::string_view text;  // points into the set's source text
};

struct VariableNode : Node {
  VariableNode(int l, std::vector<std::string> id) : Node(NodeType::kVariable, l), ident(std::move(id)) {}
  std::vector<std::string> ident;  // "$x", then field names
};

struct CommandNode : Node {
  explicit CommandNode(int l) : Node(NodeType::kCommand, l) {}
  std::vector<NodePtr> args;
};

struct PipeNode : Node {
  explicit PipeNode(int l) : Node(NodeType::kPipe, l) {}
  bool is_assign = false;
  std::vector<std::unique_ptr<VariableNode>> decl;
  std::vector<std::unique_ptr<CommandNode>> cmds;
};

struct ActionNode : Node {
  ActionNode(int l, std::unique_ptr<PipeNode> p) : Node(NodeType::kAction, l), pipe(std::move(p)) {}
  std::unique_ptr<PipeNode> pipe;
};

struct IdentifierNode : Node {
  IdentifierNode(int l, std::string n) : Node(NodeType::kIdentifier, l), name(std::move(n)) {}
  std::string name;
};

struct FieldNode : Node {
  FieldNode(int l, std::vector<std::string> id) : Node(NodeType::kField, l), ident(std::move(id)) {}
  std::vector<std::string> ident;
};

struct ChainNode : Node {
  ChainNode(int l, NodePtr n) : Node(NodeType::kChain, l), node(std::move(n)) {}
  NodePtr node;
  std::vector<std::string> fields;
};

struct BoolNode : Node {
  BoolNode(int l, bool v) : Node(NodeType::kBool, l), value(v) {}
  bool value;
};

struct NumberNode : Node {
  NumberNode(int l, std::string_view t, const NumberLiteral& n)
      : Node(NodeType::kNumber, l), text(t), num(n) {}
  std::string text;
  NumberLiteral num;
};

struct StringNode : Node {
  StringNode(int l, std::string t) : Node(NodeType::kString, l), text(std::move(t)) {}
  std::string text;
};

// if, range and with.
struct BranchNode : Node {
  BranchNode(NodeType t, int l) : Node(t, l) {}
  std::unique_ptr<PipeNode> pipe;
  std::unique_ptr<ListNode> list;
  std::unique_ptr<ListNode> else_list;  // may be null
};

struct TemplateNode : Node {
  TemplateNode(int l, std::string n, std::unique_ptr<PipeNode> p)
      : Node(NodeType::kTemplate, l), name(std::move(n)), pipe(std::move(p)) {}
  std::string name;
  std::unique_ptr<PipeNode> pipe;  // may be null
};

// A named tree of the set.
struct Tree {
  std::string name;
  std::unique_ptr<ListNode> root;
};

struct TemplateSet {
  std::string name;     // the main template
  std::string source;   // the text all text nodes point into
  FuncMap funcs;
  std::map<std::string, std::unique_ptr<Tree>, std::less<>> trees;
};

// True for a tree of nothing but blank text and comments.
bool IsEmptyTree(const Node* n);

}  // namespace orvane::tmpl::internal
