/*
 * Tests the text helpers with tables of cases. It covers URL escaping in UTF-8 or GBK, JSON string
 * unescaping, GBK conversion that writes GB18030, UTF-16 conversion, UTF-8 repair, decoding by a
 * declared charset name, and the delimiter searches. Each failure prints its input so the row can
 * be found.
 */
#include "text/encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace corvina {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// With keepUnreserved true, letters, digits, '-' and '.' are kept, but '_', '~' and '*' are still
// escaped; with it false, every byte is escaped. With utf8 false, GBK bytes are escaped, using
// GB18030's four-byte form where GBK has no code.
struct UrlCase {
  std::string text;
  bool keepUnreserved;
  bool utf8;
  std::string expected;
};

TEST(UrlEncode, EncodesTheChosenBytes) {
  const UrlCase cases[] = {
      {"a b/中", true, true, "a%20b%2F%E4%B8%AD"},
      {"中", true, false, "%D6%D0"},  // GBK bytes
      {"ab", false, true, "%61%62"},  // every byte escaped, letters too
      {"_~*", true, true, "%5F%7E%2A"},
      {"-.Az09", true, true, "-.Az09"},
      {"\n", false, false, "%0A"},
      {"", true, true, ""},
      {"", false, false, ""},
      // Outside GBK: GB18030's four-byte form, never "?".
      {"😀", false, false, "%94%39%FC%36"},
      {"😀", false, true, "%F0%9F%98%80"},
      {"/a b", false, true, "%2F%61%20%62"},
  };
  for (const UrlCase& c : cases) {
    EXPECT_EQ(UrlEncode(c.text, c.keepUnreserved, c.utf8), c.expected)
        << c.text << " keep=" << c.keepUnreserved << " utf8=" << c.utf8;
  }
}

