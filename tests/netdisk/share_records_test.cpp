// The share records on their own: reading a page tolerantly, the paging loop's ends over
// scripted pages, the cancel calls, the addresses and the matching of an unanswered share.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "netdisk/share_records.h"
#include "scripted_netdisk.h"

namespace corvina::netdisk {
namespace {

// Fixed clock instant passed wherever the code asks for now, so expiry and state checks give the
// same answer on every run; Entry also derives each record's creation time from it.
constexpr std::int64_t kNow = 1'750'000'000;

// A records answer whose list is `entries` (joined by commas) and, when given, "nextpage".
std::string Page(const std::vector<std::string>& entries, std::optional<int> nextPage = {}) {
  // Every page carries errno 0 and a request id; for example Page({A, B}, 0) yields
  // {"errno":0,"request_id":123,"list":[A,B],"nextpage":0}.
  std::string body = R"({"errno":0,"request_id":123,"list":[)";
  // A comma goes only before the second and later entries, so an empty vector gives an empty list
  // "[]".
  for (std::size_t k = 0; k < entries.size(); ++k) body += (k ? "," : "") + entries[k];
  body += "]";
  // Without nextPage the member is left out entirely, which is how the paging tests reach the
  // reader's judging of the end by the page's length.
  if (nextPage) body += R"(,"nextpage":)" + std::to_string(*nextPage);
  return body + "}";
}
// One valid record whose item id is shareId + 1000 and whose creation time is kNow - shareId, so a
// larger id is an older record: Entry(5) has fsIds [1005] and ctime kNow - 5. The link's slashes
// come escaped as "\/".
std::string Entry(std::uint64_t shareId) {
  return R"({"shareId":)" + std::to_string(shareId) + R"(,"fsIds":[)" +
         std::to_string(shareId + 1000) + R"(],"shortlink":"https:\/\/h\/s\/1x","ctime":)" +
         std::to_string(kNow - static_cast<std::int64_t>(shareId)) + R"(,"status":0})";
}
// Records first … first + count - 1, newest first as the service lists them.
std::string PageOf(std::uint64_t first, int count, std::optional<int> nextPage = {}) {
  std::vector<std::string> entries;
  // Ids rise along the page, so creation times fall and the page runs newest first; PageOf(61, 40)
  // holds ids 61 to 100.
  for (int k = 0; k < count; ++k) entries.push_back(Entry(first + k));
  return Page(entries, nextPage);
}

// --- Reading one page ----------------------------------------------------------------------

TEST(ShareRecordsPage, ReadsEveryFieldOfAnEntry) {
  ShareRecords into;
  // The clock passed here is about ten years before kNow (1434640000), so the expiry 1700604800
  // still lies ahead and the state reads Valid rather than Expired.
  const RecordsPage page = ReadShareRecordsPage(
      Page(
          {R"({"shareId":4839201837465,"fsIds":[425706217394236,17],"shortlink":"https:\/\/pan.example\/s\/1AbC-_9",
               "typicalPath":"\/\u6211\u7684\u8d44\u6e90\/a b.txt","passwd":"k0o9","ctime":1700000000,
               "expiredType":7,"expiredTime":1700604800,"status":0})"},
          0),
      kNow - 10 * 86400 * 365, into);
  ASSERT_FALSE(page.failure);
  EXPECT_EQ(page.entries, 1u);
  // A nextpage of 0 reads as a definite false, not as an unknown.
  EXPECT_EQ(page.nextPage, std::optional<bool>(false));
  ASSERT_EQ(into.records.size(), 1u);
  const ShareRecord& r = into.records[0];
  EXPECT_EQ(r.shareId, 4839201837465u);
  EXPECT_EQ(r.fsIds, (std::vector<std::uint64_t>{425706217394236u, 17u}));
  EXPECT_EQ(r.link, "https://pan.example/s/1AbC-_9");
  EXPECT_EQ(r.path, "/我的资源/a b.txt");
  EXPECT_EQ(r.code, "k0o9");
  EXPECT_EQ(r.created, 1700000000);
  EXPECT_EQ(r.expiredType, 7);
  EXPECT_EQ(r.expires, 1700604800);
  EXPECT_EQ(r.state, ShareState::Valid);
  EXPECT_EQ(into.badEntries, 0u);
}

TEST(ShareRecordsPage, ReadsTolerantlyAndFailsOnWhatIsNoRecordsPage) {
  const std::string good = Entry(1);
  // Each row gives the body, the failure kind expected (empty for none) with its number, and three
  // counts: entries the page listed, records kept and entries counted as bad, which on a good page
  // add up to the entries, as 11 = 2 + 9 in the row of entries without a usable share id.
  struct Case {
    const char* what;
    std::string body;
    std::optional<Failure::Kind> failure;
    long number;
    // Every failing row expects zero of each count, so a body that is not a whole, well-formed
    // records answer adds nothing to the records passed in. An absent errno or errno "0" in text
    // is accepted, any other errno fails even beside a list, and a valid page padded with
    // kMaxRecordsPageBytes blanks is TooLarge although blanks around a page are otherwise
    // accepted.
    std::size_t entries, records, bad;
  } cases[] = {
      {"an empty list", Page({}), {}, 0, 0, 0, 0},
      {"only the share id", Page({R"({"shareId":5})"}), {}, 0, 1, 1, 0},
      {"numbers as text",
       Page({R"({"shareId":"5","fsIds":["6"," 7",8],"ctime":"1700000000"})"}),
       {},
       0,
       1,
       1,
       0},
      {"unknown members, nested, with brackets in strings",
       Page({R"({"x":{"y":["]}",{"z":"{"}]},"shareId":5,"tags":[],"n":null,"b":true})"}),
       {},
       0,
       1,
       1,
       0},
      {"entries that do not name their share",
       Page({good, R"({"fsIds":[1]})", R"({"shareId":0})", R"({"shareId":-3})",
             R"({"shareId":"x"})", R"({"shareId":1.5})", "42", R"("text")", "null", "[]",
             Entry(2)}),
       {},
       0,
       11,
       2,
       9},
      {"no errno, a list", R"({"list":[)" + good + "]}", {}, 0, 1, 1, 0},
      {"errno 0 as text", R"({"errno":"0","list":[)" + good + "]}", {}, 0, 1, 1, 0},
      {"errno 0, no list", R"({"errno":0,"request_id":1})", {}, 0, 0, 0, 0},
      {"blank around", "\r\n " + Page({good}) + " \n", {}, 0, 1, 1, 0},
      {"errno -6", R"({"errno":-6,"request_id":1})", Failure::Kind::ServiceErrno, -6, 0, 0, 0},
      {"errno 132 as text with a list", R"({"errno":"132","list":[)" + good + "]}",
       Failure::Kind::ServiceErrno, 132, 0, 0, 0},
      {"a 502 page", "<html><body>502 Bad Gateway</body></html>", Failure::Kind::NotJson, 0, 0, 0,
       0},
      {"nothing", "", Failure::Kind::NotJson, 0, 0, 0, 0},
      {"an array", "[" + good + "]", Failure::Kind::NotJson, 0, 0, 0, 0},
      {"other JSON", R"({"request_id":1})", Failure::Kind::NotJson, 0, 0, 0, 0},
      {"cut in the list", Page({good, Entry(2)}).substr(0, 150), Failure::Kind::NotJson, 0, 0, 0,
       0},
      {"cut after the list", Page({good}).substr(0, Page({good}).size() - 1),
       Failure::Kind::NotJson, 0, 0, 0, 0},
      {"something after the object", Page({good}) + "x", Failure::Kind::NotJson, 0, 0, 0, 0},
      {"errno not a number", R"({"errno":"abc","list":[]})", Failure::Kind::NotJson, 0, 0, 0, 0},
      {"list not an array", R"({"errno":0,"list":{"shareId":1}})", Failure::Kind::NotJson, 0, 0, 0,
       0},
      {"list without commas", R"({"errno":0,"list":[)" + good + " " + Entry(2) + "]}",
       Failure::Kind::NotJson, 0, 0, 0, 0},
      {"longer than a page can be", Page({good}) + std::string(kMaxRecordsPageBytes, ' '),
       Failure::Kind::TooLarge, 0, 0, 0, 0},
  };
  // Each row reads into a fresh ShareRecords so counts from one row never leak into the next.
  for (const Case& c : cases) {
    ShareRecords into;
    const RecordsPage page = ReadShareRecordsPage(c.body, kNow, into);
    // Whether a failure came back is compared for every row, its kind and number only when both
    // sides have one, so a missing failure is reported once instead of dereferenced.
    EXPECT_EQ(page.failure.has_value(), c.failure.has_value()) << c.what;
    if (page.failure && c.failure) {
      EXPECT_EQ(page.failure->kind, *c.failure) << c.what;
      EXPECT_EQ(page.failure->number, c.number) << c.what;
    }
    EXPECT_EQ(page.entries, c.entries) << c.what;
    EXPECT_EQ(into.records.size(), c.records) << c.what;
    EXPECT_EQ(into.badEntries, c.bad) << c.what;
  }
}

