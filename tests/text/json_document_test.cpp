/*
 * Checks two ways of reading JSON text. The free function ReadJsonField takes the whole text and a
 * path of dotted members and bracketed indices, and always returns a string, which is empty on any
 * failure. JsonDocument keeps a parsed tree that paths read, write, count and remove from. A
 * failed Parse leaves the root null, so later writes into members have no parent to go into. Each
 * case table is looped with its path or input streamed into the failure message, so a failing row
 * names itself.
 */
#include "text/json_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvina {
namespace {

// Expected in place of bytes that are not UTF-8: the string reader substitutes it rather than
// rejecting the whole answer.
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Every value comes back as text: strings with their JSON escapes undone, numbers and booleans as
// written, and an object as compact JSON. Paths step through members with dots or quoted brackets
// and through arrays with numeric indices.
TEST(ReadJsonField, ReadsFieldsAsTheServiceCallsNeedThem) {
  // taskid, total and list[0].size are beyond 32 bits, so these rows also check that integers are
  // not narrowed on the way out.
  const std::string answer =
      R"({"errno":0,"taskid":1234567890123,"link":"https:\/\/pan.example\/s\/1aB","used":0,)"
      R"("total":2199023255552,"ok":false,"yes":true,"name":"\u4e2d\u6587\"q\"","empty":"",)"
      R"("nothing":null,"list":[{"size":12345678901234}],"none":[],"obj":{"a":[1,"x"]}})";
  // null, a missing member, an index past the end and a malformed path such as "list." or
  // "list[x]" all give the same empty text. A caller therefore cannot tell them from an empty
  // string.
  const std::pair<std::string, std::string> cases[] = {
      {"errno", "0"},
      {"taskid", "1234567890123"},
      {"link", "https://pan.example/s/1aB"},
      {"used", "0"},
      {"total", "2199023255552"},
      {"ok", "false"},
      {"yes", "true"},
      {"name", "中文\"q\""},
      {"empty", ""},
      {"nothing", ""},
      {"missing", ""},
      {"list[0].size", "12345678901234"},
      {"none[0].size", ""},  // an empty list: the path does not evaluate
      {"list[1]", ""},
      {"obj.a[1]", "x"},
      {"obj['a'][0]", "1"},
      {"obj", R"({"a":[1,"x"]})"},
      {"list.", ""},
      {"list[x]", ""},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(ReadJsonField(answer, path), expected) << path;
  }
  // A path may begin with an index when the root is an array; here [1] picks the second element
  // and .a its member.
  EXPECT_EQ(ReadJsonField(R"([{"a":1},{"a":2}])", "[1].a"), "2");
  // An empty path names the root itself, and a bare number is accepted as a root, unlike a bare
  // null below.
  EXPECT_EQ(ReadJsonField("42", ""), "42");
}

// Integers written without fraction or exponent keep every digit up to just below 10^21, past
// where a double would round them. From 10^21 on, and for any literal with a fraction or exponent,
// the double's shortest form is printed, with e+ or e- and no trailing ".0".
TEST(ReadJsonField, NumbersReadAsAScriptEnginePrintsThemWithEveryIntegerDigit) {
  const std::pair<std::string, std::string> cases[] = {
      {"0", "0"},
      {"-0", "0"},
      {"-5", "-5"},
      {"9007199254740993", "9007199254740993"},  // 2^53 + 1: no rounding
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"123456789012345678901", "123456789012345678901"},  // beyond 2^64, below 10^21
      {"-123456789012345678901", "-123456789012345678901"},
      {"1234567890123456789012", "1.2345678901234568e+21"},
      {"100.0", "100"},
      {"1.5", "1.5"},
      {"0.1", "0.1"},
      {"1e21", "1e+21"},
      {"1e20", "100000000000000000000"},
      {"123e-20", "1.23e-18"},
      {"0.000001", "0.000001"},
      {"1e-7", "1e-7"},
      {"-2.5E+3", "-2500"},
      {"5e-324", "5e-324"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
  };
  // Each literal becomes the value of member n, so numbers go through the same path reading as the
  // other tests.
  for (const auto& [literal, expected] : cases) {
    EXPECT_EQ(ReadJsonField(R"({"n":)" + literal + "}", "n"), expected) << literal;
  }
}

