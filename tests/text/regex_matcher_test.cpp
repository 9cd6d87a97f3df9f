/*
 * Checks RegexMatcher, which runs one pattern over a whole subject in a single Search call and
 * keeps every match, so each reader then reports on the last search only. Matching ignores case,
 * treats ^ and $ as line anchors, works on whole characters rather than bytes, and turns invalid
 * UTF-8 into replacement characters. Match and group numbers start at 1, and out-of-range numbers
 * give "". A pattern that does not compile makes Search return false and every reader empty, while
 * PatternText still shows it. The last tests run the program's own listing and package patterns
 * over sample answers.
 */
#include "text/regex_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvina {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The two listing patterns and the data package pattern, as the program uses them.
constexpr const char* kFolderPattern =
    R"re(fs_id":([\s\S]*?),"[\s\S]*?isdir":([\s\S]*?),"[\s\S]*?server_filename":"([\s\S]*?)","[empty|share][\s\S]*?path":"([\s\S]*?)","local_ctime)re";
// Unlike the folder pattern, this one requires "isdir":0 as written, so only file entries match,
// and it has three groups: id, size and path.
constexpr const char* kFilePattern =
    R"re(fs_id":([\s\S]*?),"[\s\S]*?size":([\s\S]*?),"[\s\S]*?"isdir":0,"[\s\S]*?path":"([\s\S]*?)","local_ctime)re";
// Eleven lazy groups separated by runs of six equals signs, between two bracket characters; a
// record without the closing bracket cannot match.
constexpr const char* kPackagePattern =
    R"re(【([\s\S]*?)======([\s\S]*?)======([\s\S]*?)======([\s\S]*?)======([\s\S]*?)======([\s\S]*?)======([\s\S]*?)======([\s\S]*?)======([\s\S]*?)======([\s\S]*?)======([\s\S]*?)】)re";

// Collects the whole text of each match, numbered from 1 to MatchCount.
std::vector<std::string> Matches(const RegexMatcher& re) {
  std::vector<std::string> all;
  for (int m = 1; m <= re.MatchCount(); ++m) all.push_back(re.MatchText(m));
  return all;
}

// Before any search, counts are 0 and every text is empty, including what ReplaceAll returns.
TEST(RegexMatcher, EmptyBeforeTheFirstSearch) {
  RegexMatcher re;
  EXPECT_EQ(re.MatchCount(), 0);
  EXPECT_EQ(re.SubMatch(1, 1), "");
  EXPECT_EQ(re.MatchText(1), "");
  EXPECT_EQ(re.GroupCount(), 0);
  EXPECT_EQ(re.ReplaceAll("x"), "");
  EXPECT_EQ(re.PatternText(), "");
}

TEST(RegexMatcher, NoMatchIsASuccessfulSearch) {
  RegexMatcher re;
  // Search returns true whenever the pattern compiles, even when nothing matches.
  EXPECT_TRUE(re.Search("bdstoken\":\"(\\w+)\"", "<html>signed out</html>"));
  EXPECT_EQ(re.MatchCount(), 0);
  EXPECT_EQ(re.SubMatch(1, 1), "");
  // GroupCount is 0 although the pattern has a group, so it is taken from the matches found.
  EXPECT_EQ(re.GroupCount(), 0);
  EXPECT_EQ(re.ReplaceAll("x"), "<html>signed out</html>");
  // An empty subject gives no match even for .+, and the search still succeeds.
  EXPECT_TRUE(re.Search(".+", ""));
  EXPECT_EQ(re.MatchCount(), 0);
}

TEST(RegexMatcher, PatternThatDoesNotCompileGivesEmptyAnswers) {
  RegexMatcher re;
  // A good search comes first so the loop also shows that a failed search clears the earlier
  // result.
  ASSERT_TRUE(re.Search("(a)", "a"));
  for (const char* bad : {"(", "a{2,1}", "[z-a]", "\\", "(?<", "a**"}) {
    EXPECT_FALSE(re.Search(bad, "a(")) << bad;
    EXPECT_EQ(re.MatchCount(), 0) << bad;
    EXPECT_EQ(re.MatchText(1), "") << bad;
    EXPECT_EQ(re.SubMatch(1, 1), "") << bad;
    EXPECT_EQ(re.ReplaceAll("x"), "") << bad;
    // The rejected pattern is kept, so it can still be shown next to the error.
    EXPECT_EQ(re.PatternText(), bad);
  }
}

