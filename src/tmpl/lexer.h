// The template lexer: turns a template text into tokens (text runs,
// delimiters, and the words, literals and punctuation inside actions),
// applying the "{{- " and " -}}" trimming markers and skipping comments.
// A lexing error ends the token list with a kError token. Not shared
// between threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane::tmpl::internal {

enum class Tok {
  kError, kEOF, kText, kLeftDelim, kRightDelim, kSpace, kBool, kChar, kCharConstant,
  kComplex, kAssign, kDeclare, kField, kIdentifier, kLeftParen, kRightParen, kNumber,
  kPipe, kRawString, kString, kVariable,
  // Keywords.
  kBlock, kBreak, kContinue, kDot, kDefine, kElse, kEnd, kIf, kNil, kRange, kTemplate, kWith,
};

struct Token {
  Tok type;
  int line;               // line of the token's first byte, from 1
  std::string_view val;   // the token's text (for kError: the message)
};

// Replaces *tokens with the tokens of `input`, ending with kEOF or kError.
// Error messages are kept in *errors, which must outlive the tokens.
// `break_ok` and `continue_ok` say whether those words are keywords (they
// are not when a function of that name exists).
void Lex(std::string_view input, bool break_ok, bool continue_ok, std::vector<Token>* tokens,
         std::vector<std::string>* errors);

// A short description of a token for error messages.
std::string Describe(const Token& t);

}  // namespace orvane::tmpl::internal
