/*
 * Tests how a netdisk folder-listing answer becomes folder and file rows, and how listing requests
 * are paged. ParseListing is fed hand-built JSON bodies: neighbouring entries, escaped and raw
 * text, nested objects, broken bodies, and the two regex patterns defined in one test, whose
 * output it must match where those patterns read correctly. ReadListingPage is checked for the
 * entry count it returns and the failure kind it records for each page. ListFolder runs against
 * ScriptedNetdisk, whose recorded calls show which path and page numbers were requested and when
 * paging stops. ParentPath and ChildPath are checked as plain string operations on browsing paths.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "netdisk/netdisk.h"
#include "scripted_netdisk.h"
#include "text/encoding.h"
#include "text/regex_matcher.h"

namespace corvina::netdisk {
namespace {

using corvina::testing::ScriptedNetdisk;

// Compares all five fields of a row, streaming the path after the folder and size checks so a
// failure names the entry it came from.
void ExpectRow(const ListingRow& row, const std::string& name, const std::string& path,
               const std::string& fsId, bool folder, std::int64_t sizeBytes) {
  EXPECT_EQ(row.name, name);
  EXPECT_EQ(row.path, path);
  EXPECT_EQ(row.fsId, fsId);
  EXPECT_EQ(row.folder, folder) << path;
  EXPECT_EQ(row.sizeBytes, sizeBytes) << path;
}

// Entries with the members in the service's order and the ones that sit between them.
std::string Folder(const std::string& fsId, const std::string& name, const std::string& path) {
  // fs_id and size are spliced in without quotes, so they are JSON numbers. The name and path go
  // inside quotes and must already be JSON-escaped by the caller, as the \/ in the tests' paths
  // are.
  return R"({"fs_id":)" + fsId + R"(,"size":0,"category":6,"isdir":1,"server_filename":")" + name +
         R"(","share":0,"path":")" + path +
         R"(","local_ctime":1700000000,"server_mtime":1700000001})";
}
// Same member order as Folder, but with isdir 0 and the size given as digits. Folder always writes
// size 0.
std::string File(const std::string& fsId, const std::string& size, const std::string& name,
                 const std::string& path) {
  return R"({"fs_id":)" + fsId + R"(,"size":)" + size +
         R"(,"category":4,"isdir":0,"server_filename":")" + name + R"(","share":0,"path":")" +
         path + R"(","local_ctime":1700000000,"server_mtime":1})";
}
// Wraps the entries in the service's envelope with errno 0, joining them with commas; an empty
// vector gives an empty list.
std::string Body(const std::vector<std::string>& entries) {
  std::string body = R"({"errno":0,"guid_info":"","list":[)";
  for (std::size_t i = 0; i < entries.size(); ++i) body += (i ? "," : "") + entries[i];
  // request_id 8812 is a fixed token that the paging test replaces, so that pages differ only in
  // their bytes.
  return body + R"(],"request_id":8812,"guid":0})";
}

TEST(ParseListing, EveryRowTakesFsIdSizeAndPathFromItsOwnEntry) {
  // A folder right before a file: read across entry borders, the file row would get the
  // folder's fs_id and sharing it would share the folder.
  const Listing listing = ParseListing(Body({
      Folder("111", "a", R"(\/a)"),
      File("222", "3000000000", "report.pdf", R"(\/x\/y\/report.pdf)"),
      Folder("333", "b", R"(\/b)"),
      File("444", "0", "empty.txt", R"(\/empty.txt)"),
  }));
  // Folders and files land in separate vectors, each keeping the order its entries had in the
  // list.
  ASSERT_EQ(listing.folders.size(), 2u);
  ExpectRow(listing.folders[0], "a", "/a", "111", true, 0);
  ExpectRow(listing.folders[1], "b", "/b", "333", true, 0);
  ASSERT_EQ(listing.files.size(), 2u);
  // 3000000000 does not fit a 32-bit int, so sizeBytes must hold the full 64-bit value.
  ExpectRow(listing.files[0], "report.pdf", "/x/y/report.pdf", "222", false, 3000000000);
  ExpectRow(listing.files[1], "empty.txt", "/empty.txt", "444", false, 0);
}

TEST(ParseListing, DecodesEscapedAndRawNamesAndIgnoresLookalikeTextInsideStrings) {
  const Listing listing = ParseListing(Body({
      // "照片 2024" as escapes
      Folder("1", R"(\u7167\u7247 2024)", R"(\/\u7167\u7247 2024)"),
      // raw UTF-8 and an emoji written as a surrogate pair
      Folder("2", "资料【备份】", R"(\/资料【备份】)"),
      Folder("3", R"(smile \ud83d\ude00)", R"(\/smile \ud83d\ude00)"),
      // names that contain the very member texts a pattern search would stop at
      Folder("4", R"(x\",\"local_ctime)", R"(\/x\",\"local_ctime)"),
      File("5", "5497558138880", R"(\"isdir\":0,\"path\":\"evil)",
           R"(\/q\/\"isdir\":0,\"path\":\"evil)"),
      File("6", "12", "it's 100% ======", R"(\/it's 100% ======)"),
      File("7", "1536", "Makefile", R"(\/src\/Makefile)"),
      // a byte that is no UTF-8, and a tab escape next to a character escape
      File("8", "1", "bad\xFFname", "\\/bad\xFFname"),
      File("9", "1", R"(a\tb\u00e9)", R"(\/a\tb\u00e9)"),
  }));
  // Nine entries split into four folders and five files; files keep list order, so entry 5 is
  // files[0] and entry 8 is files[3].
  ASSERT_EQ(listing.folders.size(), 4u);
  ExpectRow(listing.folders[0], "照片 2024", "/照片 2024", "1", true, 0);
  ExpectRow(listing.folders[1], "资料【备份】", "/资料【备份】", "2", true, 0);
  // The surrogate pair must combine into one four-byte UTF-8 sequence, not two separately encoded
  // halves.
  ExpectRow(listing.folders[2], "smile \xF0\x9F\x98\x80", "/smile \xF0\x9F\x98\x80", "3", true, 0);
  // The escaped quotes decode to plain quotes inside the name and do not end the string early.
  ExpectRow(listing.folders[3], R"(x","local_ctime)", R"(/x","local_ctime)", "4", true, 0);
  ASSERT_EQ(listing.files.size(), 5u);
  // The lone 0xFF byte is not passed through raw; it comes out as the three bytes shown, in both
  // the name and the path.
  ExpectRow(listing.files[3], "bad\xEF\xBF\xBDname", "/bad\xEF\xBF\xBDname", "8", false, 1);
  // The tab escape becomes a real tab byte and the character escape becomes the two bytes shown.
  ExpectRow(listing.files[4], "a\tb\xC3\xA9", "/a\tb\xC3\xA9", "9", false, 1);
  ExpectRow(listing.files[0], R"("isdir":0,"path":"evil)", R"(/q/"isdir":0,"path":"evil)", "5",
            false, 5497558138880);
  ExpectRow(listing.files[1], "it's 100% ======", "/it's 100% ======", "6", false, 12);
  ExpectRow(listing.files[2], "Makefile", "/src/Makefile", "7", false, 1536);
}

TEST(ParseListing, ReadsOnlyTheEntrysOwnMembers) {
  // A nested object with its own "path" and "isdir", spacing as a pretty printer writes it,
  // and members in another order: the entry's own members decide.
  const std::string body = R"({ "list" : [
      { "thumbs" : { "path" : "\/thumb", "isdir" : 1, "fs_id" : 9 },
        "path" : "\/docs\/a.txt", "isdir" : 0, "size" : 2048, "fs_id" : 77,
        "server_filename" : "a.txt" } ],
    "errno" : 0 })";
  // The nested thumbs object comes first and carries isdir 1 and fs_id 9, yet the row gets isdir 0
  // and fs_id 77. Members are read only at the entry's own depth, and spaces around colons are
  // accepted.
  const Listing listing = ParseListing(body);
  EXPECT_TRUE(listing.folders.empty());
  ASSERT_EQ(listing.files.size(), 1u);
  ExpectRow(listing.files[0], "a.txt", "/docs/a.txt", "77", false, 2048);
}

TEST(ParseListing, BrokenOrEmptyAnswersGiveNoRowsOrOnlyTheCompleteEntries) {
  // None of these bodies has a usable list: empty input, HTML, an errno-only object, an empty
  // list, a list that is a string, and a bare top-level array with no envelope.
  for (const std::string body : {"", "<html><body>502 Bad Gateway</body></html>", R"({"errno":-6})",
                                 R"({"errno":0,"list":[]})", R"({"errno":0,"list":"none"})",
                                 R"([{"fs_id":1,"isdir":1,"server_filename":"a","path":"\/a"}])"}) {
    const Listing listing = ParseListing(body);
    EXPECT_TRUE(listing.folders.empty() && listing.files.empty()) << body;
  }
  // Cut off in the middle of the second entry: the first one still counts.
  const std::string full = Body({File("1", "10", "a", R"(\/a)"), File("2", "20", "b", R"(\/b)")});
  // The cut keeps twelve bytes from the second "fs_id":2, that is its nine bytes plus ,"s. The
  // second entry therefore breaks inside a member name.
  const Listing cut = ParseListing(full.substr(0, full.find(R"("fs_id":2)") + 12));
  ASSERT_EQ(cut.files.size(), 1u);
  EXPECT_EQ(cut.files[0].fsId, "1");
  // Entries that lack a member the row needs, or whose isdir is neither 0 nor 1, are left out.
  const Listing partial = ParseListing(Body({
      R"({"fs_id":1,"isdir":1,"path":"\/no-name"})",
      R"({"fs_id":2,"isdir":0,"path":"\/no-size"})",
      R"({"size":3,"isdir":0,"path":"\/no-id"})",
      R"({"fs_id":4,"size":3,"isdir":2,"path":"\/odd"})",
      File("5", "3", "ok", R"(\/ok)"),
  }));
  // Only entry 5 has a name, a size, an id and an isdir of 0 or 1; the isdir 1 entry without
  // server_filename shows that a folder also needs a name.
  EXPECT_TRUE(partial.folders.empty());
  ASSERT_EQ(partial.files.size(), 1u);
  EXPECT_EQ(partial.files[0].fsId, "5");
}

// The member-order patterns the listing used to be read with. Where they cannot cross from
// one entry into the next (folders anywhere; files when no folder comes before them) the
// rows must be exactly theirs.
TEST(ParseListing, AgreesWithTheListingPatternsWhereTheyReadEntriesCorrectly) {
  // The captures are fs_id, isdir, server_filename and path, and each match ends at the
  // ,"local_ctime that Folder and File both write right after path.
  const char* kFolderPattern =
      R"re(fs_id":([\s\S]*?),"[\s\S]*?isdir":([\s\S]*?),"[\s\S]*?server_filename":"([\s\S]*?)","[empty|share][\s\S]*?path":"([\s\S]*?)","local_ctime)re";
  // Captures only fs_id, size and path and requires "isdir":0, so the file name has to be taken
  // from the captured path.
  const char* kFilePattern =
      R"re(fs_id":([\s\S]*?),"[\s\S]*?size":([\s\S]*?),"[\s\S]*?"isdir":0,"[\s\S]*?path":"([\s\S]*?)","local_ctime)re";
  const std::string folders = Body({
      Folder("425706217394236", R"(\u6211\u7684\u8d44\u6e90)", R"(\/\u6211\u7684\u8d44\u6e90)"),
      Folder("12", "it's 100%", R"(\/it's 100%)"),
      File("13", "5", "x.txt", R"(\/x.txt)"),
      Folder("14", R"(\u3010a\u3011 ======)", R"(\/\u3010a\u3011 ======)"),
  });
  const std::string files = Body({
      File("21", "3000000000", R"(\u661f.mkv)", R"(\/\u7535\u5f71 \u5408\u96c6\/\u661f.mkv)"),
      File("22", "1023", "Bob's notes.txt", R"(\/a\/Bob's notes.txt)"),
      File("23", "5497558138880", "LICENSE", R"(\/LICENSE)"),
  });

  RegexMatcher folderMatcher;
  ASSERT_TRUE(folderMatcher.Search(kFolderPattern, folders));
  std::vector<ListingRow> expectedFolders;
  for (int m = 1; m <= folderMatcher.MatchCount(); ++m) {
    // Matches whose isdir capture is not 1 are not folders and give no expected row.
    if (folderMatcher.SubMatch(m, 2) != "1") continue;
    // Fields go in name, path, fsId, folder, sizeBytes order. The captures are raw escaped JSON
    // text, so each is passed through UnescapeUnicode before comparing.
    expectedFolders.push_back({UnescapeUnicode(folderMatcher.SubMatch(m, 3)),
                               UnescapeUnicode(folderMatcher.SubMatch(m, 4)),
                               UnescapeUnicode(folderMatcher.SubMatch(m, 1)), true, 0});
  }
  const Listing folderListing = ParseListing(folders);
  // Four entries give three folders, and the regex-derived list must have the same length before
  // the rows are compared index by index.
  ASSERT_EQ(folderListing.folders.size(), 3u);
  ASSERT_EQ(folderListing.folders.size(), expectedFolders.size());
  for (std::size_t i = 0; i < expectedFolders.size(); ++i) {
    const ListingRow& e = expectedFolders[i];
    ExpectRow(folderListing.folders[i], e.name, e.path, e.fsId, e.folder, e.sizeBytes);
  }

  RegexMatcher fileMatcher;
  ASSERT_TRUE(fileMatcher.Search(kFilePattern, files));
  const Listing fileListing = ParseListing(files);
  ASSERT_EQ(fileListing.files.size(), 3u);
  ASSERT_EQ(fileMatcher.MatchCount(), 3);
  // MatchCount and SubMatch count from 1, so match m pairs with files[m - 1].
  for (int m = 1; m <= fileMatcher.MatchCount(); ++m) {
    const std::string path = UnescapeUnicode(fileMatcher.SubMatch(m, 3));
    // The name is the path text after its last slash: /a/Bob's notes.txt gives Bob's notes.txt.
    // std::stoll keeps 5497558138880, which needs more than 32 bits.
    ExpectRow(fileListing.files[m - 1], path.substr(path.rfind('/') + 1), path,
              UnescapeUnicode(fileMatcher.SubMatch(m, 1)), false,
              std::stoll(fileMatcher.SubMatch(m, 2)));
  }
}

TEST(ListFolder, FetchesTheGivenPathOnceAndParsesTheAnswer) {
  ScriptedNetdisk api;
  api.listBody = Body({Folder("10", "a", R"(\/a)"), File("11", "1048576", "b.bin", R"(\/b.bin)")});
  // "//a" must reach ListDir unchanged rather than collapsed to "/a".
  const Listing listing = ListFolder(api, "//a");
  ASSERT_EQ(api.calls.size(), 1u);
  EXPECT_EQ(api.calls[0].name, "ListDir");
  EXPECT_EQ(api.calls[0].args[0], "//a");
  ASSERT_EQ(listing.folders.size(), 1u);
  ASSERT_EQ(listing.files.size(), 1u);
  EXPECT_EQ(listing.files[0].sizeBytes, 1048576);
}

TEST(ReadListingPage, CountsEveryEntryOfThePageAndFailsWhatIsNotAWholeListing) {
  struct Case {
    const char* what;
    std::string body;
    std::size_t entries, rows;
    std::optional<Failure::Kind> failure;
  };
  const std::string twoEntries =
      Body({File("1", "1", "a", R"(\/a)"), File("2", "1", "b", R"(\/b)")});
  // The same twelve-byte cut as in the broken-body test, ending inside the second entry.
  const std::string cutInSecond = twoEntries.substr(0, twoEntries.find(R"("fs_id":2)") + 12);
  // The first case has four list elements, one of them a bare string. All four count as entries,
  // but only the file and the folder become rows. The cut page still counts both entries it began
  // and fails as NotJson.
  const std::vector<Case> cases = {
      {"entries without a row still count",
       Body({File("1", "1", "a", R"(\/a)"), R"({"fs_id":2,"isdir":0,"path":"\/no-size"})",
             R"("not an entry")", Folder("3", "d", R"(\/d)")}),
       4, 2, std::nullopt},
      {"an empty page", Body({}), 0, 0, std::nullopt},
      {"cut inside the second entry: the whole entry, and a failure", cutInSecond, 2, 1,
       Failure::Kind::NotJson},
      {"the service's refusal", R"({"errno":-9,"list":[]})", 0, 0, Failure::Kind::ServiceErrno},
      {"no list", R"({"errno":0})", 0, 0, Failure::Kind::NotJson},
      {"a page, not JSON", "<html>502</html>", 0, 0, Failure::Kind::NotJson},
      {"nothing", "", 0, 0, Failure::Kind::NotJson},
  };
  // Each case starts from a fresh Listing, because ReadListingPage adds rows to it and sets its
  // failure, and returns the entry count.
  for (const auto& c : cases) {
    Listing listing;
    EXPECT_EQ(ReadListingPage(c.body, listing), c.entries) << c.what;
    EXPECT_EQ(listing.folders.size() + listing.files.size(), c.rows) << c.what;
    EXPECT_EQ(listing.failure.has_value(), c.failure.has_value()) << c.what;
    if (listing.failure && c.failure) {
      EXPECT_EQ(listing.failure->kind, *c.failure) << c.what;
    }
  }
}

TEST(ListFolder, AFullPageAsksForTheNextEvenWhenSomeEntriesGaveNoRow) {
  ScriptedNetdisk api;
  std::vector<std::string> entries;
  // Every hundredth entry lacks a size and a name. With the 1000 entries the expected 990 rows
  // imply, ten are dropped, yet the page is still full and must bring a request for page 2.
  for (int i = 1; i <= kListPageEntries; ++i) {
    const std::string n = std::to_string(i);
    entries.push_back(i % 100 == 0 ? R"({"fs_id":)" + n + R"(,"isdir":0,"path":"\/odd"})"
                                   : File(n, "1", "f" + n, R"(\/f)" + n));
  }
  api.listBody = Body(entries);  // page 1; the scripted service's later pages are empty
  const Listing listing = ListFolder(api, "/big");
  ASSERT_EQ(api.calls.size(), 2u);
  // Each ListDir call carries the path and a page number counted from 1, both as strings.
  EXPECT_EQ(api.calls[0].args, (std::vector<std::string>{"/big", "1"}));
  EXPECT_EQ(api.calls[1].args, (std::vector<std::string>{"/big", "2"}));
  EXPECT_EQ(listing.files.size(), 990u);
  // The empty second page ends the listing normally.
  EXPECT_FALSE(listing.incomplete);
}

TEST(ListFolder, AServiceThatIgnoresThePageEndsTheListingAsIncomplete) {
  std::vector<std::string> entries;
  for (int i = 1; i <= kListPageEntries; ++i) {
    const std::string n = std::to_string(i);
    entries.push_back(File(n, "1", "f" + n, R"(\/f)" + n));
  }
  const std::string page = Body(entries);
  // The same answer every time, and the same entries under a new request_id each time, as
  // the service's answers come.
  for (const bool sameBytes : {true, false}) {
    SCOPED_TRACE(sameBytes ? "same bytes" : "same entries");
    ScriptedNetdisk api;
    // Answers every page request. With sameBytes false, only request_id differs (9000 + n), so
    // comparing raw bytes alone would not stop the loop.
    api.listPage = [&](int n) {
      if (sameBytes) return page;
      std::string body = page;
      body.replace(body.find("8812"), 4, std::to_string(9000 + n));
      return body;
    };
    const Listing listing = ListFolder(api, "/big");
    // When page 2 repeats page 1's entries, the listing stops. It keeps page 1's 1000 rows, counts
    // one page read, and reports PagingIgnored.
    ASSERT_EQ(api.calls.size(), 2u);         // not one request more
    EXPECT_EQ(listing.files.size(), 1000u);  // the repeated page is not kept
    EXPECT_EQ(listing.pagesRead, 1);
    EXPECT_TRUE(listing.incomplete);
    ASSERT_TRUE(listing.failure.has_value());
    EXPECT_EQ(listing.failure->kind, Failure::Kind::PagingIgnored);
  }
}

TEST(BrowsingPaths, UpCutsAtTheLastSlashAndEnterAppendsWithoutCollapsing) {
  struct Case {
    const char* current;
    const char* parent;
  };
  // ParentPath cuts at the last slash: "//a" keeps "/", while "/a" and "/" give "". A path with no
  // slash also gives "".
  for (const Case& c : {Case{"/a/b", "/a"}, Case{"/a", ""}, Case{"/", ""}, Case{"", ""},
                        Case{"//a", "/"}, Case{"//a/b c", "//a"}, Case{"no-slash", ""}}) {
    EXPECT_EQ(ParentPath(c.current), c.parent) << c.current;
  }
  // ChildPath appends "/" and the name without merging slashes, so under "/" the child is "//a"
  // and under "" it is "/a".
  EXPECT_EQ(ChildPath("/", "a"), "//a");
  EXPECT_EQ(ChildPath("//a", "照片 2024"), "//a/照片 2024");
  EXPECT_EQ(ChildPath("", "a"), "/a");
}

}  // namespace
}  // namespace corvina::netdisk
