// Small text helpers of the simulated netdisk: JSON string escaping the way the service writes
// it, percent-decoding, query and form parsing.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvina::sim {

// Appends `text` (UTF-8) as the inside of a JSON string the way the service writes names:
// non-ASCII as \uXXXX (surrogate pairs above U+FFFF), "/" as "\/", quotes and backslashes
// escaped, control characters as \u00XX. Invalid UTF-8 bytes become U+FFFD.
void AppendJsonEscaped(std::string& out, std::string_view text);
std::string JsonEscaped(std::string_view text);

// Decodes every %XX; other bytes (and a malformed %) are kept as they are.
std::string PercentDecode(std::string_view text);
// Form decoding: like PercentDecode, and "+" is a blank.
std::string FormDecode(std::string_view text);

// Splits "a=1&b=2" into raw (undecoded) pairs, in order.
std::vector<std::pair<std::string, std::string>> SplitPairs(std::string_view text);
// The raw value of the first `key` in a query or form text; `found` tells whether it was there.
std::string PairValue(std::string_view text, std::string_view key, bool* found = nullptr);

// "/a//b/" -> "/a/b"; "" and "///" -> "/".
std::string NormalizePath(std::string_view path);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace corvina::sim
