/*
 * Converts between UTF-8 and GB18030 with lookup tables that are built on first use from iconv's
 * own output and checked against it. Build feeds iconv every BMP code point from 0x80 up, leaving
 * out the surrogates, and splits the result into two- and four-byte codes to fill the forward and
 * reverse tables. It then verifies the round trip and the linear rule above U+FFFF. If any check
 * fails, ok stays false. The Append functions then return false, as they also do on input the
 * tables cannot take, and Utf8ToGbk and GbkToUtf8 fall back to iconv.
 */
#include "text/gbk.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "text/iconv.h"
#include "text/utf8.h"

namespace corvina {
namespace {

using detail::IconvGbkToUtf8;
using detail::IconvUtf8ToGbk;

// Codes are kept as little-endian words and copied out whole.
static_assert(std::endian::native == std::endian::little);

// GB18030 gives the characters above U+FFFF four-byte codes in one linear run.
constexpr std::uint32_t kSupplementaryBase = 189000;  // linear index of U+10000 (90 30 81 30)
// Four-byte codes whose linear index is below this number are looked up in fourByte; indexes from
// here up to kSupplementaryBase have no table entry.
constexpr std::uint32_t kBmpFourByteCount = 39420;  // linear indexes of 81 30 81 30 .. 84 39 FE 39

// Counts each four-byte code in mixed radix 126·10·126·10 from 81 30 81 30. For example, 90 30 81
// 30 gives ((15·10+0)·126+0)·10+0 = 189000, which is kSupplementaryBase.
std::uint32_t FourByteIndex(unsigned b0, unsigned b1, unsigned b2, unsigned b3) {
  return (((b0 - 0x81) * 10 + (b1 - 0x30)) * 126 + (b2 - 0x81)) * 10 + (b3 - 0x30);
}

// The inverse of FourByteIndex: U+1F600 has index 189000 + 0xF600 = 251976, which is written as 94
// 39 FC 36.
void AppendFourByte(std::string& out, std::uint32_t index) {
  out += static_cast<char>(0x81 + index / 12600);
  out += static_cast<char>(0x30 + index / 1260 % 10);
  out += static_cast<char>(0x81 + index / 10 % 126);
  out += static_cast<char>(0x30 + index % 10);
}

struct Tables {
  bool ok = false;
  std::array<std::uint32_t, 0x10000> encoded{};  // BMP code point → bytes, first byte lowest
  std::array<std::uint8_t, 0x10000> length{};    // 0: not in the table
  // Lead bytes 81–FE give 126 rows and trail bytes 40–FE give 191 slots; the 7F slot is never
  // filled. twoByte is read only in Build, where a second code landing on a slot already taken
  // fails the build.
  std::vector<char16_t> twoByte = std::vector<char16_t>(126 * 191);  // (b0-81)*191 + b1-40
  // The same characters as UTF-8 bytes (first byte lowest) with the length in the top byte.
  std::vector<std::uint32_t> twoByteUtf8 = std::vector<std::uint32_t>(126 * 191);
  std::vector<char16_t> fourByte = std::vector<char16_t>(kBmpFourByteCount);

  Tables() { ok = Build(); }