TEST(ShareRecordsPage, TextNumbersMissingFieldsAndTheServiceMessageReadRight) {
  ShareRecords into;
  // Both entries are read leniently: ids and times in strings count as numbers, a non-numeric
  // fsIds element is skipped while its neighbours stay, a bare number for fsIds is one id, and a
  // numeric passwd is kept as its decimal text.
  ASSERT_FALSE(ReadShareRecordsPage(
                   Page({R"({"shareId":"5","fsIds":["6","x",7],"ctime":"1700000000","status":"1",
                             "expiredTime":"1700086400","passwd":1234})",
                         R"({"shareId":8,"fsIds":9,"ctime":"soon","typicalPath":null})"}),
                   kNow, into)
                   .failure);
  ASSERT_EQ(into.records.size(), 2u);
  EXPECT_EQ(into.records[0].shareId, 5u);
  EXPECT_EQ(into.records[0].fsIds, (std::vector<std::uint64_t>{6, 7}));
  EXPECT_EQ(into.records[0].created, 1700000000);
  EXPECT_EQ(into.records[0].expires, 1700086400);
  EXPECT_EQ(into.records[0].code, "1234");
  // The status arrives as the text "1" and still maps like the number 1.
  EXPECT_EQ(into.records[0].state, ShareState::Cancelled);
  // A single id alone, a time that is no number, a null path: taken, empty, empty.
  EXPECT_EQ(into.records[1].fsIds, (std::vector<std::uint64_t>{9}));
  EXPECT_EQ(into.records[1].created, 0);
  EXPECT_EQ(into.records[1].path, "");
  EXPECT_EQ(into.records[1].link, "");
  EXPECT_EQ(into.records[1].state, ShareState::Valid);

  ShareRecords none;
  // An errno answer carries the decoded show_msg text as the failure's message.
  const RecordsPage refused = ReadShareRecordsPage(
      R"({"errno":132,"show_msg":"\u9700\u8981\u9a8c\u8bc1","request_id":1})", kNow, none);
  ASSERT_TRUE(refused.failure);
  EXPECT_EQ(refused.failure->message, "需要验证");
}

