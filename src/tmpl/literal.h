// Literals of the template language: numbers in every form Go accepts
// (decimal, 0x/0o/0b and leading-zero octal, underscores, floats with
// decimal or hexadecimal mantissa, imaginary and complex numbers,
// characters), and the unquoting of "..." strings, `...` raw strings and
// '.' characters. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::tmpl::internal {

// What a number literal can stand for (several flags may hold at once).
struct NumberLiteral {
  bool is_int = false, is_uint = false, is_float = false, is_complex = false;
  int64_t int_value = 0;
  uint64_t uint_value = 0;
  double float_value = 0;
  double real = 0, imag = 0;
};

enum class NumberSyntax { kPlain, kCharConstant, kComplex };

// Reads a number token; false with *err set when it is no valid number.
bool ParseNumberLiteral(std::string_view text, NumberSyntax syntax, NumberLiteral* out,
                        std::string* err);

// Unquotes a "...", `...` or '...' token as Go does; false on bad syntax.
bool Unquote(std::string_view quoted, std::string* out);

// Decodes one character of a quoted text (an escape or a UTF-8 sequence)
// at *pos; false on bad syntax. `quote` is the enclosing quote character.
bool UnquoteChar(std::string_view s, size_t* pos, char quote, char32_t* rune, bool* multibyte);

// Go's strconv number readers (base prefixes and underscores as Go allows).
bool ParseGoUint(std::string_view s, uint64_t* out, bool* range_error);
bool ParseGoInt(std::string_view s, int64_t* out);
bool ParseGoFloat(std::string_view s, double* out);

}  // namespace orvane::tmpl::internal
