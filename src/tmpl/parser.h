// The template parser: builds the trees of a template set from the lexer's
// tokens, checking functions and variables as Go's text/template does.
// Nesting deeper than kMaxParseDepth is an error. Not shared between threads.
#pragma once

#include <memory>
#include <string_view>

#include "base/error.h"
#include "tmpl/node.h"

namespace orvane::tmpl::internal {

inline constexpr int kMaxParseDepth = 500;

// Parses set->source as the template set->name, adding its trees (and
// those of its define and block clauses) to set->trees.
Error ParseInto(TemplateSet* set);

// True when `name` is one of the built-in functions.
bool IsBuiltin(std::string_view name);

}  // namespace orvane::tmpl::internal