TEST(ShareRecordsPage, StateComesFromTheStatusAndTheExpiryTime) {
  // The rows pin the order of the rules: status 1 is Cancelled whatever the expiry, status 2 is
  // Expired even with a future expiry, any other status, also as text, is Unavailable, and status
  // 0 or no status becomes Expired once a nonzero expiredTime is at or before now; expiredTime 0
  // never expires.
  struct Case {
    const char* what;
    std::string members;
    ShareState state;
  } cases[] = {
      {"valid, permanent", R"("status":0,"expiredTime":0)", ShareState::Valid},
      {"valid, expires later", R"("status":0,"expiredTime":)" + std::to_string(kNow + 1),
       ShareState::Valid},
      {"valid by status, expiry passed", R"("status":0,"expiredTime":)" + std::to_string(kNow),
       ShareState::Expired},
      {"no status, expiry passed", R"("expiredTime":)" + std::to_string(kNow - 1),
       ShareState::Expired},
      {"expired", R"("status":2,"expiredTime":)" + std::to_string(kNow + 99), ShareState::Expired},
      {"cancelled", R"("status":1,"expiredTime":0)", ShareState::Cancelled},
      {"cancelled, expiry passed", R"("status":1,"expiredTime":5)", ShareState::Cancelled},
      {"another status", R"("status":9)", ShareState::Unavailable},
      {"another status as text", R"("status":"-1")", ShareState::Unavailable},
  };
  // At the boundary, expiredTime kNow + 1 stays Valid while kNow itself already counts as passed.
  for (const Case& c : cases) {
    ShareRecords into;
    // Each row's members are spliced after a fixed shareId 1; the page result is not checked, only
    // the one record's state.
    ReadShareRecordsPage(Page({R"({"shareId":1,)" + c.members + "}"}), kNow, into);
    ASSERT_EQ(into.records.size(), 1u) << c.what;
    EXPECT_EQ(into.records[0].state, c.state) << c.what;
  }
}