TEST(UnescapeUnicode, ResolvesJsonStringEscapesAndKeepsEverythingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(\u4e2d\u6587)", "中文"},
      {R"(\u4E2D)", "中"},
      {R"(\/apps\/x)", "/apps/x"},
      {"it's", "it's"},
      {"a’b", "a’b"},
      {"a\r\nb", "a\r\nb"},
      {"a{$}b", "a{$}b"},
      {"100%41", "100%41"},  // a name with a percent sign stays as it is
      {"%u4e2d", "%u4e2d"},
      {R"(\ud83d\ude00)", "😀"},  // surrogate pair
      {R"(\u0e01)", "ก"},        // outside GBK: kept, not "?"
      {R"(\"q\" \\ \b\f\n\r\t)", "\"q\" \\ \b\f\n\r\t"},
      {R"(\\u4e2d)", R"(\u4e2d)"},                 // an escaped backslash does not start an escape
      {"a\nb", "a\nb"},                            // a lone line feed
      {"end\\", "end\\"},                          // a trailing backslash
      {R"(\x41 \U4e2d \')", R"(\x41 \U4e2d \')"},  // escapes JSON lacks stay literally
      {R"(\u4e2)", R"(\u4e2)"},                    // too short
      {R"(\u4e2g)", R"(\u4e2g)"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(UnescapeUnicode(in), out) << in;
}

// An unpaired surrogate becomes one replacement, and what follows is read on its own. In the last
// case the first high surrogate is replaced and the second pairs with the low one.
TEST(UnescapeUnicode, LoneSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(UnescapeUnicode(R"(\ud800)"), kReplacement);
  EXPECT_EQ(UnescapeUnicode(R"(\udc00x)"), kReplacement + "x");
  EXPECT_EQ(UnescapeUnicode(R"(\ud800\u0041)"), kReplacement + "A");
  EXPECT_EQ(UnescapeUnicode(R"(\ud800\ud800\udc00)"), kReplacement + "\xF0\x90\x80\x80");
}

// The mixed string holds characters GBK lacks; it still comes back byte for byte because those
// characters get four-byte codes.
TEST(GbkConversion, WritesGb18030AndReadsItBack) {
  EXPECT_EQ(Utf8ToGbk("中文a"),
            "\xD6\xD0\xCE\xC4"
            "a");
  EXPECT_EQ(Utf8ToGbk("😀"), "\x94\x39\xFC\x36");
  EXPECT_EQ(Utf8ToGbk(""), "");
  const std::string mixed = "名称 ก 😀 €";
  EXPECT_EQ(GbkToUtf8(Utf8ToGbk(mixed)), mixed);
}

// Bad UTF-8 becomes '?' in GBK, and bad GBK becomes U+FFFD in UTF-8. A cut-off character gives a
// single mark, and the bytes around it are kept.
TEST(GbkConversion, BadBytesAreReplacedNotDropped) {
  EXPECT_EQ(Utf8ToGbk("a\xFF"
                      "b"),
            "a?b");
  EXPECT_EQ(Utf8ToGbk("\xE4\xB8"), "?");  // cut off inside a character
  EXPECT_EQ(GbkToUtf8("\xD6\xD0\xFF"
                      "A"),
            "中" + kReplacement + "A");
  EXPECT_EQ(GbkToUtf8("A\xD6"), "A" + kReplacement);  // lead byte at the end
}

// AnsiToUtf16 appends a zero unit, so the expected strings carry it through an explicit length. An
// invalid byte becomes U+FFFD.
TEST(Utf16, ConvertsBothWays) {
  EXPECT_TRUE(AnsiToUtf16("").empty());
  EXPECT_EQ(AnsiToUtf16("中a"), std::u16string(u"中a\0", 3));
  EXPECT_EQ(AnsiToUtf16("😀"), std::u16string(u"\xD83D\xDE00\0", 3));
  EXPECT_EQ(AnsiToUtf16("\xFF"), std::u16string(u"\xFFFD\0", 2));

  EXPECT_EQ(Utf16ToAnsi(u"中a"), "中a");
  EXPECT_EQ(Utf16ToAnsi(std::u16string(u"ab\0cd", 5)), "ab");  // ends at the first zero unit
  EXPECT_EQ(Utf16ToAnsi(u"\xD83D\xDE00"), "😀");
  EXPECT_EQ(Utf16ToAnsi(u"\xD83Dx"), kReplacement + "x");
  EXPECT_EQ(Utf16ToAnsi(u"x\xDE00"), "x" + kReplacement);
}

// Overlong forms, encoded surrogates and values past U+10FFFF give one replacement per byte, but a
// sequence cut short gives only one in all. IsValidUtf8 rejects each of these inputs.
TEST(Utf8, AnsiToUtf8EndsAtZeroAndRepairs) {
  EXPECT_EQ(AnsiToUtf8(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(AnsiToUtf8("中"), "中");
  const std::pair<std::string, std::string> bad[] = {
      {"\xC0\x80", kReplacement + kReplacement},                     // overlong
      {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},  // encoded surrogate
      {"\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
      {"\xE4\xB8"
       "a",
       kReplacement + "a"},  // cut-off character: one replacement
      {"\x80", kReplacement},
  };
  for (const auto& [in, out] : bad) {
    EXPECT_EQ(AnsiToUtf8(in), out);
    EXPECT_FALSE(IsValidUtf8(in));
  }
  // An encoded U+FFFD is itself valid, so text that has been repaired passes.
  EXPECT_TRUE(IsValidUtf8("plain ascii that is longer than eight bytes 中文 \xEF\xBF\xBD"));
}

struct CharsetCase {
  std::string bytes;
  std::string charset;
  std::string expected;
};

// Charset names match in any case, and "unicode" means UTF-16 little-endian. A byte order mark is
// dropped, and for "utf-16" it sets the byte order. Quotes are taken off a name, so those bytes
// are read as UTF-8 instead of falling back to GBK. Unknown, empty or path-like names do fall back
// to GBK, and an odd last byte in UTF-16 becomes a replacement.
TEST(DecodeWithCharset, ReadsTheCharsetsPagesDeclare) {
  const CharsetCase cases[] = {
      {std::string("\x2D\x4E\x87\x65", 4), "unicode", "中文"},  // UTF-16LE
      {std::string("\xFF\xFE\x2D\x4E", 4), "Unicode", "中"},
      {std::string("\x4E\x2D", 2), "utf-16be", "中"},
      {std::string("\xFE\xFF\x4E\x2D", 4), "utf-16", "中"},  // a big-endian mark wins
      {"\xEF\xBB\xBF中", "UTF-8", "中"},
      {"\xD6\xD0", "gbk", "中"},
      {"\xD6\xD0", "GB2312", "中"},
      {"\x94\x39\xFC\x36", "gb18030", "😀"},
      {"\xA4\xA4\xA4\xE5", "big5", "中文"},
      {"\x93\xFA\x96\x7B", "Shift_JIS", "日本"},
      {"\xC7\xD1\xB1\xB9", "euc-kr", "한국"},
      {"caf\xE9", "iso-8859-1", "café"},
      {"\xC1", "windows-1251", "Б"},
      {"\xC1", "ISO-8859-5", "С"},
      {"\xD6\xD0", "\"utf-8\"", kReplacement + kReplacement},  // quotes around the name
      {"\xD6\xD0", "no-such-charset", "中"},                   // unknown: read as GBK
      {"\xD6\xD0", "", "中"},
      {"\xD6\xD0", "../../etc/x", "中"},
      {std::string("\x2D\x4E\x41", 3), "unicode", "中" + kReplacement},  // odd length
      {"", "utf-8", ""},
  };
  for (const CharsetCase& c : cases) {
    EXPECT_EQ(DecodeWithCharset(c.bytes, c.charset), c.expected) << c.charset;
  }
}

// start is 1-based and only moves where the separator search begins; the result always starts at
// byte 1. A start below 1 counts as 1, and a start past the end, a missing separator or an empty
// one gives an empty result.
TEST(TextBefore, CountsFromTheFirstByte) {
  struct Case {
    std::string text, separator;
    int start;
    bool ignoreCase;
    std::string expected;
  };
  const Case cases[] = {
      {"Set-Cookie: a=b", ": ", 1, false, "Set-Cookie"},
      {"a:b:c", ":", 3, false, "a:b"},  // searched from byte 3, result from byte 1
      {"a:b", ":", -5, false, "a"},     // below 1 counts as 1
      {"a:b", ":", 10, false, ""},
      {"no separator", ": ", 1, false, ""},
      {"HEADER", "der", 1, false, ""},
      {"HEADER", "der", 1, true, "HEA"},
      {"中文:x", ":", 1, false, "中文"},
      {"abc", "", 1, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextBefore(c.text, c.separator, c.start, c.ignoreCase), c.expected) << c.text;
  }
}

// "#引号" in a delimiter stands for a double quote. The right delimiter counts only after the left
// one, adjacent delimiters give an empty result, and start 4 skips the first bracket pair.
TEST(TextBetween, FindsTheRightDelimiterAfterTheLeftOne) {
  struct Case {
    std::string text, left, right;
    int start;
    bool ignoreCase;
    std::string expected;
  };
  const Case cases[] = {
      {"k=\"v\";", "k=#引号", "#引号", 1, false, "v"},
      {"charset=gbk;x", "charset=", ";", 1, false, "gbk"},
      {"a[1]b[2]", "[", "]", 4, false, "2"},
      {"CHARSET=utf-8\r\n", "charset=", "\r\n", 1, true, "utf-8"},
      {"CHARSET=utf-8\r\n", "charset=", "\r\n", 1, false, ""},
      {"xx", "[", "]", 1, false, ""},
      {"[only left", "[", "]", 1, false, ""},
      {"]before[", "[", "]", 1, false, ""},
      {"<>", "<", ">", 1, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextBetween(c.text, c.left, c.right, c.start, c.ignoreCase), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace corvina