  bool Build() {
    std::string all;
    std::vector<char32_t> order;
    // Puts every character into one string and converts it with a single iconv call; `order`
    // records which code point each piece of the output belongs to.
    for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      AppendUtf8(all, cp);
      order.push_back(cp);
    }
    const std::string gb = IconvUtf8ToGbk(all);
    std::string back;  // what reading `gb` must give
    size_t pos = 0;
    for (char32_t cp : order) {
      // A few private-use characters have no code of their own; they come out as "?"
      // marks and stay out of the table, so text holding them takes the slow path.
      if (pos < gb.size() && gb[pos] == '?') {
        // Convert skips one byte per "?", so a character iconv cannot encode leaves as many marks
        // as it has UTF-8 bytes. No GB18030 code begins with '?', so a mark here is never part of
        // a code.
        const size_t marks = cp < 0x800 ? 2 : 3;  // one per UTF-8 byte
        if (gb.compare(pos, marks, std::string(marks, '?')) != 0) return false;
        back.append(marks, '?');
        pos += marks;
        continue;
      }
      AppendUtf8(back, cp);
      // Each remaining code needs a lead byte 81–FE; a second byte 30–39 makes it a four-byte
      // code, and any other second byte a two-byte one.
      if (pos + 2 > gb.size()) return false;
      const auto b0 = static_cast<unsigned char>(gb[pos]);
      const auto b1 = static_cast<unsigned char>(gb[pos + 1]);
      if (b0 < 0x81 || b0 > 0xFE) return false;
      if (b1 >= 0x30 && b1 <= 0x39) {
        if (pos + 4 > gb.size()) return false;
        const auto b2 = static_cast<unsigned char>(gb[pos + 2]);
        const auto b3 = static_cast<unsigned char>(gb[pos + 3]);
        if (b2 < 0x81 || b2 > 0xFE || b3 < 0x30 || b3 > 0x39) return false;
        const std::uint32_t index = FourByteIndex(b0, b1, b2, b3);
        // An index past the BMP range, or one already taken, means iconv's output does not split
        // as expected, so the build fails.
        if (index >= kBmpFourByteCount || fourByte[index]) return false;
        fourByte[index] = static_cast<char16_t>(cp);
        encoded[cp] = b0 | b1 << 8 | b2 << 16 | b3 << 24;
        length[cp] = 4;
        pos += 4;
      } else {
        if (b1 < 0x40 || b1 == 0x7F || b1 == 0xFF) return false;
        const size_t index = (b0 - 0x81) * 191 + (b1 - 0x40);
        if (twoByte[index]) return false;
        twoByte[index] = static_cast<char16_t>(cp);
        std::string utf8;
        AppendUtf8(utf8, cp);
        // Packs the UTF-8 bytes first byte lowest, with the byte count in the top byte: U+4E2D is
        // E4 B8 AD, stored as 0x03ADB8E4. The count makes every filled entry nonzero.
        std::uint32_t packed = static_cast<std::uint32_t>(utf8.size()) << 24;
        for (size_t k = 0; k < utf8.size(); ++k) {
          packed |= static_cast<std::uint32_t>(static_cast<unsigned char>(utf8[k])) << (8 * k);
        }
        twoByteUtf8[index] = packed;
        encoded[cp] = b0 | b1 << 8;
        length[cp] = 2;
        pos += 2;
      }
    }
    if (pos != gb.size()) return false;
    // Reading every code back must give the characters again, and the characters above
    // U+FFFF must follow the linear rule both ways.
    if (IconvGbkToUtf8(gb) != back) return false;
    // Converts three code points above the BMP both ways (the first, an emoji and the last) and
    // compares them with AppendFourByte.
    for (char32_t cp : {0x10000u, 0x1F600u, 0x10FFFFu}) {
      std::string utf8, expected;
      AppendUtf8(utf8, cp);
      AppendFourByte(expected, kSupplementaryBase + (cp - 0x10000));
      if (IconvUtf8ToGbk(utf8) != expected || IconvGbkToUtf8(expected) != utf8) return false;
    }
    return true;
  }
};

const Tables& GetTables() {
  // C++ initialises a function-local static once, even when first calls run at the same time; the
  // large arrays live on the heap.
  static const std::unique_ptr<Tables> tables = std::make_unique<Tables>();
  return *tables;
}

}  // namespace

namespace {

// Collects output in a small local block and appends it to the string in pieces, so the
// string's memory is written once (no zero-filling of a worst-case size first).
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  ~Writer() { Flush(); }
  // Leaves at least 8 free bytes at the returned pointer, so a caller can memcpy four bytes
  // straight in and then Advance by only the bytes it keeps.
  char* Room() {
    if (used_ > sizeof block_ - 8) Flush();
    return block_ + used_;
  }
  void Advance(size_t n) { used_ += n; }
  // After a flush, a piece too large for the block goes straight to the string, so the output
  // keeps its order.
  void Append(const char* data, size_t n) {
    if (n > sizeof block_ - used_) {
      Flush();
      if (n > sizeof block_) {
        out_.append(data, n);
        return;
      }
    }
    std::memcpy(block_ + used_, data, n);
    used_ += n;
  }
  void Flush() {
    out_.append(block_, used_);
    used_ = 0;
  }

 private:
  std::string& out_;
  char block_[4096];
  size_t used_ = 0;
};

}  // namespace