TEST(ShareRecordsValidity, PermanentWholeDaysOrAMoment) {
  // Expected kind, whole-day count and until moment, with 0 where a kind does not use the field.
  struct Case {
    std::int64_t created, expires;
    RecordValidity::Kind kind;
    int days;
    std::int64_t until;
  } cases[] = {
      {kNow, 0, RecordValidity::Kind::Permanent, 0, 0},
      {kNow, kNow + 7 * 86400, RecordValidity::Kind::Days, 7, 0},
      {kNow, kNow + 86400, RecordValidity::Kind::Days, 1, 0},
      {kNow, kNow + 86400 + 1, RecordValidity::Kind::Until, 0, kNow + 86400 + 1},
      {0, kNow + 86400, RecordValidity::Kind::Until, 0, kNow + 86400},  // no creation time
      {kNow, kNow - 86400, RecordValidity::Kind::Until, 0, kNow - 86400},
  };
  for (const Case& c : cases) {
    ShareRecord record;
    record.created = c.created;
    record.expires = c.expires;
    // A zero expiry is Permanent; an expiry a whole number of days after a nonzero creation time
    // is Days, so 7 * 86400 seconds gives 7; one second more, a creation time of 0 or an expiry
    // before creation falls back to Until with the raw expiry.
    const RecordValidity v = RecordValidityOf(record);
    EXPECT_EQ(v.kind, c.kind) << c.created << " " << c.expires;
    EXPECT_EQ(v.days, c.days) << c.expires;
    EXPECT_EQ(v.until, c.until) << c.expires;
  }
}

// --- Reading every page --------------------------------------------------------------------

// Pages answered from a script; a page past its end is a transport failure.
struct ScriptedPages {
  // The scripted answers, page 1 first, and every page number asked for in order, which the tests
  // compare to see that no page was skipped or asked twice.
  std::vector<Reply> replies;
  std::vector<int> asked;
  // Called by the reader once per page request.
  Reply operator()(int page) {
    asked.push_back(page);
    // Pages count from 1; page 0, negatives and any page beyond the script answer with a Connect
    // failure, so a reader that asks too far ends Failed.
    if (page < 1 || page > static_cast<int>(replies.size())) {
      return Reply::Failed({Failure::Kind::Connect, 0, false, {}});
    }
    // Page 1 maps to replies[0].
    return replies[static_cast<std::size_t>(page - 1)];
  }
};

// Share ids in the order the reader kept them, for comparison with a Range.
std::vector<std::uint64_t> Ids(const ShareRecords& records) {
  std::vector<std::uint64_t> ids;
  for (const auto& r : records.records) ids.push_back(r.shareId);
  return ids;
}
// Both ends inclusive: Range(1, 100) holds 100 ids, Range(201, 250) holds 50.
std::vector<std::uint64_t> Range(std::uint64_t first, std::uint64_t last) {
  std::vector<std::uint64_t> ids;
  for (std::uint64_t id = first; id <= last; ++id) ids.push_back(id);
  return ids;
}

