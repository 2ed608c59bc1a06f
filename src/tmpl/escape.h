// The escaping built-ins of the template language: html, js and urlquery,
// each joining its arguments as Go's text/template does first. Pure
// functions; safe from any thread.
#pragma once

#include <span>
#include <string>

#include "tmpl/exec_value.h"

namespace orvane::tmpl::internal {

// The text the escaping functions work on: one string argument as it is,
// otherwise the arguments printed (a missing one as "<no value>").
std::string EscaperArgs(std::span<const Val> args);

std::string HtmlEscape(std::string_view s);
std::string JsEscape(std::string_view s);
std::string QueryEscape(std::string_view s);

}  // namespace orvane::tmpl::internal