TEST(RegexMatcher, CaseInsensitiveMultilineAllMatches) {
  RegexMatcher re;
  const std::string page =
      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=GB2312\">";
  // Lower-case meta and charset in the pattern match the upper-case page.
  ASSERT_TRUE(re.Search(R"(<meta[^>]*charset=([\w-]+))", page));
  EXPECT_EQ(re.SubMatch(1, 1), "GB2312");

  ASSERT_TRUE(re.Search("^(\\w+)=(\\d+)$", "a=1\nb=2\r\nc=x\nD=4"));
  // Of the four lines, c=x fails on \d and b=2 fails because \r stands between the 2 and the LF.
  EXPECT_EQ(Matches(re), (std::vector<std::string>{"a=1", "D=4"}));  // "b=2\r": $ is before LF only
  EXPECT_EQ(re.SubMatch(2, 1), "D");
  EXPECT_EQ(re.GroupCount(), 2);
}

TEST(RegexMatcher, DotStopsAtLineFeedOnly) {
  RegexMatcher re;
  // The dot takes the CR, so the group runs on until the LF.
  ASSERT_TRUE(re.Search("a(.*)", "a1\r2\n3"));
  EXPECT_EQ(re.SubMatch(1, 1), "1\r2");
  // [\s\S] takes any character, LF included, which lets the listing patterns span lines.
  ASSERT_TRUE(re.Search(R"(a([\s\S]*?)3)", "a1\r2\n3"));
  EXPECT_EQ(re.SubMatch(1, 1), "1\r2\n");
}

TEST(RegexMatcher, MatchesByCharacter) {
  RegexMatcher re;
  ASSERT_TRUE(re.Search("^(.)(.)$", "中文"));
  EXPECT_EQ(re.SubMatch(1, 1), "中");
  EXPECT_EQ(re.SubMatch(1, 2), "文");

  ASSERT_TRUE(re.Search(R"([^\w]+)", "ab中文_9😀"));  // \w is ASCII as in the script dialect
  // Letters, digits and the underscore count as \w, so the two CJK characters and the emoji form
  // two separate runs.
  EXPECT_EQ(Matches(re), (std::vector<std::string>{"中文", "😀"}));

  ASSERT_TRUE(re.Search("ÄB", "äb"));  // case-insensitive beyond ASCII
  EXPECT_EQ(re.MatchCount(), 1);
}

TEST(RegexMatcher, ScriptDialectEscapes) {
  RegexMatcher re;
  // \& and \( are read as the literal characters.
  ASSERT_TRUE(re.Search(R"(\&bdstoken=(\w+)\(\))", "x&bdstoken=abc123()"));
  EXPECT_EQ(re.SubMatch(1, 1), "abc123");
  ASSERT_TRUE(re.Search(R"(\u4e2d(\x41))", "中A"));
  EXPECT_EQ(re.SubMatch(1, 1), "A");
}