TEST(ShareRecordsReading, EndsWhereTheServiceSaysOrAtAShortPage) {
  // A status-502 reply, used for a page that fails in transport.
  const Reply notFound = Reply::Failed({Failure::Kind::HttpStatus, 502, true, {}});
  // Each row scripts the replies in page order and expects how reading ended, how many pages were
  // kept, the ids in order and the pages asked.
  struct Case {
    const char* what;
    std::vector<Reply> pages;
    RecordsEnd end;
    int pagesRead;
    std::vector<std::uint64_t> ids;
    std::vector<int> asked;
  } cases[] = {
      {"nothing shared", {Reply::Answer(PageOf(1, 0, 0))}, RecordsEnd::Complete, 1, {}, {1}},
      {"a full page that is the last",
       {Reply::Answer(PageOf(1, 100, 0))},
       RecordsEnd::Complete,
       1,
       Range(1, 100),
       {1}},
      {"a short page that says more follow",
       {Reply::Answer(PageOf(1, 60, 1)), Reply::Answer(PageOf(61, 40, 0))},
       RecordsEnd::Complete,
       2,
       Range(1, 100),
       {1, 2}},
      {"an empty page that says more follow",
       {Reply::Answer(PageOf(1, 100, 1)), Reply::Answer(PageOf(1, 0, 1))},
       RecordsEnd::Complete,
       2,
       Range(1, 100),
       {1, 2}},
      {"no nextpage: a full page asks for the next",
       {Reply::Answer(PageOf(1, 100)), Reply::Answer(PageOf(101, 0))},
       RecordsEnd::Complete,
       2,
       Range(1, 100),
       {1, 2}},
      {"no nextpage: a short page is the last",
       {Reply::Answer(PageOf(1, 99))},
       RecordsEnd::Complete,
       1,
       Range(1, 99),
       {1}},
      {"a link made while reading shifts the last one onto the next page",
       {Reply::Answer(PageOf(1, 100, 1)), Reply::Answer(PageOf(100, 100, 1)),
        Reply::Answer(PageOf(200, 2, 0))},
       RecordsEnd::Complete,
       3,
       Range(1, 201),
       {1, 2, 3}},
      {"the service ignores the page",
       {Reply::Answer(PageOf(1, 100, 1)), Reply::Answer(PageOf(1, 100, 1))},
       RecordsEnd::PageRepeated,
       1,
       Range(1, 100),
       {1, 2}},
      {"a failed page keeps the pages before",
       {Reply::Answer(PageOf(1, 100, 1)), notFound},
       RecordsEnd::Failed,
       1,
       Range(1, 100),
       {1, 2}},
      {"an errno on a page keeps the pages before",
       {Reply::Answer(PageOf(1, 100, 1)), Reply::Answer(R"({"errno":132})")},
       RecordsEnd::Failed,
       1,
       Range(1, 100),
       {1, 2}},
      {"a page that is no answer keeps none of it",
       {Reply::Answer(PageOf(1, 100, 1)), Reply::Answer(PageOf(101, 100, 1).substr(0, 3000))},
       RecordsEnd::Failed,
       1,
       Range(1, 100),
       {1, 2}},
      {"given up during a page",
       {Reply::Answer(PageOf(1, 100, 1)), Reply::Failed({Failure::Kind::Cancelled, 0, false, {}})},
       RecordsEnd::Cancelled,
       1,
       Range(1, 100),
       {1, 2}},
  };
  // The rows fix the end rules: a nextpage of 0 ends even after a full page of 100, a nextpage of
  // 1 asks again even after a short page, an empty page ends, and without nextpage only a full
  // page of 100 leads to another request. A page repeating the previous one ends PageRepeated
  // keeping only the first, and an id already kept is kept once, as in the shift row where page 2
  // starts again at id 100 yet the ids run 1 to 201 once each.
  for (const Case& c : cases) {
    // The script goes through std::ref so the reader calls this very object and its asked list can
    // be checked afterwards; a copy would record the requests elsewhere.
    ScriptedPages script{c.pages, {}};
    const ShareRecords read = ReadAllShareRecords(std::ref(script), kNow);
    EXPECT_EQ(read.end, c.end) << c.what;
    // Only Complete counts as complete and only Failed carries a failure: a cancelled, limited or
    // repeated read has none.
    EXPECT_EQ(read.complete(), c.end == RecordsEnd::Complete) << c.what;
    EXPECT_EQ(read.failure.has_value(), c.end == RecordsEnd::Failed) << c.what;
    // Pages kept, not asked: a failed, cancelled or repeated second page leaves pagesRead at 1
    // though two were asked.
    EXPECT_EQ(read.pagesRead, c.pagesRead) << c.what;
    EXPECT_EQ(Ids(read), c.ids) << c.what;
    EXPECT_EQ(script.asked, c.asked) << c.what;
  }
}

