// A scanner over the service's JSON answers that reads them in place: the readers of big
// answers (a listing page, a page of share records) walk their members with it instead of
// building a whole tree, which costs several times more. Internal to the netdisk client.
//
// Every function takes the whole text and an index into it and never reads past its end;
// npos means the text ended (or broke) before the value did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace corvina::netdisk::scan {

inline constexpr std::size_t npos = std::string_view::npos;

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline std::size_t SkipSpace(std::string_view s, std::size_t i) {
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

// `i` is at an opening quote; returns the index just past the closing quote, or npos.
inline std::size_t SkipString(std::string_view s, std::size_t i) {
  const char* base = s.data();
  std::size_t pos = i + 1;
  while (pos < s.size()) {
    const void* hit = std::memchr(base + pos, '"', s.size() - pos);
    if (!hit) return npos;
    const std::size_t q = static_cast<const char*>(hit) - base;
    std::size_t backslashes = 0;
    while (q - backslashes > i + 1 && base[q - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return q + 1;
    pos = q + 1;
  }
  return npos;
}

// Skips one value (string, object, array or scalar) starting at `i`; npos when the text
// ends first.
inline std::size_t SkipValue(std::string_view s, std::size_t i) {
  if (i >= s.size()) return npos;
  const char c = s[i];
  if (c == '"') return SkipString(s, i);
  if (c == '{' || c == '[') {
    int depth = 0;
    while (i < s.size()) {
      const char d = s[i];
      if (d == '"') {
        i = SkipString(s, i);
        if (i == npos) return npos;
        continue;
      }
      if (d == '{' || d == '[') ++depth;
      if (d == '}' || d == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return npos;
  }
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && !IsSpace(s[i])) ++i;
  return i;
}

// Walks the members of the object at `i` (which must be "{"), calling visit(key, value)
// with the raw texts (a string key or value keeps its quotes). Returns the index past the
// closing "}", or npos when the object is cut off or malformed.
template <typename Visit>
std::size_t ForEachMember(std::string_view s, std::size_t i, Visit&& visit) {
  i = SkipSpace(s, i + 1);
  if (i < s.size() && s[i] == '}') return i + 1;
  while (i < s.size()) {
    if (s[i] != '"') return npos;
    const std::size_t keyEnd = SkipString(s, i);
    if (keyEnd == npos) return npos;
    const std::string_view key = s.substr(i + 1, keyEnd - i - 2);
    i = SkipSpace(s, keyEnd);
    if (i >= s.size() || s[i] != ':') return npos;
    i = SkipSpace(s, i + 1);
    const std::size_t valueEnd = SkipValue(s, i);
    if (valueEnd == npos || valueEnd == i) return npos;
    visit(key, s.substr(i, valueEnd - i));
    i = SkipSpace(s, valueEnd);
    if (i >= s.size()) return npos;
    if (s[i] == '}') return i + 1;
    if (s[i] != ',') return npos;
    i = SkipSpace(s, i + 1);
  }
  return npos;
}

// Walks the elements of the array at `i` (which must be "["), calling visit(value) with
// each raw text. Returns the index past the closing "]", or npos when it is cut off or
// malformed.
template <typename Visit>
std::size_t ForEachElement(std::string_view s, std::size_t i, Visit&& visit) {
  i = SkipSpace(s, i + 1);
  if (i < s.size() && s[i] == ']') return i + 1;
  while (i < s.size()) {
    const std::size_t end = SkipValue(s, i);
    if (end == npos || end == i) return npos;
    visit(s.substr(i, end - i));
    i = SkipSpace(s, end);
    if (i >= s.size()) return npos;
    if (s[i] == ']') return i + 1;
    if (s[i] != ',') return npos;
    i = SkipSpace(s, i + 1);
  }
  return npos;
}

inline bool IsQuoted(std::string_view raw) { return raw.size() >= 2 && raw.front() == '"'; }

// A member's text: a string without its quotes and with its escapes resolved (names may
// also arrive as raw UTF-8, which passes through; broken bytes become U+FFFD), anything
// else as written.
std::string MemberText(std::string_view raw);

// A whole number written as a JSON number or as a string of one ("123", "-6", " 7" is not):
// an optional "-" and decimal digits, within the range of int64. Nothing otherwise.
std::optional<std::int64_t> WholeNumber(std::string_view raw);

}  // namespace corvina::netdisk::scan
