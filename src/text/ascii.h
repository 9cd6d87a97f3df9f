// ASCII case folding for protocol text: header names, cookie domains, charset names and
// markup. Bytes outside A-Z are left as they are, so UTF-8 and GBK text passes unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvina {

inline char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ToLowerAscii(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// Byte position of `needle` in `hay` from `from`, ignoring ASCII case, or npos. An empty
// needle is never found.
std::size_t FindIgnoreCase(std::string_view hay, std::string_view needle, std::size_t from = 0);
inline bool ContainsIgnoreCase(std::string_view hay, std::string_view needle) {
  return FindIgnoreCase(hay, needle) != std::string_view::npos;
}

}  // namespace corvina
