// Text conversions. GBK and the page charsets go through iconv; UTF-8 and UTF-16 are
// transformed directly (they are algorithms, not code tables).
#include "text/encoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "text/ascii.h"
#include "text/cell_values.h"
#include "text/iconv.h"

namespace corvina {
namespace {

using detail::kGbkCharset;

// Byte position of `needle` in `hay` from `from`, or npos. An empty needle is never found.
size_t FindBytes(std::string_view hay, std::string_view needle, size_t from, bool ignoreCase) {
  if (ignoreCase) return FindIgnoreCase(hay, needle, from);
  // string_view::find reports an empty needle as found at `from`, so the empty check is what keeps
  // TextBefore and TextBetween from matching a zero-length delimiter.
  if (needle.empty() || from > hay.size()) return std::string_view::npos;
  return hay.find(needle, from);
}

// The high range D800–DBFF leads a surrogate pair and the low range DC00–DFFF ends it; UTF-16 uses
// these values only in pairs.
bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

std::string Utf16UnitsToUtf8(std::u16string_view units) {
  std::string out;
  // Three bytes per unit is enough: a BMP unit needs at most three UTF-8 bytes, and a pair of
  // units needs four.
  out.reserve(units.size() * 3);
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    if (IsHighSurrogate(u) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
      // Joins a pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      u = kReplacementChar;
    }
    AppendUtf8(out, u);
  }
  return out;
}

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    // The bytes 4E 2D give the unit 0x4E2D when read big-endian and 0x2D4E when read
    // little-endian.
    units += static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  }
  std::string out = Utf16UnitsToUtf8(units);
  // An odd byte count leaves one byte that the loop did not read, which shows up as a single
  // replacement character at the end.
  if (bytes.size() % 2) AppendUtf8(out, kReplacementChar);
  return out;
}

