#include "netdisk/json_scan.h"

#include <charconv>

#include "text/encoding.h"

namespace corvina::netdisk::scan {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The escapes the service writes (\uXXXX for every non-ASCII character, \/ for each slash)
// decoded straight into place; gives up on anything rarer (surrogate pairs, raw bytes above
// ASCII, odd escapes), which the general unescaper then handles.
bool DecodeCommonEscapes(std::string_view in, std::string& out) {
  out.resize(in.size());  // an escape never decodes to more bytes than it takes
  char* w = out.data();
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n;) {
    const char c = in[i];
    if (c != '\\') {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
      *w++ = c;
      ++i;
      continue;
    }
    if (i + 1 >= n) return false;
    const char e = in[i + 1];
    if (e == '/' || e == '"' || e == '\\') {
      *w++ = e;
      i += 2;
      continue;
    }
    if (e != 'u' || i + 6 > n) return false;
    unsigned cp = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      const int h = HexValue(in[k]);
      if (h < 0) return false;
      cp = cp << 4 | static_cast<unsigned>(h);
    }
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp < 0x80) {
      *w++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *w++ = static_cast<char>(0xC0 | cp >> 6);
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *w++ = static_cast<char>(0xE0 | cp >> 12);
      *w++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    i += 6;
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
  return true;
}

}  // namespace

std::string MemberText(std::string_view raw) {
  if (!IsQuoted(raw)) return std::string(raw);
  const std::string_view inner = raw.substr(1, raw.size() - 2);
  std::string text;
  if (DecodeCommonEscapes(inner, text)) return text;
  text = UnescapeUnicode(inner);
  if (!IsValidUtf8(text)) text = ToValidUtf8(text);
  return text;
}

std::optional<std::int64_t> WholeNumber(std::string_view raw) {
  if (IsQuoted(raw)) raw = raw.substr(1, raw.size() - 2);
  if (raw.empty()) return std::nullopt;
  std::int64_t value = 0;
  const char* end = raw.data() + raw.size();
  const auto [stop, error] = std::from_chars(raw.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace corvina::netdisk::scan