// Returns false at the first ill-formed sequence or character with no table code. The Writer's
// destructor still flushes what was converted before that point.
bool AppendUtf8AsGbk(std::string& out, std::string_view utf8) {
  const Tables& t = GetTables();
  if (!t.ok) return false;
  Writer writer(out);
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    const unsigned b0 = s[i];
    if (b0 < 0x80) {
      size_t j = i + 1;
      while (j < n && s[j] < 0x80) ++j;
      writer.Append(utf8.data() + i, j - i);
      i = j;
      continue;
    }
    char* w = writer.Room();
    char32_t cp;
    size_t need;
    // The lead bytes C0, C1 and F5–FF can only begin overlong or out-of-range sequences and are
    // refused, as are the continuation bytes 80–BF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      cp = b0 & 0x1F, need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      cp = b0 & 0x0F, need = 2;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      cp = b0 & 0x07, need = 3;
    } else {
      return false;
    }
    // The whole sequence must lie inside the input: with need 2, bytes i+1 and i+2 must exist, so
    // i+2 must be below n.
    if (i + need >= n) return false;
    for (size_t k = 1; k <= need; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are ill-formed.
    if ((need == 2 && cp < 0x800) || (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += need + 1;
    if (cp >= 0x10000) {
      const std::uint32_t index = kSupplementaryBase + (cp - 0x10000);
      w[0] = static_cast<char>(0x81 + index / 12600);
      w[1] = static_cast<char>(0x30 + index / 1260 % 10);
      w[2] = static_cast<char>(0x81 + index / 10 % 126);
      w[3] = static_cast<char>(0x30 + index % 10);
      writer.Advance(4);
      continue;
    }
    const std::uint32_t code = t.encoded[cp];
    const unsigned len = t.length[cp];
    // Length 0 marks a character that iconv turned into "?" marks, and the caller then converts
    // the whole text with iconv.
    if (len == 0) return false;
    // All four bytes are copied but only `len` are kept; the rest lie past the used part and are
    // overwritten later or never flushed.
    std::memcpy(w, &code, 4);  // little-endian: the first byte lowest
    writer.Advance(len);
  }
  return true;
}

bool AppendGbkAsUtf8(std::string& out, std::string_view bytes) {
  const Tables& t = GetTables();
  if (!t.ok) return false;
  Writer writer(out);
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const unsigned b0 = s[i];
    if (b0 < 0x80) {
      size_t j = i + 1;
      while (j < n && s[j] < 0x80) ++j;
      writer.Append(bytes.data() + i, j - i);
      i = j;
      continue;
    }
    char* w = writer.Room();
    // 80 and FF never lead a code, and a lead byte needs at least one byte after it.
    if (b0 == 0x80 || b0 == 0xFF || i + 1 >= n) return false;
    const unsigned b1 = s[i + 1];
    char32_t cp = 0;
    if (b1 >= 0x30 && b1 <= 0x39) {
      if (i + 3 >= n) return false;
      const unsigned b2 = s[i + 2], b3 = s[i + 3];
      if (b2 < 0x81 || b2 > 0xFE || b3 < 0x30 || b3 > 0x39) return false;
      const std::uint32_t index = FourByteIndex(b0, b1, b2, b3);
      // Table indexes below kBmpFourByteCount give BMP characters, and indexes from
      // kSupplementaryBase cover U+10000–U+10FFFF; any other index leaves cp at 0, which fails
      // below.
      if (index < kBmpFourByteCount) {
        cp = t.fourByte[index];
      } else if (index >= kSupplementaryBase && index - kSupplementaryBase <= 0x10FFFF - 0x10000) {
        cp = 0x10000 + (index - kSupplementaryBase);
      }
      i += 4;
    } else {
      if (b1 < 0x40 || b1 == 0x7F || b1 == 0xFF) return false;
      const std::uint32_t packed = t.twoByteUtf8[(b0 - 0x81) * 191 + (b1 - 0x40)];
      // Filled entries carry a length in the top byte, so 0 means the slot has no character.
      if (packed == 0) return false;
      std::memcpy(w, &packed, 4);  // little-endian: the first byte lowest
      writer.Advance(packed >> 24);
      i += 2;
      continue;
    }
    if (cp == 0) return false;
    // Characters from the four-byte table are BMP code points from 0x80 up, so the two- and
    // three-byte forms cover them; only the linear range needs four bytes.
    if (cp < 0x800) {
      w[0] = static_cast<char>(0xC0 | (cp >> 6));
      w[1] = static_cast<char>(0x80 | (cp & 0x3F));
      writer.Advance(2);
    } else if (cp < 0x10000) {
      w[0] = static_cast<char>(0xE0 | (cp >> 12));
      w[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      w[2] = static_cast<char>(0x80 | (cp & 0x3F));
      writer.Advance(3);
    } else {
      w[0] = static_cast<char>(0xF0 | (cp >> 18));
      w[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      w[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      w[3] = static_cast<char>(0x80 | (cp & 0x3F));
      writer.Advance(4);
    }
  }
  return true;
}

std::string Utf8ToGbk(std::string_view utf8) {
  std::string out;
  // When the table path fails, the partly filled `out` is discarded and iconv converts the whole
  // text instead.
  out.reserve(utf8.size() + utf8.size() / 8);
  return AppendUtf8AsGbk(out, utf8) ? out : IconvUtf8ToGbk(utf8);
}

std::string GbkToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  return AppendGbkAsUtf8(out, bytes) ? out : IconvGbkToUtf8(bytes);
}

}  // namespace corvina