// Copies `s` with each occurrence of cells::kQuoteMark turned into one double quote, scanning left
// to right so that matches do not overlap.
std::string ReplaceQuoteMark(std::string_view s) {
  static constexpr std::string_view kMark = cells::kQuoteMark;
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (true) {
    const size_t hit = s.find(kMark, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out += '"';
    pos = hit + kMark.size();
  }
  out.append(s.substr(pos));
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits after "\u" at `pos` (pos points at the backslash), or -1.
int ReadU16Escape(std::string_view s, size_t pos) {
  if (pos + 6 > s.size() || s[pos] != '\\' || s[pos + 1] != 'u') return -1;
  int v = 0;
  for (size_t i = pos + 2; i < pos + 6; ++i) {
    const int h = HexValue(s[i]);
    if (h < 0) return -1;
    v = v << 4 | h;
  }
  return v;
}

}  // namespace

std::u16string AnsiToUtf16(std::string_view text) {
  std::u16string out;
  if (text.empty()) return out;
  // One unit per byte plus the terminator is enough, because a four-byte UTF-8 sequence gives only
  // two units.
  out.reserve(text.size() + 1);
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp;
    // The count DecodeUtf8 returns is what moves `pos` on to the next sequence.
    pos += DecodeUtf8(text, pos, cp);
    // Code points above the BMP are split into a pair: 0x1F600 minus 0x10000 is 0xF600, whose top
    // ten bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  out += u'\0';
  return out;
}

std::string Utf16ToAnsi(std::u16string_view units) {
  // With no zero unit, find gives npos and substr keeps the whole view.
  const size_t end = units.find(u'\0');
  return Utf16UnitsToUtf8(units.substr(0, end));
}

std::string AnsiToUtf8(std::string_view text) {
  const size_t end = text.find('\0');
  return ToValidUtf8(text.substr(0, end));
}

std::string UrlEncode(std::string_view text, bool keepUnreserved, bool utf8) {
  if (text.empty()) return {};
  // Both branches stop at the first zero byte: AnsiToUtf8 truncates on its own, and the GBK branch
  // cuts the text before converting it.
  const std::string bytes = utf8 ? AnsiToUtf8(text) : Utf8ToGbk(text.substr(0, text.find('\0')));
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // Only letters, digits, '-' and '.' pass through, so '_' and '~' are escaped as well. With
    // keepUnreserved set, "a b" becomes "a%20b"; with it clear, it becomes "%61%20%62".
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       c == '-' || c == '.';
    if (keepUnreserved && plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string UnescapeUnicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    // A run of plain text up to the next backslash is copied whole, and then one escape is handled
    // per pass.
    const size_t bs = text.find('\\', pos);
    if (bs == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, bs - pos));
    pos = bs;
    if (pos + 1 >= text.size()) {  // a trailing backslash stays
      out += '\\';
      break;
    }
    const char e = text[pos + 1];
    char simple = 0;
    switch (e) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      default: break;
    }
    if (simple) {
      out += simple;
      pos += 2;
      continue;
    }
    const int u = ReadU16Escape(text, pos);
    if (u < 0) {  // not an escape JSON knows: keep the backslash, go on after it
      out += '\\';
      pos += 1;
      continue;
    }
    char32_t cp = static_cast<char32_t>(u);
    pos += 6;
    if (IsHighSurrogate(cp)) {
      const int low = ReadU16Escape(text, pos);
      if (low >= 0 && IsLowSurrogate(static_cast<char32_t>(low))) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
        pos += 6;
      } else {
        cp = kReplacementChar;
      }
    } else if (IsLowSurrogate(cp)) {
      // A low surrogate with no high one before it is replaced as well.
      cp = kReplacementChar;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string DecodeWithCharset(std::string_view bytes, std::string_view charset) {
  // Empty input gives empty output, whatever the charset name is.
  if (bytes.empty()) return {};
  // The name as a page writes it: blanks and quotes around it do not count.
  while (!charset.empty() && (charset.front() == ' ' || charset.front() == '"' ||
                              charset.front() == '\'' || charset.front() == '\t')) {
    charset.remove_prefix(1);
  }
  while (!charset.empty() && (charset.back() == ' ' || charset.back() == '"' ||
                              charset.back() == '\'' || charset.back() == '\t')) {
    charset.remove_suffix(1);
  }
  // Every name comparison below uses this trimmed, lower-cased name, so " 'UTF-8' " matches
  // "utf-8".
  const std::string name = ToLowerAscii(charset);

  auto startsWith = [&](std::string_view b, std::string_view prefix) {
    return b.substr(0, prefix.size()) == prefix;
  };

  if (name == "unicode" || name == "utf-16" || name == "utf-16le" || name == "ucs-2" ||
      name == "utf16" || name == "iso-10646-ucs-2") {
    // Without a byte-order mark these names mean little-endian, as on the platform that
    // named them; a mark says otherwise.
    if (startsWith(bytes, "\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true);
    // A little-endian mark FF FE is dropped; with no mark at all, the bytes are still read
    // little-endian.
    if (startsWith(bytes, "\xFF\xFE")) bytes.remove_prefix(2);
    return DecodeUtf16(bytes, false);
  }
  if (name == "unicodefffe" || name == "utf-16be" || name == "unicodebigunmarked") {
    // Only the big-endian mark is stripped here; an FF FE at the start is read as an ordinary
    // unit.
    if (startsWith(bytes, "\xFE\xFF")) bytes.remove_prefix(2);
    return DecodeUtf16(bytes, true);
  }
  if (name == "utf-8" || name == "utf8" || name == "unicode-1-1-utf-8" ||
      name == "unicode-2-0-utf-8" || name == "x-unicode20utf8") {
    // The UTF-8 byte-order mark is dropped before the text is checked and repaired.
    if (startsWith(bytes, "\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return ToValidUtf8(bytes);
  }

  // Names pages use whose meaning on the web differs from iconv's, or that iconv lacks.
  struct Alias {
    std::string_view page;
    const char* iconvName;
  };
  static constexpr Alias kAliases[] = {
      {"gbk", kGbkCharset},        {"gb2312", kGbkCharset},
      {"gb18030", kGbkCharset},    {"x-gbk", kGbkCharset},
      {"cp936", kGbkCharset},      {"windows-936", kGbkCharset},
      {"ms936", kGbkCharset},      {"chinese", kGbkCharset},
      {"csgb2312", kGbkCharset},   {"iso-ir-58", kGbkCharset},
      {"gb_2312-80", kGbkCharset}, {"euc-cn", kGbkCharset},
      {"x-euc-cn", kGbkCharset},   {"hz-gb-2312", "HZ"},
      {"big5", "BIG5-HKSCS"},      {"big5-hkscs", "BIG5-HKSCS"},
      {"x-x-big5", "BIG5-HKSCS"},  {"cn-big5", "BIG5-HKSCS"},
      {"csbig5", "BIG5-HKSCS"},    {"shift_jis", "CP932"},
      {"shift-jis", "CP932"},      {"sjis", "CP932"},
      {"x-sjis", "CP932"},         {"ms_kanji", "CP932"},
      {"windows-31j", "CP932"},    {"csshiftjis", "CP932"},
      {"euc-kr", "CP949"},         {"ks_c_5601-1987", "CP949"},
      {"ks_c_5601", "CP949"},      {"windows-949", "CP949"},
      {"cseuckr", "CP949"},        {"iso-8859-1", "CP1252"},
      {"latin1", "CP1252"},        {"l1", "CP1252"},
      {"us-ascii", "CP1252"},      {"ascii", "CP1252"},
      {"iso_8859-1", "CP1252"},    {"iso8859-1", "CP1252"},
      {"windows-1252", "CP1252"},  {"x-cp1252", "CP1252"},
      {"iso-8859-9", "CP1254"},    {"latin5", "CP1254"},
      {"iso-8859-11", "CP874"},    {"tis-620", "CP874"},
  };
  const char* target = nullptr;
  // A linear search over the table, where the first exact match on the lower-cased name decides.
  for (const Alias& a : kAliases) {
    if (a.page == name) {
      target = a.iconvName;
      break;
    }
  }
  std::string iconvName;
  if (!target) {
    // Any other name iconv knows (iso-8859-x, windows-125x, koi8-r, euc-jp, ...). Only names
    // made of the characters charset names use are passed on.
    const bool plausible =
        !name.empty() && name.size() <= 40 && std::all_of(name.begin(), name.end(), [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                 c == '.' || c == ':';
        });
    if (plausible) {
      iconvName = name;
      // Upper-cases the ASCII letters for iconv; digits and punctuation keep their values.
      for (char& c : iconvName) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      target = iconvName.c_str();
    }
  }
  if (target) {
    // If iconv cannot open a converter for the name, the bytes fall through to GBK. An opened
    // converter puts U+FFFD in place of undecodable bytes, and the result is checked as UTF-8 once
    // more.
    detail::Iconv cv("UTF-8", target);
    if (cv.ok()) return ToValidUtf8(cv.Convert(bytes, "\xEF\xBF\xBD"));
  }
  return GbkToUtf8(bytes);  // unknown names read as GBK
}

std::string TextBefore(std::string_view text, std::string_view separator, int start,
                       bool ignoreCase) {
  // Turns the 1-based start into a byte offset: 1, 0 and -5 all give 0, and 3 gives 2. The result
  // still begins at byte 0, so TextBefore("a=b=c", "=", 3) finds the '=' at offset 3 and gives
  // "a=b".
  const size_t from = static_cast<size_t>(std::max(start, 1) - 1);
  const size_t hit = FindBytes(text, separator, from, ignoreCase);
  if (hit == std::string_view::npos) return {};
  return std::string(text.substr(0, hit));
}

std::string TextBetween(std::string_view text, std::string_view left, std::string_view right,
                        int start, bool ignoreCase) {
  const std::string l = ReplaceQuoteMark(left);
  const std::string r = ReplaceQuoteMark(right);
  const size_t from = static_cast<size_t>(std::max(start, 1) - 1);
  const size_t lhit = FindBytes(text, l, from, ignoreCase);
  if (lhit == std::string_view::npos) return {};
  // The right delimiter is searched only after the whole left match: TextBetween("x[1][2]", "[",
  // "]") finds '[' at 1, then ']' at 3, and gives "1".
  const size_t begin = lhit + l.size();
  const size_t rhit = FindBytes(text, r, begin, ignoreCase);
  if (rhit == std::string_view::npos) return {};
  return std::string(text.substr(begin, rhit - begin));
}

}  // namespace corvina
