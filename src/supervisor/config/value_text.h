// Readings of configuration value texts shared by the configuration getters
// and the processes: decimal integers, booleans, trimming and splitting.
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::config {

// A decimal integer with an optional leading "+" or "-" and nothing else;
// nothing when the text is not one or does not fit in 64 bits.
std::optional<int64_t> ParseInt(std::string_view text);

// "1", "t", "T", "TRUE", "true", "True" and "0", "f", "F", "FALSE", "false",
// "False"; nothing for any other text.
std::optional<bool> ParseBool(std::string_view text);

// True for the ASCII white space characters: space, \t, \n, \v, \f, \r.
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The text without surrounding white space.
std::string_view TrimSpace(std::string_view text);
std::string_view TrimRightSpace(std::string_view text);

// The text split at every occurrence of `sep` (an empty separator splits
// after each byte); items are not trimmed.
std::vector<std::string> SplitString(std::string_view text, std::string_view sep);

// The text split at runs of white space, empty items dropped.
std::vector<std::string> SplitFields(std::string_view text);

}  // namespace orvane::config