// Anything that is not one complete JSON text with a non-null root gives "" for both a member path
// and the root path. The deep inputs are nested 100000 levels, and the reader is expected to turn
// them down rather than parse them.
TEST(ReadJsonField, BadInputGivesEmptyText) {
  std::string deepArrays(100000, '[');
  deepArrays += std::string(100000, ']');
  std::string deepObjects;
  // Each round opens one more object whose only member a holds the next, so the 1 sits 100000
  // levels down and the braces added after it close them all.
  for (int i = 0; i < 100000; ++i) deepObjects += R"({"a":)";
  deepObjects += "1" + std::string(100000, '}');
  const std::string cases[] = {
      "",
      "   ",
      "<html><body>502 Bad Gateway</body></html>",
      R"({"errno":0)",
      R"({"errno":0}trailing)",
      R"({'errno':0})",
      R"({"errno":1e400})",
      R"({"errno":0,"n":-1e400})",
      R"({"errno":0,"s":"\ud800"})",  // a lone surrogate escape
      "null",
      deepArrays,
      deepObjects,
  };
  for (const std::string& text : cases) {
    // Only the first 40 characters go into the message, so the deep inputs do not flood the
    // output.
    EXPECT_EQ(ReadJsonField(text, "errno"), "") << text.substr(0, 40);
    EXPECT_EQ(ReadJsonField(text, ""), "") << text.substr(0, 40);
  }
  // Invalid UTF-8 inside a string is read with replacement characters, not as a failure.
  EXPECT_EQ(ReadJsonField("{\"errno\":0,\"name\":\"a\xFF\"}", "name"), "a" + kReplacement);
  // The bad byte in one string does not spoil the rest: errno still reads as 0.
  EXPECT_EQ(ReadJsonField("{\"errno\":0,\"name\":\"a\xFF\"}", "errno"), "0");
}

// TypeOf separates a path that reaches nothing, which gives Null, from one whose parent is missing
// or null, which gives Invalid. A member of a string and an index into an empty array count as
// reaching nothing, and a malformed path is Invalid.
TEST(JsonDocument, ParseAndTypes) {
  JsonDocument doc;
  EXPECT_EQ(doc.ToText(), "{}");  // a fresh document is the empty object
  ASSERT_TRUE(doc.Parse(R"({"n":null,"b":true,"i":3,"o":{},"a":[],"s":"x"})"));
  const std::pair<std::string, JsonType> cases[] = {
      {"n", JsonType::Null},
      {"b", JsonType::Boolean},
      {"i", JsonType::Number},
      {"o", JsonType::Object},
      {"a", JsonType::Array},
      {"s", JsonType::String},
      {"missing", JsonType::Null},
      {"", JsonType::Object},
      {"missing.x", JsonType::Invalid},  // member of nothing
      {"n.x", JsonType::Invalid},        // member of null
      {"s.x", JsonType::Null},           // member of a string: nothing there
      {"a[0]", JsonType::Null},
      {"i[", JsonType::Invalid},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(doc.TypeOf(path), type) << path;

  // A root of null is refused here as in ReadJsonField, and both calls must report failure.
  EXPECT_FALSE(doc.Parse("null"));
  EXPECT_FALSE(doc.Parse("{bad"));
  EXPECT_EQ(doc.TypeOf(), JsonType::Null);  // a failed parse leaves null
  // With the root null, every member path lacks a parent and types as Invalid, not Null.
  EXPECT_EQ(doc.TypeOf("a"), JsonType::Invalid);
  EXPECT_EQ(doc.ToText(), "null");
  EXPECT_EQ(doc.GetText("a"), "");
  doc.SetValue("a", "1", true);  // no parent to write into
  EXPECT_EQ(doc.ToText(), "null");
  // Surrounding spaces are allowed, and a good parse after a failed one restores the document.
  EXPECT_TRUE(doc.Parse(" [1] "));
  EXPECT_EQ(doc.TypeOf(), JsonType::Array);
}

// Each reader has its own fallback when the path misses, points at null or points at the wrong
// kind: GetNumber gives 0, GetJson and GetText give "", Has gives false and Count gives 0.
TEST(JsonDocument, ReadersGiveEmptyValuesForMissingPaths) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(R"({"a":{"b":[10,"20",true,null]},"k":"v"})"));
  EXPECT_EQ(doc.GetNumber("a.b[0]"), 10);
  EXPECT_EQ(doc.GetNumber("a.b[1]"), 20);  // a numeric string converts
  EXPECT_EQ(doc.GetNumber("k"), 0);
  EXPECT_EQ(doc.GetNumber("a.x.y"), 0);
  EXPECT_EQ(doc.GetJson("a.b"), R"([10,"20",true,null])");
  EXPECT_EQ(doc.GetJson("a.b[9]"), "");
  EXPECT_EQ(doc.GetText("k"), "v");
  // The second argument asks for the value as JSON, so a string keeps its quotes.
  EXPECT_EQ(doc.GetText("k", true), R"("v")");
  EXPECT_EQ(doc.GetText("a.b[3]"), "");
  EXPECT_TRUE(doc.Has("a.b[2]"));
  EXPECT_FALSE(doc.Has("a.b[3]"));  // null counts as absent
  EXPECT_FALSE(doc.Has("q.r"));
  // Without a path, Count counts the root's members, here a and k.
  EXPECT_EQ(doc.Count(), 2);
  EXPECT_EQ(doc.Count("a.b"), 4);
  EXPECT_EQ(doc.Count("k"), 0);
  EXPECT_EQ(doc.Count("nope.x"), 0);
  EXPECT_EQ(doc.GetItemText(1, "a.b"), "20");
  EXPECT_EQ(doc.GetItemText(1, "a.b", true), R"("20")");
  // A negative item index gives "" here, while RemoveRootItem(-1) below counts from the end.
  EXPECT_EQ(doc.GetItemText(-1, "a.b"), "");
}

