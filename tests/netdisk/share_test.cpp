/*
 * Checks the sharing of one item through a scripted service: ShareOne's outcome for success, rate
 * limiting, service errors and transport failures, and its checks of the returned link, the share
 * id and the item id before any request. A success is then turned into a row's cells by the queue
 * with a fixed local moment and account. The remaining tests pin the form required of a token and
 * a task id, how RandomCode spreads its draws and differs across threads, and the host and CA file
 * read from the environment.
 */
#include <gtest/gtest.h>

#include <ctime>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "netdisk/netdisk.h"
#include "queue/share_cells.h"
#include "scripted_netdisk.h"
#include "text/date_time.h"

namespace corvina::netdisk {
namespace {

using corvina::testing::ScriptedNetdisk;

// 2026-12-13 13:30:07 local time, the moment the tests' shares succeed.
queue::WallTime ShareMoment() {
  // Fields for mktime: tm_year counts from 1900 and tm_mon from 0.
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 13;
  local.tm_hour = 13;
  local.tm_min = 30;
  local.tm_sec = 7;
  // -1 lets mktime decide whether daylight saving applies, so the time cell reads back the same
  // local fields in any zone.
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// A successful share answer: errno 0, a link of the test host with escaped slashes, and shareid
// 42.
const char* kCreated = R"({"errno":0,"link":"https:\/\/pan.example\/s\/1AbC-x","shareid":42})";

TEST(ShareOne, SuccessFillsTheSixCellsForEachValidity) {
  // Each validity with the period text the scripted API records and the text CellsForSuccess
  // writes in the validity cell.
  struct Case {
    Validity validity;
    const char* period;  // on the wire
    const char* cell;    // 链接有效期
  };
  for (const Case& c :
       {Case{Validity::Permanent, "0", "永久"}, Case{Validity::SevenDays, "7", "7天"},
        Case{Validity::OneDay, "1", "1天"}, Case{Validity::ThirtyDays, "30", "30天"}}) {
    ScriptedNetdisk api;
    api.shareAnswers = {kCreated};
    // The arguments are the item id, the code and the validity.
    const ShareResult r = ShareOne(api, "123", "k0o9", c.validity);
    EXPECT_EQ(r.outcome, ShareOutcome::Success) << c.period;
    EXPECT_FALSE(r.failure.has_value());
    EXPECT_EQ(r.shareId, 42u);
    // The queue turns the result into the row's cells with its own clock and account.
    const queue::SuccessCells cells =
        queue::CellsForSuccess(r.link, "k0o9", c.validity, "用户 甲", ShareMoment());
    EXPECT_EQ(cells.status, "成功");
    EXPECT_EQ(cells.link, "https://pan.example/s/1AbC-x");
    EXPECT_EQ(cells.code, "k0o9");
    EXPECT_EQ(cells.time, "2026年12月13日13时30分07秒");
    EXPECT_EQ(cells.account, "用户 甲");
    EXPECT_EQ(cells.validity, c.cell);
    ASSERT_EQ(api.calls.size(), 1u);
    // The period reaches the service as text, "0" for Permanent.
    EXPECT_EQ(api.calls[0].args, (std::vector<std::string>{"123", "k0o9", c.period}));
  }
}

TEST(ShareOne, OnlyErrno110IsTheRateLimitEverythingElseFailsWithItsReason) {
  using Kind = Failure::Kind;
  struct Case {
    const char* body;
    ShareOutcome outcome;
    Kind kind;
    long number;
    const char* message;
  };
  // Only errno 110 gives RateLimited; every other answer Fails with the link left empty, a
  // show_msg becomes the message, and a body without errno is NotJson even when it holds a link.
  for (const Case& c : {
           Case{R"({"errno":110,"request_id":1})", ShareOutcome::RateLimited, Kind::ServiceErrno,
                110, ""},
           Case{R"({"errno":-6})", ShareOutcome::Failed, Kind::ServiceErrno, -6, ""},
           Case{R"({"errno":2})", ShareOutcome::Failed, Kind::ServiceErrno, 2, ""},
           Case{R"({"errno":115,"show_msg":"该文件禁止分享"})", ShareOutcome::Failed,
                Kind::ServiceErrno, 115, "该文件禁止分享"},
           Case{"<html><head><title>502 Bad Gateway</title></head></html>", ShareOutcome::Failed,
                Kind::NotJson, 0, ""},
           Case{"", ShareOutcome::Failed, Kind::NotJson, 0, ""},
           Case{R"({"link":"https:\/\/pan.baidu.com\/s\/1x"})", ShareOutcome::Failed, Kind::NotJson,
                0, ""},
       }) {
    ScriptedNetdisk api;
    api.shareAnswers = {c.body};
    const ShareResult r = ShareOne(api, "123", "4821", Validity::Permanent);
    EXPECT_EQ(r.outcome, c.outcome) << c.body;
    EXPECT_EQ(r.link, "") << c.body;
    ASSERT_TRUE(r.failure.has_value()) << c.body;
    EXPECT_EQ(r.failure->kind, c.kind) << c.body;
    EXPECT_EQ(r.failure->number, c.number) << c.body;
    EXPECT_EQ(r.failure->message, c.message) << c.body;
  }
}

// Only a share link of the service's own host is taken: what the service said it made is
// otherwise a failure, and no text of it reaches the caller.
TEST(ShareOne, ALinkThatIsNotAShareLinkOfTheHostIsAFailureAndNothingOfItIsKept) {
  struct Case {
    const char* what;
    std::string link;  // as the answer's JSON string holds it
    bool taken;
  };
  // Taken are https links to the host, compared without regard to case, with path /s/ and a
  // non-empty code; another scheme, host, port or path, a user part, a query, control characters,
  // blanks or letters outside ASCII are refused.
  const Case cases[] = {
      {"the host's link", R"(https:\/\/pan.example\/s\/1aB-_9z)", true},
      {"the host in capitals", R"(https:\/\/PAN.Example\/s\/1aB)", true},
      {"plain http", R"(http:\/\/pan.example\/s\/1aB)", false},
      {"another host", R"(https:\/\/evil.test\/s\/1aB)", false},
      {"the host as a prefix of another", R"(https:\/\/pan.example.evil.test\/s\/1aB)", false},
      {"the host with a user part", R"(https:\/\/pan.example@evil.test\/s\/1aB)", false},
      {"another port", R"(https:\/\/pan.example:8443\/s\/1aB)", false},
      {"another path", R"(https:\/\/pan.example\/share\/1aB)", false},
      {"no code", R"(https:\/\/pan.example\/s\/)", false},
      {"a query after the code", R"(https:\/\/pan.example\/s\/1aB?pwd=ab12)", false},
      {"a NUL in the code", R"(https:\/\/pan.example\/s\/1a\u0000B)", false},
      {"CR LF in the code", R"(https:\/\/pan.example\/s\/1a\r\nB)", false},
      {"a blank in the code", R"(https:\/\/pan.example\/s\/1a B)", false},
      {"a letter outside ASCII", R"(https:\/\/pan.example\/s\/1a\u00e9)", false},
      {"a spreadsheet formula", R"(=HYPERLINK(\"http:\/\/evil\/\",\"click\"))", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    ScriptedNetdisk api;
    api.shareAnswers = {std::string(R"({"errno":0,"shareid":7,"link":")") + c.link + "\"}"};
    const ShareResult r = ShareOne(api, "123", "ab12", Validity::Permanent);
    if (c.taken) {
      EXPECT_EQ(r.outcome, ShareOutcome::Success) << c.what;
      EXPECT_EQ(r.shareId, 7u) << c.what;
      continue;
    }
    // A refused link is BadLink with nothing kept: no link, no share id.
    EXPECT_EQ(r.outcome, ShareOutcome::Failed) << c.what;
    EXPECT_EQ(r.link, "") << c.what;
    EXPECT_EQ(r.shareId, 0u) << c.what;
    ASSERT_TRUE(r.failure.has_value()) << c.what;
    EXPECT_EQ(r.failure->kind, Failure::Kind::BadLink) << c.what;
    EXPECT_TRUE(r.failure->requestSent) << c.what;  // the service did act
  }
}

// The share's id as the answer gives it: a number or digits in a string; anything else is
// no id, and the link is still taken.
TEST(ShareOne, TheSharesIdIsReadAsAWholeNumberOrLeftOut) {
  // Plain digits, as a number or in a string, are read up to the largest uint64_t; a sign, a
  // fraction, mixed text, null or no member give 0.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {R"("shareid":4839201837465)", 4839201837465},
      {R"("shareid":"4839201837465")", 4839201837465},
      {R"("shareid":18446744073709551615)", 18446744073709551615u},
      {R"("shareid":"12ab")", 0},
      {R"("shareid":-5)", 0},
      {R"("shareid":1.5)", 0},
      {R"("shareid":null)", 0},
      {R"("other":1)", 0},
  };
  for (const auto& [member, id] : cases) {
    ScriptedNetdisk api;
    api.shareAnswers = {std::string(R"({"errno":0,)") + member +
                        R"(,"link":"https:\/\/pan.example\/s\/1a"})"};
    const ShareResult r = ShareOne(api, "123", "ab12", Validity::Permanent);
    // A missing or unreadable id still leaves the share a success.
    EXPECT_EQ(r.outcome, ShareOutcome::Success) << member;
    EXPECT_EQ(r.shareId, id) << member;
  }
}

TEST(ServiceTexts, OnlyTheirOwnFormGoesIntoAUrl) {
  // A token must be exactly 32 hexadecimal characters of either case; shorter, longer, other
  // letters, URL syntax or a blank are refused.
  EXPECT_TRUE(IsBdstoken("0123456789abcdefABCDEF0123456789"));
  for (const char* token : {"", "0123456789abcdef0123456789abcde",  // 31
                            "0123456789abcdef0123456789abcdef0",    // 33
                            "0123456789abcdef0123456789abcdeg",     // not hexadecimal
                            "0123456789abcdef0123456789abc&=x",     // URL syntax
                            "0123456789abcdef 123456789abcdef"}) {
    EXPECT_FALSE(IsBdstoken(token)) << token;
  }
  EXPECT_TRUE(IsTaskId("7"));
  EXPECT_TRUE(IsTaskId("123456789012345678901234567890"));  // no length limit on digits
  // A task id is ASCII digits only: no sign, point, blank, full-width digits, hex prefix or URL
  // text.
  for (const char* taskid :
       {"", "-1", "1.5", "１２", "1&bdstoken=EVIL&x=@evil.test:1/#frag", " 1", "0x1F"}) {
    EXPECT_FALSE(IsTaskId(taskid)) << taskid;
  }
}

TEST(ShareOne, ATransportFailureKeepsItsReasonUpToTheCaller) {
  // shareFailure makes the scripted call fail with a Timeout whose request counts as sent,
  // whatever its arguments.
  ScriptedNetdisk api;
  api.shareFailure = [](const std::string&, int) {
    return std::optional<Failure>(Failure{Failure::Kind::Timeout, 0, true, {}});
  };
  const ShareResult r = ShareOne(api, "123", "4821", Validity::Permanent);
  EXPECT_EQ(r.outcome, ShareOutcome::Failed);
  ASSERT_TRUE(r.failure.has_value());
  EXPECT_EQ(r.failure->kind, Failure::Kind::Timeout);
  EXPECT_TRUE(r.failure->requestSent);  // the service may have made the link
}

TEST(ShareOne, AFidThatIsNotAPlainNumberFailsWithoutARequest) {
  // Item ids that are not plain ASCII digits, including ones carrying form syntax, fail as BadItem
  // before any call is made.
  for (const std::string fid : {"", "12a", "-5", " 123", "1%5D&pwd=x", "123&period=0", "１２３"}) {
    ScriptedNetdisk api;
    api.shareAnswers = {kCreated};
    const ShareResult r = ShareOne(api, fid, "4821", Validity::Permanent);
    EXPECT_EQ(r.outcome, ShareOutcome::Failed) << fid;
    ASSERT_TRUE(r.failure.has_value()) << fid;
    EXPECT_EQ(r.failure->kind, Failure::Kind::BadItem) << fid;
    EXPECT_TRUE(api.calls.empty()) << fid;
  }
}

TEST(RandomCode, DrawsFourEntriesOfTheAlphabetWithKAndOTwiceAsLikely) {
  const std::string alphabet =
      "abcdefghijklmnopqrsyxzvwu0123456789";  // k and o counted twice below
  std::map<char, int> counts;
  // 35 alphabet characters with k and o counted twice make 37 equal slots; 20000 codes of 4 give
  // 80000 draws, about 2162 per slot.
  const int codes = 20000;
  for (int i = 0; i < codes; ++i) {
    const std::string code = RandomCode();
    ASSERT_EQ(code.size(), 4u) << code;
    for (char ch : code) {
      ASSERT_NE(alphabet.find(ch), std::string::npos) << code;
      ++counts[ch];
    }
  }
  EXPECT_EQ(counts.size(), alphabet.size());  // every entry comes up; t never does
  const double single = 4.0 * codes / 37;     // about 2162 draws each
  for (char ch : alphabet) {
    const double expected = (ch == 'k' || ch == 'o') ? 2 * single : single;
    // Allows 15% either way: about 324 for a single entry, 649 for k and o.
    EXPECT_NEAR(counts[ch], expected, expected * 0.15) << ch;
  }
}

TEST(RandomCode, ThreadsStartedTogetherDrawDifferentCodes) {
  constexpr int kThreads = 8, kCodes = 16;
  std::vector<std::string> sequences(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each of 8 threads concatenates 16 codes; all 8 sequences must differ, so threads started
    // together do not draw the same sequence.
    threads.emplace_back([&sequences, t] {
      for (int i = 0; i < kCodes; ++i) sequences[t] += RandomCode();
    });
  }
  for (auto& th : threads) th.join();
  const std::set<std::string> distinct(sequences.begin(), sequences.end());
  EXPECT_EQ(distinct.size(), sequences.size());
  // Two codes in a row from one thread are not the same draw either.
  EXPECT_NE(RandomCode() + RandomCode(), RandomCode() + RandomCode());
}

TEST(Settings, ComeFromTheEnvironmentWithTheRealHostAsDefault) {
  // Both variables are cleared first so the defaults are tested whatever the process environment
  // holds.
  unsetenv("CORVINA_NETDISK_HOST");
  unsetenv("CORVINA_CA_FILE");
  Settings plain = Settings::FromEnvironment();
  EXPECT_EQ(plain.host, "pan.baidu.com");
  EXPECT_EQ(plain.caFile, "");
  setenv("CORVINA_NETDISK_HOST", "127.0.0.1:8443", 1);
  setenv("CORVINA_CA_FILE", "/tmp/sim-ca.pem", 1);
  Settings local = Settings::FromEnvironment();
  EXPECT_EQ(local.host, "127.0.0.1:8443");
  EXPECT_EQ(local.caFile, "/tmp/sim-ca.pem");
  // Cleared again so later tests in the process see the defaults.
  unsetenv("CORVINA_NETDISK_HOST");
  unsetenv("CORVINA_CA_FILE");
}

}  // namespace
}  // namespace corvina::netdisk
