// UTF-8, the program's own text form: one validity check, one repair and one encoder for
// the whole program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvina {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF).
bool IsValidUtf8(std::string_view text);
// Program text with every ill-formed UTF-8 sequence replaced by U+FFFD (one per maximal
// invalid subpart); valid text comes back unchanged, zero bytes included.
std::string ToValidUtf8(std::string_view text);
// Reads one character at `pos`: returns the bytes it takes; `cp` is the code point, or
// U+FFFD for an ill-formed sequence, which then covers its maximal valid prefix (at least
// one byte), as Unicode's "substitution of maximal subparts" asks.
std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t& cp);
// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace corvina
