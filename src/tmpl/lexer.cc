/*
 * Splits a template into tokens with a small state machine: Run alternates between LexText, which
 * emits the text up to the next "{{", and LexInsideAction, which emits one token per call until
 * the closing "}}". The cursor fields pos_, start_ and width_ mark the token being scanned, and
 * Emit slices in_ from start_ to pos_ and tags the slice with a line number that LineAt counts
 * lazily. Trim markers cut whitespace off the neighbouring text, and comments produce no token at
 * all. The first error appends a kError token and stops the loop.
 */
#include "tmpl/lexer.h"

#include <algorithm>
#include <cstring>


#include "tmpl/unicode.h"

namespace orvane::tmpl::internal {
namespace {

constexpr std::string_view kLeftDelim = "{{";
constexpr std::string_view kRightDelim = "}}";
constexpr std::string_view kLeftComment = "/*";
constexpr std::string_view kRightComment = "*/";
constexpr size_t kTrimMarkerLen = 2;  // "-" and a blank
// kEof lies outside the Unicode range, so no decoded rune can equal it.
constexpr char32_t kEof = 0xFFFFFFFF;

bool IsSpace(char32_t r) { return r == ' ' || r == '\t' || r == '\r' || r == '\n'; }
bool IsAlphaNumeric(char32_t r) { return r == '_' || IsLetter(r) || IsDigit(r); }

bool HasLeftTrimMarker(std::string_view s) {
  // The marker is "-" followed by whitespace, so "{{-3}}" lexes as a negative number rather than a
  // trim.
  return s.size() >= 2 && s[0] == '-' && IsSpace(static_cast<unsigned char>(s[1]));
}
bool HasRightTrimMarker(std::string_view s) {
  return s.size() >= 2 && IsSpace(static_cast<unsigned char>(s[0])) && s[1] == '-';
}

size_t RightTrimLength(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsSpace(static_cast<unsigned char>(s[n - 1]))) --n;
  return s.size() - n;
}
size_t LeftTrimLength(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && IsSpace(static_cast<unsigned char>(s[n]))) ++n;
  return n;
}

class Lexer {
 public:
  // tokens and errors are borrowed. The val of each kError token views a string held in *errors.
  Lexer(std::string_view input, bool break_ok, bool continue_ok, std::vector<Token>* tokens,
        std::vector<std::string>* errors)
      : in_(input), break_ok_(break_ok), continue_ok_(continue_ok), errors_(errors), tokens_(*tokens) {}

  void Run() {
    tokens_.clear();
    bool more = true;
    while (more) more = inside_ ? LexInsideAction() : LexText();
  }