TEST(ShareRecordsReading, TheFailureOfAPageTravelsUp) {
  // The second page fails in transport with status 502; the first page's records stay, and the
  // failure's kind and number reach the ShareRecords.
  ScriptedPages script{{Reply::Answer(PageOf(1, 100, 1)),
                        Reply::Failed({Failure::Kind::HttpStatus, 502, true, {}}, "<html>")},
                       {}};
  const ShareRecords read = ReadAllShareRecords(std::ref(script), kNow);
  ASSERT_TRUE(read.failure);
  EXPECT_EQ(read.failure->kind, Failure::Kind::HttpStatus);
  EXPECT_EQ(read.failure->number, 502);

  // An errno on the very first page ends with no page read and the service's number kept.
  ScriptedPages refused{{Reply::Answer(R"({"errno":-6})")}, {}};
  const ShareRecords signedOut = ReadAllShareRecords(std::ref(refused), kNow);
  ASSERT_TRUE(signedOut.failure);
  EXPECT_EQ(signedOut.failure->kind, Failure::Kind::ServiceErrno);
  EXPECT_EQ(signedOut.failure->number, -6);
  EXPECT_EQ(signedOut.pagesRead, 0);
}

TEST(ShareRecordsReading, CountsBadEntriesOfThePagesKeptOnly) {
  // Page 1 holds one bad entry and page 2 one; page 3 is cut to 40 characters, fails as a whole
  // and its bad entry is not added, so the total is 2 and ids 1 to 3 remain.
  ScriptedPages script{{Reply::Answer(Page({Entry(1), R"({"shareId":"?"})", Entry(2)}, 1)),
                        Reply::Answer(Page({Entry(3), "7"}, 1)),
                        Reply::Answer(Page({Entry(4), "8"}, 1).substr(0, 40))},
                       {}};
  const ShareRecords read = ReadAllShareRecords(std::ref(script), kNow);
  EXPECT_EQ(read.end, RecordsEnd::Failed);
  EXPECT_EQ(Ids(read), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(read.badEntries, 2u);
}

TEST(ShareRecordsReading, StopsAtThePageLimitAndWhenCancelledAndReportsEachPage) {
  std::vector<Reply> endless;
  // Ten pages of 100 that each claim more follow, so only the limit or a stop can end the read.
  for (int page = 0; page < 10; ++page)
    endless.push_back(Reply::Answer(PageOf(page * 100 + 1, 100, 1)));

  ScriptedPages limited{endless, {}};
  std::vector<std::pair<int, std::size_t>> progress;
  // The arguments after the clock are the stop check (none here), a progress callback and a page
  // limit of 3; the callback hears the running page and record totals after each page, and page 4
  // is never asked.
  const ShareRecords read = ReadAllShareRecords(
      std::ref(limited), kNow, {},
      [&progress](int pages, std::size_t records) { progress.emplace_back(pages, records); }, 3);
  EXPECT_EQ(read.end, RecordsEnd::PageLimit);
  EXPECT_EQ(read.pagesRead, 3);
  EXPECT_EQ(read.records.size(), 300u);
  EXPECT_EQ(limited.asked, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(progress, (std::vector<std::pair<int, std::size_t>>{{1, 100}, {2, 200}, {3, 300}}));

  ScriptedPages cancelled{endless, {}};
  int asks = 0;
  // The stop check answers true on its third call; by then pages 1 and 2 are read, page 3 is never
  // asked, and the stop leaves no failure.
  const ShareRecords stopped =
      ReadAllShareRecords(std::ref(cancelled), kNow, [&asks] { return ++asks > 2; });
  EXPECT_EQ(stopped.end, RecordsEnd::Cancelled);
  EXPECT_FALSE(stopped.failure);
  EXPECT_EQ(stopped.records.size(), 200u);
  EXPECT_EQ(cancelled.asked, (std::vector<int>{1, 2}));
}

// --- Cancel calls and addresses ------------------------------------------------------------

TEST(ShareRecordsCancel, SplitsIntoCallsOfAHundredIdsEachOnce) {
  // No ids, or only zeros, give no call at all: a zero id is dropped.
  EXPECT_TRUE(CancelCalls({}).empty());
  EXPECT_TRUE(CancelCalls({0, 0}).empty());

  // Duplicates and zeros go while the first-seen order stays; the body is a form field whose
  // brackets are percent-encoded as %5B and %5D and whose commas are not.
  const auto one = CancelCalls({4839201837465, 7, 4839201837465, 0, 9});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].shareIds, (std::vector<std::uint64_t>{4839201837465, 7, 9}));
  EXPECT_EQ(one[0].body, "shareid_list=%5B4839201837465,7,9%5D");

  // 250 distinct ids plus one repeat split into batches of 100, 100 and 50, the repeat of 17 not
  // counted again.
  std::vector<std::uint64_t> ids = Range(1, 250);
  ids.push_back(17);  // again
  const auto calls = CancelCalls(ids);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].shareIds, Range(1, 100));
  EXPECT_EQ(calls[1].shareIds, Range(101, 200));
  EXPECT_EQ(calls[2].shareIds, Range(201, 250));
  // 13 characters of "shareid_list=", 3 of "%5B" and 4 each for "201," and "202," make the 24
  // checked.
  EXPECT_EQ(calls[2].body.substr(0, 24), "shareid_list=%5B201,202,");
  // The last 11 characters are ",249,250" and the closing "%5D".
  EXPECT_EQ(calls[2].body.substr(calls[2].body.size() - 11), ",249,250%5D");

  // The split boundary: 100 ids fit one call, 101 need two.
  EXPECT_EQ(CancelCalls(Range(1, 100)).size(), 1u);
  EXPECT_EQ(CancelCalls(Range(1, 101)).size(), 2u);
}

