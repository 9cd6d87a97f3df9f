#include "text/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace corvina {
namespace {

TEST(VisibleText, CharactersThatWouldActShowAsSomethingVisible) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      // Ordinary names come back as they are, whatever their script.
      {"", ""},
      {"季度总结======终版.docx", "季度总结======终版.docx"},
      {"=HYPERLINK(\"http://evil/\",\"click\")", "=HYPERLINK(\"http://evil/\",\"click\")"},
      {"😀 a\\u202E b", "😀 a\\u202E b"},  // a backslash text stays text
      // Controls as their pictures.
      {std::string("a\0b", 3), "a␀b"},
      {"a\r\nb\tc", "a␍␊b␉c"},
      {"\x1b[31m", "␛[31m"},
      {"a\x7f", "a␡"},
      // The marks that turn or isolate what follows, the line separators and the C1
      // controls as escapes.
      {"\u202Egpj.exe", "\\u202Egpj.exe"},
      {"a\u202Ab\u202Bc\u202Cd\u202De", "a\\u202Ab\\u202Bc\\u202Cd\\u202De"},
      {"\u2066x\u2067y\u2068z\u2069", "\\u2066x\\u2067y\\u2068z\\u2069"},
      {"a\u2028b\u2029c", "a\\u2028b\\u2029c"},
      {"a\u0085b\u009b", "a\\u0085b\\u009B"},
      // Bytes that are no UTF-8, each maximal broken piece once.
      {"a\xff b", "a\uFFFD b"},
      {"\xe4\xb8", "\uFFFD"},
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate
      // Neighbours of the ranges are left alone.
      {"\u2029\u2030\u2065\u206A\u200E", "\\u2029\u2030\u2065\u206A\u200E"},
  };
  for (const Case& c : cases) EXPECT_EQ(VisibleText(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace corvina