 private:
  // --- cursor ---
  char32_t Next() {
    // At the end of input, width_ becomes 0, so a following Backup is a no-op.
    if (pos_ >= in_.size()) {
      width_ = 0;
      return kEof;
    }
    unsigned char c = static_cast<unsigned char>(in_[pos_]);
    if (c < 0x80) {
      width_ = 1;
      ++pos_;
      return c;
    }
    DecodedRune d = DecodeRune(in_, pos_);
    width_ = d.size;
    pos_ += d.size;
    return d.rune;
  }
  // Only the last Next can be undone, because width_ holds a single step.
  void Backup() { pos_ -= width_; }
  char32_t Peek() {
    char32_t r = Next();
    Backup();
    return r;
  }
  bool Accept(std::string_view valid) {
    char32_t r = Next();
    if (r != kEof && r < 0x80 && valid.find(static_cast<char>(r)) != std::string_view::npos) return true;
    Backup();
    return false;
  }
  void AcceptRun(std::string_view valid) {
    while (Accept(valid)) {
    }
  }
  // Counts newlines only between the last position asked for and pos. A pos at or below line_pos_
  // returns the cached line, which suits start_ because it only grows.
  int LineAt(size_t pos) {
    if (pos > line_pos_) {
      const char* p = in_.data() + line_pos_;
      const char* end = in_.data() + std::min(pos, in_.size());
      while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr) {
        ++line_;
        ++p;
      }
      line_pos_ = pos;
    }
    return line_;
  }
  void Emit(Tok t) {
    tokens_.push_back({t, LineAt(start_), in_.substr(start_, pos_ - start_)});
    start_ = pos_;
  }
  void Ignore() { start_ = pos_; }
  bool Error(std::string msg) {
    errors_->push_back(std::move(msg));
    tokens_.push_back({Tok::kError, LineAt(start_), errors_->back()});
    return false;
  }
  std::string_view Rest() const { return in_.substr(pos_); }

  bool AtRightDelim(bool* trim) {
    std::string_view rest = Rest();
    if (HasRightTrimMarker(rest) && rest.substr(kTrimMarkerLen).starts_with(kRightDelim)) {
      *trim = true;
      return true;
    }
    *trim = false;
    return rest.starts_with(kRightDelim);
  }

  bool AtTerminator() {
    char32_t r = Peek();
    if (IsSpace(r)) return true;
    switch (r) {
      case kEof: case '.': case ',': case '|': case ':': case ')': case '(': case '}':
        return true;
      default:
        return false;
    }
  }

  // --- states ---
  bool LexText();
  bool LexLeftDelim();
  bool LexComment();
  bool LexRightDelim();
  bool LexInsideAction();
  bool LexSpace();
  bool LexQuote(char32_t quote, Tok tok, const char* unterminated);
  bool LexRawQuote();
  bool LexFieldOrVariable(Tok tok);
  bool LexIdentifier();
  bool LexNumber();
  bool ScanNumber();

  std::string_view in_;
  bool break_ok_, continue_ok_;
  std::vector<std::string>* errors_;
  std::vector<Token>& tokens_;
  size_t pos_ = 0, start_ = 0, width_ = 0;
  size_t line_pos_ = 0;
  int line_ = 1;
  int paren_depth_ = 0;
  bool inside_ = false;
};

bool Lexer::LexText() {
  size_t x = Rest().find(kLeftDelim);
  if (x == std::string_view::npos) {
    pos_ = in_.size();
    if (pos_ > start_) Emit(Tok::kText);
    Emit(Tok::kEOF);
    return false;
  }
  if (x > 0) {
    pos_ += x;
    size_t trim = 0;
    // When the next delimiter is "{{- ", trailing whitespace is dropped from the text; for
    // example, "a \n{{- x}}" emits the text "a".
    if (HasLeftTrimMarker(in_.substr(pos_ + kLeftDelim.size()))) {
      trim = RightTrimLength(in_.substr(start_, pos_ - start_));
    }
    pos_ -= trim;
    if (pos_ > start_) Emit(Tok::kText);
    // The trimmed whitespace is stepped over and ignored, not emitted.
    pos_ += trim;
    Ignore();
  }
  return LexLeftDelim();
}

bool Lexer::LexLeftDelim() {
  pos_ += kLeftDelim.size();
  bool trim = HasLeftTrimMarker(Rest());
  size_t after = trim ? kTrimMarkerLen : 0;
  if (in_.substr(pos_ + after).starts_with(kLeftComment)) {
    pos_ += after;
    Ignore();
    return LexComment();
  }
  Emit(Tok::kLeftDelim);
  pos_ += after;
  Ignore();
  inside_ = true;
  paren_depth_ = 0;
  return true;
}

bool Lexer::LexComment() {
  pos_ += kLeftComment.size();
  size_t x = Rest().find(kRightComment);
  if (x == std::string_view::npos) return Error("unclosed comment");
  pos_ += x + kRightComment.size();
  bool trim = false;
  if (!AtRightDelim(&trim)) return Error("comment ends before closing delimiter");
  if (trim) pos_ += kTrimMarkerLen;
  pos_ += kRightDelim.size();
  // A " -}}" close also drops the leading whitespace of the text that follows.
  if (trim) pos_ += LeftTrimLength(Rest());
  Ignore();
  return true;
}