// The calls go out one after the other; the caller is told of each before the next and may
// end them there (a failure that ends any run, a stop): the rest are left unsent.
TEST(ShareRecordsCancel, CallsGoOutInTurnUntilTheCallerSaysNoMore) {
  const std::vector<std::uint64_t> ids = Range(1, 250);
  // answer is the scripted reply to each cancel call, cancelled whether the stop flag is set
  // before the first call, and sent how many of the three calls are expected to go out.
  struct Case {
    const char* what;
    std::function<Reply(const std::vector<std::uint64_t>&)> answer;
    bool cancelled;
    std::size_t sent;
  };
  const Case cases[] = {
      {"all answered", [](const auto&) { return Reply::Answer(R"({"errno":0})"); }, false, 3},
      {"a security check on the first",
       [](const auto&) { return Reply::Answer(R"({"errno":132})"); }, false, 1},
      {"cancelled before the first", [](const auto&) { return Reply::Answer(R"({"errno":0})"); },
       true, 0},
  };
  for (const Case& c : cases) {
    corvina::testing::ScriptedNetdisk api;
    api.cancelAnswer = c.answer;
    // The flag is set from the start in the row that expects nothing sent.
    const std::atomic<bool> cancel{c.cancelled};
    std::vector<std::size_t> toldOf;
    const std::vector<CancelOutcome> outcomes =
        CancelShareIds(api, ids, &cancel, [&](const CancelOutcome& previous) {
          toldOf.push_back(previous.shareIds.size());
          return !(previous.failure && previous.failure->kind == Failure::Kind::ServiceErrno &&
                   previous.failure->number == 132);
        });
    // Three outcomes come back in every row, one per batch of the 250 ids; an unsent batch has
    // sent false and a Cancelled failure.
    ASSERT_EQ(outcomes.size(), 3u) << c.what;
    std::size_t calls = 0;
    // Only calls named CancelShares are counted among the scripted API's calls.
    for (const auto& call : api.Calls()) calls += call.name == "CancelShares";
    EXPECT_EQ(calls, c.sent) << c.what;
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(outcomes[k].sent, k < c.sent) << c.what << k;
      if (k >= c.sent) {
        ASSERT_TRUE(outcomes[k].failure) << c.what << k;
        EXPECT_EQ(outcomes[k].failure->kind, Failure::Kind::Cancelled) << c.what << k;
      }
    }
    // An unsent batch still names its ids.
    EXPECT_EQ(outcomes[2].shareIds, Range(201, 250)) << c.what;
    if (c.sent == 3) {
      // With all three sent the callback hears of only two: after the last call there is no next
      // call to allow.
      EXPECT_EQ(toldOf, (std::vector<std::size_t>{100, 100})) << c.what;
    }
    if (c.sent == 1) {
      EXPECT_EQ(outcomes[0].failure->number, 132) << c.what;
      EXPECT_EQ(toldOf, std::vector<std::size_t>{100}) << c.what;  // then no more
    }
  }
}

