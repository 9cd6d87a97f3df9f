/*
 * Decodes, validates, repairs and encodes UTF-8 by hand. DecodeUtf8 is the single reader:
 * ToValidUtf8 and IsValidUtf8 both skip ASCII and hand every other byte to it. Both tell a real
 * U+FFFD already in the text, which they keep, from the U+FFFD that DecodeUtf8 returns for a bad
 * sequence. AppendUtf8 writes code points back, so the repair emits each replacement in its
 * three-byte form.
 */
#include "text/utf8.h"

#include <cstdint>
#include <cstring>

namespace corvina {

// Expects pos < s.size(), since s[pos] is read unchecked. The lead byte sets how many continuation
// bytes follow, and for E0, ED, F0 and F4 a narrower range for the second byte. C0, C1, F5 upward
// and any stray continuation byte are one-byte errors.
std::size_t DecodeUtf8(std::string_view s, std::size_t pos, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t need;
  char32_t value;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    cp = kReplacementChar;
    return 1;
  }
  // Stops at the end of the text or at the first byte out of range, and i then counts the valid
  // prefix. For example E2 82 followed by 'A' returns 2 with U+FFFD, and the 'A' is read next.
  size_t i = 1;
  for (; i <= need; ++i) {
    if (pos + i >= s.size()) break;
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
    value = (value << 6) | (b & 0x3F);
  }
  if (i <= need) {
    cp = kReplacementChar;
    return i;
  }
  cp = value;
  return need + 1;
}

// The branch is picked by magnitude alone. For example U+00E9 takes the two-byte branch:
// 0xC0|(0xE9>>6) gives C3, and 0x80|(0xE9&0x3F) gives A9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string ToValidUtf8(std::string_view text) {
  std::string out;
  // Valid text comes back byte for byte. A bad subpart of one or two bytes becomes three, so the
  // result may outgrow this reserve.
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    // Copy runs of ASCII at once: most program text is ASCII.
    size_t run = pos;
    while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80) ++run;
    out.append(text.substr(pos, run - pos));
    pos = run;
    if (pos >= text.size()) break;
    char32_t cp;
    const size_t n = DecodeUtf8(text, pos, cp);
    // A genuine U+FFFD decodes to the same value as an error. Only its exact three-byte form is
    // copied as it is; every other U+FFFD result is a bad subpart and gets one fresh replacement.
    if (cp == kReplacementChar && !(n == 3 && text.compare(pos, 3, "\xEF\xBF\xBD") == 0)) {
      AppendUtf8(out, kReplacementChar);
    } else {
      out.append(text.substr(pos, n));
    }
    pos += n;
  }
  return out;
}

// Walks the text the same way as ToValidUtf8, but returns at the first bad sequence instead of
// repairing it.
bool IsValidUtf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    // Subjects of many megabytes are checked before every search: skip ASCII 8 bytes at a time.
    while (pos + 8 <= text.size()) {
      uint64_t word;
      std::memcpy(&word, text.data() + pos, 8);
      // A set high bit in any of the eight bytes marks a non-ASCII byte, and the byte-by-byte path
      // below then finds which one.
      if (word & 0x8080808080808080ULL) break;
      pos += 8;
    }
    if (pos >= text.size()) break;
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t cp;
    const size_t n = DecodeUtf8(text, pos, cp);
    if (cp == kReplacementChar && !(n == 3 && text.compare(pos, 3, "\xEF\xBF\xBD") == 0)) {
      return false;
    }
    pos += n;
  }
  return true;
}

}  // namespace corvina