bool Lexer::LexRightDelim() {
  bool trim = false;
  AtRightDelim(&trim);
  if (trim) {
    pos_ += kTrimMarkerLen;
    // The trim marker is ignored, so the kRightDelim token holds just "}}".
    Ignore();
  }
  pos_ += kRightDelim.size();
  Emit(Tok::kRightDelim);
  if (trim) {
    pos_ += LeftTrimLength(Rest());
    Ignore();
  }
  inside_ = false;
  return true;
}

bool Lexer::LexInsideAction() {
  bool trim = false;
  if (AtRightDelim(&trim)) {
    // Reaching "}}" while parentheses are still open is an error.
    if (paren_depth_ == 0) return LexRightDelim();
    return Error("unclosed left paren");
  }
  char32_t r = Next();
  if (r == kEof) return Error("unclosed action");
  if (IsSpace(r)) {
    Backup();
    return LexSpace();
  }
  switch (r) {
    case '=':
      Emit(Tok::kAssign);
      return true;
    case ':':
      if (Next() != '=') return Error("expected :=");
      Emit(Tok::kDeclare);
      return true;
    case '|':
      Emit(Tok::kPipe);
      return true;
    case '"':
      return LexQuote('"', Tok::kString, "unterminated quoted string");
    case '`':
      return LexRawQuote();
    case '$':
      return LexFieldOrVariable(Tok::kVariable);
    case '\'':
      return LexQuote('\'', Tok::kCharConstant, "unterminated character constant");
    case '(':
      Emit(Tok::kLeftParen);
      ++paren_depth_;
      return true;
    case ')':
      Emit(Tok::kRightParen);
      // The token is emitted before the depth check.
      if (--paren_depth_ < 0) return Error("unexpected right parenthesis");
      return true;
    default:
      break;
  }
  if (r == '.') {
    // A dot followed by a non-digit starts a field, or is a lone dot. ".5", and a dot at the very
    // end of input, go on to LexNumber.
    if (pos_ < in_.size() && (in_[pos_] < '0' || in_[pos_] > '9')) return LexFieldOrVariable(Tok::kField);
  }
  // A sign or dot always starts a number here, so a lone "-" is scanned as a number and fails.
  if (r == '.' || r == '+' || r == '-' || (r >= '0' && r <= '9')) {
    Backup();
    return LexNumber();
  }
  if (IsAlphaNumeric(r)) {
    Backup();
    return LexIdentifier();
  }
  // Any other printable ASCII character becomes a single kChar token.
  if (r < 0x80 && IsPrint(r)) {
    Emit(Tok::kChar);
    return true;
  }
  return Error("character not allowed in an action");
}

bool Lexer::LexSpace() {
  int spaces = 0;
  while (IsSpace(Peek())) {
    Next();
    ++spaces;
  }
  // last starts at the final blank of the run, to check whether that blank begins " -}}".
  std::string_view last = in_.substr(pos_ - 1);
  if (HasRightTrimMarker(last) && last.substr(kTrimMarkerLen).starts_with(kRightDelim)) {
    Backup();  // keep the blank of " -}}"
    // The final blank is left for AtRightDelim. If it was the only blank, no kSpace is emitted;
    // for "x  -}}", the kSpace holds one blank.
    if (spaces == 1) return true;
  }
  Emit(Tok::kSpace);
  return true;
}

bool Lexer::LexQuote(char32_t quote, Tok tok, const char* unterminated) {
  for (;;) {
    char32_t r = Next();
    // A backslash skips any next character except newline or EOF. Escapes are checked later, when
    // the literal is unquoted.
    if (r == '\\') {
      r = Next();
      if (r != kEof && r != '\n') continue;
    }
    if (r == kEof || r == '\n') return Error(unterminated);
    if (r == quote) break;
  }
  Emit(tok);
  return true;
}

bool Lexer::LexRawQuote() {
  for (;;) {
    char32_t r = Next();
    if (r == kEof) return Error("unterminated raw quoted string");
    if (r == '`') break;
  }
  Emit(Tok::kRawString);
  return true;
}

