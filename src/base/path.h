// Slash-separated path joining and cleaning, purely lexical (no file system
// access): Clean("a//b/../c/") == "a/c", JoinPath("/data", "/x") == "/data/x".
// IsWithin tells whether a cleaned path lies inside a directory. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// The shortest path equivalent to `path` by lexical rules: repeated slashes
// collapse, "." elements go, ".." removes the element before it (and is
// dropped at the root of an absolute path). An empty result is ".".
std::string CleanPath(std::string_view path);

// Joins the non-empty elements with "/" and cleans the result; "" when all
// elements are empty.
std::string JoinPath(std::string_view a, std::string_view b);

// True when cleaned `path` is `dir` itself or lies below it (both cleaned).
bool IsWithin(std::string_view dir, std::string_view path);

}  // namespace orvane
