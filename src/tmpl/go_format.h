// Go's fmt printing of template values: Sprint, Sprintln and Sprintf with
// the verbs, flags, widths, precisions and argument indexes of fmt, the
// float64 texts of strconv, and the quoting of strconv.Quote. Pure
// functions; safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "tmpl/exec_value.h"

namespace orvane::tmpl::internal {

std::string Sprint(std::span<const Val> args);
std::string Sprintln(std::span<const Val> args);
std::string Sprintf(std::string_view format, std::span<const Val> args);

// strconv.AppendFloat(v, fmt, prec, 64) for fmt in "eEfFgGbxX"; prec -1
// asks for the shortest text that reads back as v.
void AppendFloat(std::string* out, double v, char fmt, int prec);

// strconv.Quote / QuoteToASCII and QuoteRune / QuoteRuneToASCII.
void AppendQuoted(std::string* out, std::string_view s, bool ascii_only);
void AppendQuotedRune(std::string* out, char32_t r, bool ascii_only);
bool CanBackquote(std::string_view s);

}  // namespace orvane::tmpl::internal