TEST(RegexMatcher, GroupsThatTookNoPartAndIndicesOutOfRange) {
  RegexMatcher re;
  // (x)? takes part in neither match, so group 2 reads "" in both.
  ASSERT_TRUE(re.Search("(a)(x)?(b)", "ab ab"));
  ASSERT_EQ(re.MatchCount(), 2);
  EXPECT_EQ(re.GroupCount(), 3);
  const struct {
    int match, group;
    std::string expected;
  } cases[] = {
      {1, 1, "a"}, {2, 3, "b"}, {1, 2, ""},  {1, 0, ""},  {1, 4, ""},
      {0, 1, ""},  {3, 1, ""},  {-1, 1, ""}, {1, -1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(re.SubMatch(c.match, c.group), c.expected) << c.match << "," << c.group;
  }
  EXPECT_EQ(re.MatchText(0), "");
  EXPECT_EQ(re.MatchText(3), "");
}

TEST(RegexMatcher, SecondSearchForgetsTheFirst) {
  RegexMatcher re;
  ASSERT_TRUE(re.Search("(\\d)", "1 2 3"));
  ASSERT_EQ(re.MatchCount(), 3);
  ASSERT_TRUE(re.Search("(z)", "abc"));
  EXPECT_EQ(re.MatchCount(), 0);
  EXPECT_EQ(re.SubMatch(1, 1), "");
  EXPECT_EQ(re.PatternText(), "(z)");
  // ReplaceAll works on the new subject and the new, unmatched pattern.
  EXPECT_EQ(re.ReplaceAll("-"), "abc");
}

TEST(RegexMatcher, EmptyMatchesStepByWholeCharacters) {
  RegexMatcher re;
  // x* matches empty at the start, between the two characters and at the end. Each step after an
  // empty match moves one whole character, so no match falls inside a multi-byte sequence.
  ASSERT_TRUE(re.Search("x*", "中😀"));
  EXPECT_EQ(re.MatchCount(), 3);
  EXPECT_EQ(re.ReplaceAll("-"), "-中-😀-");
  ASSERT_TRUE(re.Search("a*", "baa"));
  // Empty before b, then aa, then empty at the end; no second empty match comes right after aa.
  EXPECT_EQ(Matches(re), (std::vector<std::string>{"", "aa", ""}));
}

TEST(RegexMatcher, ReplaceAllReferences) {
  RegexMatcher re;
  // The subject gives two matches, a1 with group 2 set and b with group 2 not taking part.
  ASSERT_TRUE(re.Search("(\\w)(\\d)?", "a1 b"));
  // $n inserts a group, $& the whole match and $$ one dollar sign. $0, a group number with no
  // group, and a dollar at the end stay as written. With no group 12, $12 reads as group 1
  // followed by the text 2.
  const std::pair<std::string, std::string> cases[] = {
      {"[$1]", "[a] [b]"},  {"$2$1", "1a b"},  // group 2 took no part in the second match
      {"<$&>", "<a1> <b>"}, {"$$1", "$1 $1"},
      {"$0", "$0 $0"},      {"$12", "a2 b2"},  // no group 12: group 1, then "2"
      {"$3", "$3 $3"},      {"end$", "end$ end$"},
  };
  for (const auto& [replacement, expected] : cases) {
    EXPECT_EQ(re.ReplaceAll(replacement), expected) << replacement;
  }
}

TEST(RegexMatcher, InvalidUtf8SubjectIsSearchedWithReplacementCharacters) {
  RegexMatcher re;
  ASSERT_TRUE(re.Search(".",
                        "a\xFF"
                        "b\xE4\xB8"));
  // The lone byte and the cut-off pair at the end each become one replacement character.
  EXPECT_EQ(Matches(re), (std::vector<std::string>{"a", kReplacement, "b", kReplacement}));
  ASSERT_TRUE(re.Search("(b)",
                        "\xC0\x80"
                        "b"));
  // These two bytes become two replacement characters, one each, and the match after them is still
  // found.
  EXPECT_EQ(re.ReplaceAll("[$1]"), kReplacement + kReplacement + "[b]");
}

TEST(RegexMatcher, RunawayPatternKeepsTheMatchesFoundBeforeIt) {
  // At the run of x the second alternative backtracks without end; the engine's limit ends the
  // search there, so "ok3" behind it is not reached.
  RegexMatcher re;
  // Forty x and then z: (x+x+)+y cannot match there, but it tries every way to split the run.
  const std::string subject = "ok1 ok2 " + std::string(40, 'x') + "z y ok3";
  ASSERT_TRUE(re.Search(R"(ok\d|(x+x+)+y)", subject));
  // Matches found before the limit stay, and Search still returns true.
  EXPECT_EQ(Matches(re), (std::vector<std::string>{"ok1", "ok2"}));
}

TEST(RegexMatcher, ListingEntries) {
  const std::string listing =
      R"({"errno":0,"list":[)"
      R"({"fs_id":425706217394236,"size":0,"category":6,"isdir":1,"server_filename":"\u4e2d\u6587","share":0,"path":"\/a\/\u4e2d\u6587","local_ctime":1,"server_mtime":2},)"
      R"({"fs_id":7,"size":0,"category":6,"isdir":1,"server_filename":"b","empty":0,"path":"\/a\/b","local_ctime":1,"server_mtime":2})"
      R"(],"request_id":1})";
  RegexMatcher re;
  // Both folder entries match, one with share and one with empty before path.
  ASSERT_TRUE(re.Search(kFolderPattern, listing));
  ASSERT_EQ(re.MatchCount(), 2);
  EXPECT_EQ(re.SubMatch(1, 1), "425706217394236");
  EXPECT_EQ(re.SubMatch(1, 2), "1");
  // Groups hold the answer's raw text, and the matcher does not undo JSON escapes.
  EXPECT_EQ(re.SubMatch(1, 3), R"(\u4e2d\u6587)");
  EXPECT_EQ(re.SubMatch(1, 4), R"(\/a\/\u4e2d\u6587)");
  EXPECT_EQ(re.SubMatch(2, 1), "7");
  EXPECT_EQ(re.SubMatch(2, 4), R"(\/a\/b)");

  const std::string files =
      R"({"list":[{"fs_id":11,"size":1048576,"category":1,"isdir":0,"server_filename":"v.mp4","share":0,"path":"\/v.mp4","local_ctime":1},)"
      R"({"fs_id":12,"size":3,"category":4,"isdir":0,"server_filename":"t","share":0,"path":"\/t","local_ctime":1}]})";
  // The same matcher searches again; only this listing's two file entries remain.
  ASSERT_TRUE(re.Search(kFilePattern, files));
  ASSERT_EQ(re.MatchCount(), 2);
  EXPECT_EQ(re.SubMatch(1, 2), "1048576");
  EXPECT_EQ(re.SubMatch(2, 1), "12");
  EXPECT_EQ(re.SubMatch(2, 3), R"(\/t)");
}

TEST(RegexMatcher, DataPackageRecords) {
  const std::string package =
      "【a============待获取======123======/a======文件夹======正常========================】\r\n"
      "【名称\r\n两行======acc======1 KB======9======/x/名称======文件======成功======"
      "https://l/s/1======abcd======2024-01-02 03:04:05======永久】\r\n"
      "【damaged======no end";
  RegexMatcher re;
  // The third record has no closing bracket and is not counted, so two matches remain.
  ASSERT_TRUE(re.Search(kPackagePattern, package));
  ASSERT_EQ(re.MatchCount(), 2);
  // A run of 24 equals signs reads as four separators, so groups 8 to 11 are empty, because each
  // lazy group stops at the first six.
  const std::vector<std::string> first = {"a",    "", "待获取", "123", "/a", "文件夹",
                                          "正常", "", "",       "",    ""};
  const std::vector<std::string> second = {
      "名称\r\n两行",        "acc", "1 KB", "9", "/x/名称", "文件", "成功", "https://l/s/1", "abcd",
      "2024-01-02 03:04:05", "永久"};
  for (int g = 1; g <= 11; ++g) {
    EXPECT_EQ(re.SubMatch(1, g), first[g - 1]) << g;
    EXPECT_EQ(re.SubMatch(2, g), second[g - 1]) << g;
  }
}

TEST(RegexMatcher, MovedMatcherKeepsItsResult) {
  RegexMatcher a;
  ASSERT_TRUE(a.Search("(b)", "abc"));
  // Moving keeps the stored result, so a matcher can be handed on after its search.
  RegexMatcher b = std::move(a);
  EXPECT_EQ(b.SubMatch(1, 1), "b");
}

}  // namespace
}  // namespace corvina