// Keys replaces whatever the vector held and returns the new size. Object keys come in document
// order, with characters such as a comma kept, and array items come as their indices in text.
TEST(JsonDocument, CountsAndKeys) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(R"({"z":1,"a":2,"m,n":3,"arr":[]})"));
  EXPECT_EQ(doc.Count(), 4);
  EXPECT_EQ(doc.Count("arr"), 0);
  std::vector<std::string> keys = {"stale"};
  EXPECT_EQ(doc.Keys(keys), 4);
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m,n", "arr"}));  // as written
  ASSERT_TRUE(doc.Parse(R"({"l":["x","y"]})"));
  EXPECT_EQ(doc.Keys(keys, "l"), 2);
  EXPECT_EQ(keys, (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(doc.Keys(keys, "l[0]"), 0);
  EXPECT_TRUE(keys.empty());
}

// The third argument of SetValue chooses how the value is read: false stores it as a string byte
// for byte, and true parses it as JSON, where "" stands for {}. SetJson drops text that does not
// parse or is empty.
TEST(JsonDocument, SettersKeepStringsVerbatim) {
  JsonDocument doc;
  doc.SetValue("name", "it's \"q\"\nline2\\", false);  // quote, line break and backslash
  EXPECT_EQ(doc.GetText("name"), "it's \"q\"\nline2\\");
  EXPECT_EQ(doc.ToText(), R"({"name":"it's \"q\"\nline2\\"})");
  doc.SetValue("obj", "", true);  // empty JSON text stands for {}
  doc.SetValue("obj.n", "[1,{\"x\":2}]", true);
  doc.SetJson("obj.bad", "{not json");  // ignored
  doc.SetJson("obj.none", "");          // ignored
  doc.SetNumber("obj.f", 0.25);
  doc.SetValue("missing.x", "1", true);  // no parent: nothing changes
  EXPECT_EQ(doc.ToText(), R"({"name":"it's \"q\"\nline2\\","obj":{"n":[1,{"x":2}],"f":0.25}})");
  doc.SetValue("obj.n[3]", "z", false);  // an array grows to take the index
  EXPECT_EQ(doc.GetJson("obj.n"), R"([1,{"x":2},null,"z"])");
  // The count stays 4, so an index this far past the end is dropped rather than padded with nulls.
  doc.SetValue("obj.n[100000000]", "z", false);  // but not without bound
  EXPECT_EQ(doc.Count("obj.n"), 4);
  // SetRoot replaces the whole document, with the same JSON-or-string choice as SetValue.
  doc.SetRoot("7", true);
  EXPECT_EQ(doc.ToText(), "7");
  doc.SetRoot("<b>", false);
  EXPECT_EQ(doc.ToText(), R"("<b>")");
}

TEST(JsonDocument, ArrayOperations) {
  JsonDocument doc;
  doc.Reset(JsonType::Array);
  EXPECT_EQ(doc.ToText(), "[]");
  doc.Reset(static_cast<JsonType>(3));  // no such kind: nothing changes
  EXPECT_EQ(doc.ToText(), "[]");
  doc.Push("a");
  doc.Push(R"({"k":[1]})", {}, true);
  doc.Push("{bad", {}, true);  // ignored
  // Index 3 is one past a gap, so item 2 is filled with null before true is stored.
  doc.SetRootItem(3, "true", true);
  EXPECT_EQ(doc.ToText(), R"(["a",{"k":[1]},null,true])");
  EXPECT_EQ(doc.GetItem(1).ToText(), R"({"k":[1]})");
  EXPECT_EQ(doc.GetItem(2).TypeOf(), JsonType::Null);
  // Traced: -1 removes true, 0 removes "a", and 9 is past the end and changes nothing.
  doc.RemoveRootItem(-1);  // counts from the end
  doc.RemoveRootItem(0);
  doc.RemoveRootItem(9);
  EXPECT_EQ(doc.ToText(), R"([{"k":[1]},null])");
  doc.RemoveAt("[0].k[0]");
  EXPECT_EQ(doc.ToText(), R"([{"k":[]},null])");
  doc.RemoveAt("[1]");
  // A non-numeric index is ignored here just as the readers ignore it.
  doc.RemoveAt("[x]");
  EXPECT_EQ(doc.ToText(), R"([{"k":[]}])");

  JsonDocument obj;
  obj.Push("1", "list", true);  // a member that is not an array becomes one
  obj.Push("2", "list", true);
  obj.SetValue("s", "x", false);
  // s held a string, so the push replaces it with a one-item array instead of appending to it.
  obj.Push("3", "s", true);
  EXPECT_EQ(obj.ToText(), R"({"list":[1,2],"s":[3]})");
  obj.RemoveAt("list[0]");
  EXPECT_EQ(obj.GetJson("list"), "[2]");
  obj.Reset(JsonType::Object);
  EXPECT_EQ(obj.ToText(), "{}");
  obj.SetValue("a", "1", false);
  // Clear brings the root back to the empty object, the same text as a fresh document.
  obj.Clear();
  EXPECT_EQ(obj.ToText(), "{}");
}

// GetDocument gives a separate document, so writing into the part leaves the source unchanged. A
// large integer keeps its digits in the part, while GetNumber returns the nearest double, and a
// missing path gives a null document.
TEST(JsonDocument, DocumentsAreIndependentCopies) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(R"({"a":{"b":1},"big":123456789012345678901})"));
  JsonDocument part = doc.GetDocument("a");
  part.SetValue("b", "2", true);
  EXPECT_EQ(doc.GetText("a.b"), "1");
  EXPECT_EQ(part.ToText(), R"({"b":2})");
  EXPECT_EQ(doc.GetDocument("big").ToText(), "123456789012345678901");
  EXPECT_EQ(doc.GetDocument("missing").ToText(), "null");
  EXPECT_EQ(doc.GetNumber("big"), 123456789012345678901.0);
}

TEST(JsonDocument, WritesStringsAsJson) {
  JsonDocument doc;
  // Length 8 covers the five ASCII bytes and the three of the last character.
  doc.SetValue("s", std::string("\x01\t\"\\/中", 8), false);
  EXPECT_EQ(doc.ToText(), "{\"s\":\"\\u0001\\t\\\"\\\\/中\"}");
  JsonDocument back;
  // Parsing the written text must give back the same eight bytes, so writer and reader agree on
  // every escape.
  ASSERT_TRUE(back.Parse(doc.ToText()));
  EXPECT_EQ(back.GetText("s"), std::string("\x01\t\"\\/中", 8));
}

}  // namespace
}  // namespace corvina