bool Lexer::LexFieldOrVariable(Tok tok) {
  if (AtTerminator()) {
    // A lone "$" becomes kVariable, and a lone "." becomes kDot.
    Emit(tok == Tok::kVariable ? Tok::kVariable : Tok::kDot);
    return true;
  }
  while (IsAlphaNumeric(Next())) {
  }
  Backup();
  // Names must end at a terminator, so ".a$" is an error.
  if (!AtTerminator()) return Error("bad character after a name");
  Emit(tok);
  return true;
}

bool Lexer::LexIdentifier() {
  while (IsAlphaNumeric(Next())) {
  }
  Backup();
  std::string_view word = in_.substr(start_, pos_ - start_);
  if (!AtTerminator()) return Error("bad character after a name");
  static const struct {
    std::string_view word;
    Tok tok;
  } kKeywords[] = {
      {"block", Tok::kBlock}, {"break", Tok::kBreak}, {"continue", Tok::kContinue},
      {"define", Tok::kDefine}, {"else", Tok::kElse}, {"end", Tok::kEnd}, {"if", Tok::kIf},
      {"range", Tok::kRange}, {"nil", Tok::kNil}, {"template", Tok::kTemplate},
      {"with", Tok::kWith},
  };
  for (const auto& k : kKeywords) {
    if (k.word != word) continue;
    // When break or continue are not keywords, they are emitted as plain identifiers.
    if ((k.tok == Tok::kBreak && !break_ok_) || (k.tok == Tok::kContinue && !continue_ok_)) break;
    Emit(k.tok);
    return true;
  }
  Emit(word == "true" || word == "false" ? Tok::kBool : Tok::kIdentifier);
  return true;
}

// Accepts an optional sign, an optional base prefix, digits with underscores, a fraction, an
// exponent that matches the base, and an optional "i". It returns false if a name character
// follows.
bool Lexer::ScanNumber() {
  Accept("+-");
  std::string_view digits = "0123456789_";
  if (Accept("0")) {
    if (Accept("xX")) {
      digits = "0123456789abcdefABCDEF_";
    } else if (Accept("oO")) {
      digits = "01234567_";
    } else if (Accept("bB")) {
      digits = "01_";
    }
  }
  AcceptRun(digits);
  if (Accept(".")) AcceptRun(digits);
  // A size of 11 means the decimal digit set is still selected, so only decimal numbers take "e";
  // likewise 23 means hex, so only hex numbers take "p".
  if (digits.size() == 11 && Accept("eE")) {
    Accept("+-");
    AcceptRun("0123456789_");
  }
  if (digits.size() == 23 && Accept("pP")) {
    Accept("+-");
    AcceptRun("0123456789_");
  }
  Accept("i");
  if (IsAlphaNumeric(Peek())) {
    Next();
    return false;
  }
  return true;
}

bool Lexer::LexNumber() {
  if (!ScanNumber()) return Error("bad number syntax");
  // A sign right after a number marks a complex literal such as "1+2i". The second part must also
  // scan, and it must end in "i".
  char32_t sign = Peek();
  if (sign == '+' || sign == '-') {
    if (!ScanNumber() || in_[pos_ - 1] != 'i') return Error("bad number syntax");
    Emit(Tok::kComplex);
  } else {
    Emit(Tok::kNumber);
  }
  return true;
}

}  // namespace

void Lex(std::string_view input, bool break_ok, bool continue_ok, std::vector<Token>* tokens,
         std::vector<std::string>* errors) {
  Lexer(input, break_ok, continue_ok, tokens, errors).Run();
}

// Error tokens show their message. Other token text is quoted and cut to 40 bytes, with "..."
// added inside the quote.
std::string Describe(const Token& t) {
  switch (t.type) {
    case Tok::kEOF:
      return "end of input";
    case Tok::kError:
      return std::string(t.val);
    case Tok::kLeftDelim:
      return "\"{{\"";
    case Tok::kRightDelim:
      return "\"}}\"";
    case Tok::kSpace:
      return "blank";
    case Tok::kText:
      return "text";
    default: {
      std::string v(t.val.substr(0, 40));
      return "\"" + v + (t.val.size() > 40 ? "...\"" : "\"");
    }
  }
}

}  // namespace orvane::tmpl::internal
