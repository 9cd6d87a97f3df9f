/*
 * ASCII-only case folding helpers: each copies or compares byte by byte through LowerAscii, so
 * bytes outside A-Z must match exactly.
 */
#include "text/ascii.h"

#include <algorithm>

namespace corvina {

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::size_t FindIgnoreCase(std::string_view hay, std::string_view needle, std::size_t from) {
  // Checking from first keeps hay.size() - from from wrapping around; e.g. hay of 5 bytes, from 6
  // gives npos.
  if (needle.empty() || from > hay.size() || needle.size() > hay.size() - from) {
    return std::string_view::npos;
  }
  auto it =
      std::search(hay.begin() + static_cast<std::ptrdiff_t>(from), hay.end(), needle.begin(),
                  needle.end(), [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
  // The position counts from hay's start, not from `from`.
  return it == hay.end() ? std::string_view::npos : static_cast<std::size_t>(it - hay.begin());
}

}  // namespace corvina