TEST(ShareRecordsCancel, AddressesCarryTheTokenAndThePageAsTheServiceWantsThem) {
  // The host goes in as given, port included; token and page land in the query beside num=100, the
  // page size the paging tests assume, ordered by creation time descending.
  EXPECT_EQ(ShareRecordsUrl("pan.example", "0123abcd", 1),
            "https://pan.example/share/record?channel=chunlei&clienttype=0&web=1&app_id=250528"
            "&bdstoken=0123abcd&num=100&page=1&order=ctime&desc=1");
  EXPECT_EQ(ShareRecordsUrl("127.0.0.1:8443", "t", 200),
            "https://127.0.0.1:8443/share/record?channel=chunlei&clienttype=0&web=1&app_id=250528"
            "&bdstoken=t&num=100&page=200&order=ctime&desc=1");
  // The cancel address carries only the fixed members and the token; the ids are in the body
  // CancelCalls builds.
  EXPECT_EQ(CancelSharesUrl("pan.example", "0123abcd"),
            "https://pan.example/share/cancel?channel=chunlei&clienttype=0&web=1&app_id=250528"
            "&bdstoken=0123abcd");
}

// --- Matching an unanswered share ----------------------------------------------------------

TEST(ShareRecordsMatch, FindsTheLinkAShareCallMadeByItemOrPathSinceAMinuteBefore) {
  constexpr std::int64_t attempt = kNow;
  // Builds a record with only the fields matching reads; the rest keep their defaults.
  auto record = [](std::uint64_t shareId, std::vector<std::uint64_t> fsIds, std::string path,
                   std::int64_t created) {
    ShareRecord r;
    r.shareId = shareId;
    r.fsIds = std::move(fsIds);
    r.path = std::move(path);
    r.created = created;
    return r;
  };
  // Newest first, as read.
  const std::vector<ShareRecord> records = {
      record(1, {500}, "/a/new.txt", attempt + 30),
      record(2, {600, 700}, "/b/first of two.txt", attempt + 20),
      record(3, {800}, "/c/x.txt", attempt + 10),
      record(4, {800}, "/c/x.txt", attempt + 10),
      record(5, {800}, "/c/x.txt", attempt + 5),
      record(6, {900}, "/d/old.txt", attempt - 61),
      record(7, {901}, "/d/edge.txt", attempt - 60),
      record(8, {}, "", attempt + 40),
      record(9, {1000}, "/e/moved.txt", attempt + 1),
  };
  struct Case {
    const char* what;
    // The item id as text and the path the unanswered share call used.
    std::string fid, path;
    // How many records match.
    std::size_t count;
    std::uint64_t newest;  // 0: none
  } cases[] = {
      {"by fid", "500", "/elsewhere", 1, 1},
      {"by the second item of a share", "700", "", 1, 2},
      {"by path, the item's id unknown", "", "/b/first of two.txt", 1, 2},
      {"by path when the fid is another", "123", "/a/new.txt", 1, 1},
      {"by fid and path in one record counts once", "500", "/a/new.txt", 1, 1},
      {"a moved item by its fid", "1000", "/e/old place.txt", 1, 9},
      {"several: the newest, the first listed of a second", "800", "/c/x.txt", 3, 3},
      {"made before the attempt's minute", "900", "/d/old.txt", 0, 0},
      {"made exactly a minute before", "901", "", 1, 7},
      {"nothing made", "42", "/nowhere.txt", 0, 0},
      {"an empty path matches no record without one", "", "", 0, 0},
      {"a fid that is not a plain number", "+500", "", 0, 0},
  };
  // The rows fix the rule: a record matches when one of its fsIds equals the fid or its path
  // equals the path, and it was made no earlier than attempt - 60; at 61 seconds before it no
  // longer counts. A record matching both ways counts once, newest is the first match in list
  // order, so record 3 wins over 4 with the same time, and an empty path or a fid like "+500"
  // matches nothing.
  for (const Case& c : cases) {
    const ShareMatch match = MatchShareRecord(c.fid, c.path, attempt, records);
    EXPECT_EQ(match.count, c.count) << c.what;
    // newest is empty when nothing matched; 0 stands for that in the expectations.
    EXPECT_EQ(match.newest ? match.newest->shareId : 0, c.newest) << c.what;
  }
}

}  // namespace
}  // namespace corvina::netdisk
