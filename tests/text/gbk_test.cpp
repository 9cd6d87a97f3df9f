/*
 * Checks the table-driven Utf8ToGbk and GbkToUtf8 against the detail::Iconv converters, which
 * serve as the reference result. The cases are every BMP character, every two-byte code, random
 * four-byte codes, characters above the BMP, and ill-formed input. Byte-level mismatches print the
 * input in hex, and BMP mismatches name the run's first code point.
 */
#include "text/iconv.h"

#include <gtest/gtest.h>

#include <random>

#include "text/encoding.h"

namespace corvina {
namespace {

// Builds UTF-8 by way of UTF-16. For example, U+1F600 minus 0x10000 is 0xF600; its top ten bits
// give 0xD800 + 0x3D = 0xD83D, and its low ten bits give 0xDC00 + 0x200 = 0xDE00.
std::string Utf8(char32_t cp) {
  std::u16string units;
  if (cp >= 0x10000) {
    units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
    units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
  } else {
    units += static_cast<char16_t>(cp);
  }
  return Utf16ToAnsi(units);
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

TEST(GbkTables, EveryBmpCharacterEncodesAndDecodesAsTheConverter) {
  // In runs of 256 characters: a run holding a character without a code takes the slow
  // path as a whole, the others show the table.
  for (char32_t first = 0; first < 0x10000; first += 256) {
    std::string run;
    // U+0000 is skipped because Utf16ToAnsi stops at a zero unit. Surrogates are skipped because
    // alone they would only turn into U+FFFD.
    for (char32_t cp = std::max<char32_t>(first, 1); cp < first + 256; ++cp) {
      if (cp < 0xD800 || cp > 0xDFFF) run += Utf8(cp);
    }
    const std::string gb = Utf8ToGbk(run);
    ASSERT_EQ(gb, detail::IconvUtf8ToGbk(run))
        << "run from U+" << std::hex << static_cast<unsigned>(first);
    ASSERT_EQ(GbkToUtf8(gb), detail::IconvGbkToUtf8(gb))
        << "run from U+" << std::hex << static_cast<unsigned>(first);
  }
}

TEST(GbkTables, EveryTwoByteCodeDecodesAsTheConverter) {
  for (unsigned b0 = 0x80; b0 <= 0xFF; ++b0) {
    // Below 0x30 the second byte steps by 16, trying 0x00, 0x10 and 0x20; from 0x30 up, every
    // value is tried. The trailing 'x' shows whether a bad pair swallows the byte after it.
    for (unsigned b1 = 0x00; b1 <= 0xFF; b1 += (b1 < 0x30 ? 0x10 : 1)) {
      const std::string bytes = {static_cast<char>(b0), static_cast<char>(b1), 'x'};
      ASSERT_EQ(GbkToUtf8(bytes), detail::IconvGbkToUtf8(bytes)) << Hex(bytes);
    }
  }
}

TEST(GbkTables, FourByteCodesAndCharactersAboveTheBmp) {
  std::mt19937 rng(3);
  for (int i = 0; i < 3000; ++i) {
    // The first and third bytes run from 0x81 to 0xFE, and the second and fourth from 0x30 to
    // 0x39. The fixed seed keeps the cases the same on every run.
    const std::string bytes = {
        static_cast<char>(0x81 + rng() % 126), static_cast<char>(0x30 + rng() % 10),
        static_cast<char>(0x81 + rng() % 126), static_cast<char>(0x30 + rng() % 10)};
    ASSERT_EQ(GbkToUtf8(bytes), detail::IconvGbkToUtf8(bytes)) << Hex(bytes);
  }
  for (char32_t cp : {0x10000u, 0x1F600u, 0x1F389u, 0x20000u, 0x2A6D6u, 0xFFFFFu, 0x10FFFFu}) {
    const std::string text = "a" + Utf8(cp) + "汉";
    ASSERT_EQ(Utf8ToGbk(text), detail::IconvUtf8ToGbk(text))
        << std::hex << static_cast<unsigned>(cp);
    // Decoding the converter's bytes must give back the original text.
    ASSERT_EQ(GbkToUtf8(detail::IconvUtf8ToGbk(text)), text)
        << std::hex << static_cast<unsigned>(cp);
  }
}

TEST(GbkTables, IllFormedInputGivesTheConverterResult) {
  const std::string utf8Cases[] = {
      "a\x80"
      "b",                 // lone continuation byte
      "\xC0\x80",          // overlong
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "汉\xE6\xB1",        // cut short
      "\xF0\x9F\x98",      // cut short at the end
      std::string("a\0b", 3),
  };
  for (const std::string& text : utf8Cases)
    EXPECT_EQ(Utf8ToGbk(text), detail::IconvUtf8ToGbk(text)) << Hex(text);
  const std::string gbCases[] = {
      "\x80",
      "\xFF"
      "a",
      "\xB2",  // cut short
      "\x81\x30\x81",
      "\x81\x30\x20\x30",
      "\xB2\x7F",
      "\xE4\x32\x81\x30",  // past U+10FFFF
      "\x84\x31\xA5\x30",  // between the BMP codes and U+10000
  };
  for (const std::string& bytes : gbCases)
    EXPECT_EQ(GbkToUtf8(bytes), detail::IconvGbkToUtf8(bytes)) << Hex(bytes);
}

}  // namespace
}  // namespace corvina
