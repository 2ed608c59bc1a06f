// The built-in functions of the template language that work on values:
// index, slice, len, not, call and the comparisons (eq, ne, lt, le, gt,
// ge). and/or (which stop early), the printing and the escaping functions
// are called by the executor directly. Pure functions; safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "tmpl/exec_value.h"

namespace orvane::tmpl::internal {

Result<Val> Index(const Val& item, std::span<const Val> indexes);
Result<Val> Slice(const Val& item, std::span<const Val> indexes);
Result<Val> Length(const Val& item);
Result<Val> CallFunction(const Val& fn);
Result<Val> Compare(std::string_view op, std::span<const Val> args);

}  // namespace orvane::tmpl::internal
