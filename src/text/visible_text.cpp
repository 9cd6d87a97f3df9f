#include "text/visible_text.h"

#include "text/utf8.h"

namespace corvina {
namespace {

bool ShownAsEscape(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

void AppendEscape(std::string& out, char32_t cp) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\u";
  // Writes four hex digits, high nibble first. Every escaped code point is below U+10000, so four
  // suffice: U+202E gives "202E".
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
}

}  // namespace

std::string VisibleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
      ++pos;
      continue;
    }
    char32_t cp;
    const std::size_t length = DecodeUtf8(text, pos, cp);
    // C0 controls map by offset onto their pictures: U+000A gives U+240A.
    if (cp < 0x20) {
      AppendUtf8(out, 0x2400 + cp);
    } else if (cp == 0x7F) {
      AppendUtf8(out, 0x2421);
    } else if (ShownAsEscape(cp)) {
      AppendEscape(out, cp);
    } else {
      // A well-formed character as it came; an ill-formed sequence as U+FFFD.
      AppendUtf8(out, cp);
    }
    pos += length;
  }
  return out;
}

}  // namespace corvina
