// The whole client against the simulated netdisk over real TLS on 127.0.0.1, checking what it
// shows and what went over the wire.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http/cookies.h"
#include "netdisk/netdisk.h"
#include "queue/share_cells.h"
#include "signed_in.h"
#include "sim/simulator.h"
#include "text/encoding.h"
#include "text/visible_text.h"

namespace corvina::netdisk {
namespace {

using sim::RecordedRequest;
using sim::SimCall;
using sim::SimFault;
using sim::Simulator;

const std::string kChannel = "channel=00000000000000000000000000000000";
// What the demo account's folders hold, in bytes (SizeText: "4.66 GB" and "1.2 MB").
constexpr std::int64_t kMyResourcesBytes = 5005273298;
constexpr std::int64_t kWorkDocsBytes = 1255935;

std::set<std::string> CookieNames(const RecordedRequest& r) {
  std::set<std::string> names;
  const std::string line = r.Header("Cookie");
  std::size_t pos = 0;
  while (pos < line.size()) {
    std::size_t end = line.find(';', pos);
    if (end == std::string::npos) end = line.size();
    std::string pair = line.substr(pos, end - pos);
    while (!pair.empty() && pair.front() == ' ') pair.erase(0, 1);
    names.insert(pair.substr(0, pair.find('=')));
    pos = end + 1;
  }
  return names;
}

std::vector<std::string> Names(const std::vector<ListingRow>& rows) {
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(row.name);
  return names;
}

// A session at `settings` holding `cookies` and signed in on `sim`: each test makes its own,
// so what one test's answers set stays out of the others.
std::unique_ptr<Session> SessionAt(const Settings& settings, const Simulator& sim,
                                   const std::vector<Cookie>& cookies) {
  auto session = std::make_unique<Session>(settings);
  for (const Cookie& c : cookies) session->cookies().Set(c);
  session->SignIn(sim.bdstoken(), sim.accountName());
  return session;
}

class SimulatedNetdisk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim_ = new Simulator();
    ASSERT_TRUE(sim_->Start()) << sim_->lastError();
    CookieJar browser;
    corvina::testing::SignInto(*sim_, browser);
    signedIn_ = new std::vector<Cookie>(browser.Snapshot());
  }
  static void TearDownTestSuite() {
    delete signedIn_;
    delete sim_;
    signedIn_ = nullptr;
    sim_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(sim_, nullptr);
    sim_->ClearFaults();
    sim_->SetShareLimit(-1);
    sim_->ClearRequests();
    api_ = SessionAt(Settings{sim_->host(), sim_->caFile()}, *sim_, *signedIn_);
  }

  std::vector<RecordedRequest> Requests() { return sim_->Requests(); }
  std::string FsId(const std::string& path) { return std::to_string(sim_->FsIdOf(path)); }
  void ExpectIdsMatchTheService(const Listing& listing) {
    for (const auto* rows : {&listing.folders, &listing.files}) {
      for (const auto& row : *rows) EXPECT_EQ(row.fsId, FsId(row.path)) << row.path;
    }
  }

  static Simulator* sim_;
  static std::vector<Cookie>* signedIn_;  // what the browser holds after signing in
  std::unique_ptr<Session> api_;
};
Simulator* SimulatedNetdisk::sim_ = nullptr;
std::vector<Cookie>* SimulatedNetdisk::signedIn_ = nullptr;

TEST_F(SimulatedNetdisk, HomeListsTheTopLevelWithABareSessionGet) {
  const Listing top = ListFolder(*api_, "");
  EXPECT_EQ(Names(top.folders), (std::vector<std::string>{"我的资源", "工作 文档", "备份",
                                                          "照片 2025", "课程 合集", "空文件夹"}));
  ASSERT_EQ(top.files.size(), 4u);
  EXPECT_EQ(top.folders[0].path, "/我的资源");
  EXPECT_EQ(top.folders[0].fsId, "425706217394236");
  EXPECT_TRUE(top.folders[0].folder);
  struct File {
    std::string name, path;
    std::int64_t bytes;
  };
  const std::vector<File> files = {{"新建 文本文档.txt", "/新建 文本文档.txt", 0},
                                   {"每月账单 2026-11.xlsx", "/每月账单 2026-11.xlsx", 35000},
                                   {"安装包.exe", "/安装包.exe", 73400320},
                                   {"LICENSE", "/LICENSE", 1073741824}};
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(top.files[i].name, files[i].name);
    EXPECT_EQ(top.files[i].path, files[i].path);
    EXPECT_EQ(top.files[i].sizeBytes, files[i].bytes);
    EXPECT_FALSE(top.files[i].folder);
  }
  ExpectIdsMatchTheService(top);

  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& r = requests[0];
  EXPECT_EQ(r.scheme, "https");
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/api/list?dir=%2F&page=1&num=1000");
  // Only what a browser would carry: the host and its cookies, secure and HttpOnly included.
  std::set<std::string> headerNames;
  for (const auto& [name, value] : r.headers) headerNames.insert(name);
  EXPECT_EQ(headerNames, (std::set<std::string>{"Host", "Cookie"}));
  EXPECT_EQ(CookieNames(r), (std::set<std::string>{"BDUSS", "BAIDUID", "STOKEN"}));
  EXPECT_TRUE(r.body.empty());
}

TEST_F(SimulatedNetdisk, NavigatingShowsEveryAwkwardNameAndSize) {
  const std::string work = ChildPath("/", "工作 文档");
  ASSERT_EQ(work, "//工作 文档");
  const Listing docs = ListFolder(*api_, work);
  EXPECT_TRUE(docs.folders.empty());
  ASSERT_EQ(docs.files.size(), 4u);
  EXPECT_EQ(Names(docs.files),
            (std::vector<std::string>{"100%41 报告.txt", "季度总结======终版.docx",
                                      "【重要】合同扫描件.pdf", "Bob's notes.txt"}));
  EXPECT_EQ(docs.files[0].path, "/工作 文档/100%41 报告.txt");
  EXPECT_EQ(docs.files[0].sizeBytes, 1536);
  EXPECT_EQ(docs.files[1].sizeBytes, 204800);
  EXPECT_EQ(docs.files[2].sizeBytes, 1048576);
  EXPECT_EQ(docs.files[3].sizeBytes, 1023);
  ExpectIdsMatchTheService(docs);
  ASSERT_FALSE(Requests().empty());
  EXPECT_EQ(Requests().back().target,
            "/api/list?dir=%2F%2F%2F%E5%B7%A5%E4%BD%9C%20%E6%96%87%E6%A1%A3&page=1&num=1000");

  // Up from //工作 文档 is "/", which the service reads as the top level.
  EXPECT_EQ(ParentPath(work), "/");
  EXPECT_EQ(Names(ListFolder(*api_, ParentPath(work)).folders).size(), 6u);

  const Listing films = ListFolder(*api_, ChildPath(ChildPath("", "我的资源"), "电影 合集"));
  EXPECT_EQ(Names(films.files),
            (std::vector<std::string>{"【高清】星际穿越 2014.mkv", "It's a Wonderful Life.mp4",
                                      "版权受限 影片.mp4"}));
  ASSERT_EQ(films.files.size(), 3u);
  EXPECT_EQ(films.files[0].sizeBytes, 3000000000);
  EXPECT_EQ(films.files[1].sizeBytes, 1234567890);
  EXPECT_EQ(films.files[2].sizeBytes, 734003200);
  ExpectIdsMatchTheService(films);

  const Listing music = ListFolder(*api_, "/我的资源/音乐");
  ASSERT_EQ(music.files.size(), 2u);
  EXPECT_EQ(music.files[1].name, "🎵 夏日歌单.flac");
  EXPECT_EQ(music.files[1].sizeBytes, 31457280);

  const Listing photos = ListFolder(*api_, "/照片 2025");
  EXPECT_EQ(Names(photos.folders), (std::vector<std::string>{"云南 之旅"}));
  EXPECT_EQ(Names(photos.files), (std::vector<std::string>{"😀 全家福.jpg", "猫咪.gif"}));
  ASSERT_EQ(photos.files.size(), 2u);
  EXPECT_EQ(photos.files[1].sizeBytes, 1048575);

  const Listing backup = ListFolder(*api_, "/备份");
  ASSERT_EQ(backup.files.size(), 2u);
  EXPECT_EQ(backup.files[0].name, "整机镜像 2026.img");
  EXPECT_EQ(backup.files[0].sizeBytes, 5497558138880);

  const Listing empty = ListFolder(*api_, "/空文件夹");
  EXPECT_TRUE(empty.folders.empty() && empty.files.empty());
}

TEST_F(SimulatedNetdisk, CapacityComesFromTheQuotaCall) {
  const Capacity cap = ReadCapacity(api_->Quota(nullptr).body);
  EXPECT_EQ(cap.total, 10995116277760);  // 10 TiB
  EXPECT_GT(cap.used, 0);
  EXPECT_EQ(cap.percent, static_cast<int>(static_cast<double>(cap.used) / cap.total * 100));
  EXPECT_EQ(cap.label, SizeText(static_cast<double>(cap.used)) + "/10240 GB");
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].scheme, "https");
  EXPECT_EQ(requests[0].target,
            "/api/quota?checkexpire=1&checkfree=1&channel=chunlei&web=1&app_id=250528&bdstoken=" +
                sim_->bdstoken() + "&clienttype=0");
}

TEST_F(SimulatedNetdisk, TlsIsVerifiedWithoutTheTrustedCertificate) {
  const auto untrusted = SessionAt(Settings{sim_->host(), ""}, *sim_, *signedIn_);
  const int sharesBefore = sim_->SharesMade();
  const Reply listing = untrusted->ListDir("", 1, nullptr);
  EXPECT_EQ(listing.body, "");
  ASSERT_TRUE(listing.failure.has_value());
  EXPECT_EQ(listing.failure->kind, Failure::Kind::Certificate);
  EXPECT_EQ(untrusted->Quota(nullptr).body, "");
  EXPECT_EQ(ShareOne(*untrusted, FsId("/LICENSE"), "4821", Validity::Permanent).outcome,
            ShareOutcome::Failed);
  EXPECT_EQ(sim_->SharesMade(), sharesBefore);
  for (const auto& r : Requests()) EXPECT_NE(r.scheme, "https") << r.target;
}

TEST_F(SimulatedNetdisk, FolderSizeArrivesAfterPolls) {
  SizeFlags flags;
  EXPECT_EQ(MeasureFolder(*api_, "/我的资源", flags).bytes, kMyResourcesBytes);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 5u);  // the task answers on its fourth poll
  EXPECT_EQ(requests[0].scheme, "https");
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/dirsize?" + kChannel + "&clienttype=8&version=6.0.0.12");
  EXPECT_EQ(requests[0].body, R"(list=[{"path":"%2F%E6%88%91%E7%9A%84%E8%B5%84%E6%BA%90"}])");
  // The cookies a browser would send to that https address, the secure one too.
  EXPECT_EQ(CookieNames(requests[0]), (std::set<std::string>{"BDUSS", "BAIDUID", "STOKEN"}));
  EXPECT_EQ(requests[0].Header("Referer"), "");
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].scheme, "https");
    EXPECT_EQ(requests[i].method, "GET");
    EXPECT_EQ(requests[i].target.rfind("/api/taskquery?" + kChannel + "&clienttype=8&taskid=", 0),
              0u);
    EXPECT_EQ(requests[i].target.substr(requests[i].target.size() - 17), "&version=6.0.0.12");
    EXPECT_TRUE(requests[i].body.empty());
    EXPECT_TRUE(CookieNames(requests[i]).count("BDUSS"));
  }
  EXPECT_EQ(MeasureFolder(*api_, "/工作 文档", flags).bytes, kWorkDocsBytes);

  // Polls that fail read as "no size yet"; polling goes on.
  sim_->ClearRequests();
  sim_->SetFault(SimCall::TaskQuery, SimFault{SimFault::Mode::Html502, 0, 2});
  EXPECT_EQ(MeasureFolder(*api_, "/工作 文档", flags).bytes, kWorkDocsBytes);
  EXPECT_EQ(Requests().size(), 4u);  // the start, two failed polls, the answer
}

TEST_F(SimulatedNetdisk, NoCookieTravelsOverPlainHttp) {
  // A session's work: listing, capacity, a size run with a failed poll, a share.
  sim_->SetFault(SimCall::TaskQuery, SimFault{SimFault::Mode::Html502, 0, 1});
  EXPECT_EQ(ListFolder(*api_, "").folders.size(), 6u);
  EXPECT_TRUE(api_->Quota(nullptr).ok());
  SizeFlags flags;
  EXPECT_EQ(MeasureFolder(*api_, "/我的资源", flags).bytes, kMyResourcesBytes);
  EXPECT_EQ(ShareOne(*api_, FsId("/LICENSE"), "4821", Validity::Permanent).outcome,
            ShareOutcome::Success);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 9u);  // list, quota, dirsize, 5 polls (one failed), share
  for (const auto& r : requests) {
    EXPECT_EQ(r.scheme, "https") << r.method << " " << r.target;
    EXPECT_TRUE(CookieNames(r).count("BDUSS")) << r.target;
  }
}

TEST_F(SimulatedNetdisk, TheExtraCertificateIsTrustedOnlyForTheConfiguredHost) {
  if (sim_->secondPort() == 0) {
    ASSERT_NE(sim_->StartSecondServer(), 0);
  }
  const int secondPort = sim_->secondPort();
  const auto onSecond = [&] {
    std::size_t n = 0;
    for (const auto& r : Requests()) n += r.port == secondPort ? 1 : 0;
    return n;
  };
  // A redirect to the second server, whose certificate is the same file, is not even tried:
  // the call ends at the configured host (EveryCallAnswersOnlyFromItsOwnOrigin has them all).
  sim_->SetRedirect(SimCall::List, sim_->SecondServerUrl("/list"), 1);
  const Listing listing = ListFolder(*api_, "");
  ASSERT_TRUE(listing.failure.has_value());
  EXPECT_EQ(listing.failure->kind, Failure::Kind::OffOrigin);
  EXPECT_EQ(onSecond(), 0u);
  EXPECT_EQ(Requests().size(), 1u);  // the redirected call on the configured host

  // The configured host is accepted with the same file: the first server, and the second
  // one when it is the configured host.
  EXPECT_EQ(ListFolder(*api_, "").folders.size(), 6u);
  const auto atSecond =
      SessionAt(Settings{"localhost:" + std::to_string(secondPort), sim_->caFile()}, *sim_, {});
  const Reply page = atSecond->Quota(nullptr);
  EXPECT_TRUE(page.ok()) << static_cast<int>(page.failure->kind);
  EXPECT_EQ(onSecond(), 1u);
}

// A 302 from the netdisk host to another origin (the second server: another port, the same
// certificate) ends every call as OffOrigin naming where it pointed; the other server hears
// nothing, and a share the service was asked for is no success. A redirect within the origin
// is followed as before.
TEST_F(SimulatedNetdisk, EveryCallAnswersOnlyFromItsOwnOrigin) {
  if (sim_->secondPort() == 0) {
    ASSERT_NE(sim_->StartSecondServer(), 0);
  }
  const std::string second = "localhost:" + std::to_string(sim_->secondPort());
  const int sharesBefore = sim_->SharesMade();
  struct Case {
    const char* what;
    SimCall call;
    std::function<std::optional<Failure>()> run;
  };
  const std::vector<Case> cases = {
      {"share", SimCall::Share,
       [&] {
         const ShareResult r = ShareOne(*api_, FsId("/LICENSE"), "4821", Validity::Permanent);
         EXPECT_EQ(r.outcome, ShareOutcome::Failed);
         EXPECT_EQ(r.link, "");
         return r.failure;
       }},
      {"listing", SimCall::List,
       [&] {
         const Listing l = ListFolder(*api_, "/我的资源");
         EXPECT_TRUE(l.folders.empty() && l.files.empty());
         EXPECT_TRUE(l.incomplete);
         return l.failure;
       }},
      {"quota", SimCall::Quota, [&] { return api_->Quota(nullptr).failure; }},
      {"folder size", SimCall::DirSize,
       [&] { return api_->DirSize("/我的资源", nullptr).failure; }},
      {"size task", SimCall::TaskQuery, [&] { return api_->TaskQuery("123", nullptr).failure; }},
      {"records", SimCall::Records, [&] { return api_->ListShares(1, nullptr).failure; }},
      {"cancel", SimCall::Cancel, [&] { return api_->CancelShares({123}, nullptr).failure; }},
  };
  const std::vector<std::pair<std::string, std::string>> elsewhere = {
      {sim_->SecondServerUrl("/x"), second},
      {"http://" + sim_->host() + "/x", sim_->host()},  // the same host, in clear text
      {"https://evil.test/x", "evil.test"},
  };
  for (const Case& c : cases) {
    for (const auto& [location, host] : elsewhere) {
      SCOPED_TRACE(std::string(c.what) + " to " + location);
      sim_->ClearRequests();
      sim_->SetRedirect(c.call, location, 1);
      const std::optional<Failure> failure = c.run();
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->kind, Failure::Kind::OffOrigin);
      EXPECT_EQ(failure->message, host);
      const auto requests = Requests();
      ASSERT_EQ(requests.size(), 1u);  // the call itself, and nothing after it
      EXPECT_EQ(requests[0].port, sim_->port());
      EXPECT_EQ(requests[0].scheme, "https");
    }
  }
  EXPECT_EQ(sim_->SharesMade(), sharesBefore);

  // Within the origin a redirect still leads to the answer.
  sim_->ClearRequests();
  sim_->SetRedirect(SimCall::Quota,
                    "https://" + sim_->host() + "/api/quota?" +
                        "checkexpire=1&checkfree=1&channel=chunlei&web=1"
                        "&app_id=250528&bdstoken=" +
                        sim_->bdstoken() + "&clienttype=0",
                    1);
  const Reply quota = api_->Quota(nullptr);
  EXPECT_TRUE(quota.ok());
  EXPECT_GT(ReadCapacity(quota.body).total, 0);
  EXPECT_EQ(Requests().size(), 2u);
}

// Answers no honest service sends: a share that "succeeded" with a link that is no share
// link of the host is a failure, and nothing of its text is handed on; the names of a
// listing stay as they came, and show with their hidden characters made visible.
TEST_F(SimulatedNetdisk, HostileAnswersAreRefusedOrShownForWhatTheyAre) {
  using Kind = Failure::Kind;
  const std::string host = sim_->host();
  struct Case {
    const char* what;
    std::string body;
    Kind kind;
  };
  const auto answer = [](const std::string& link) {
    return R"({"errno":0,"shareid":4839201837465,"link":")" + link + "\"}";
  };
  const std::vector<Case> cases = {
      {"an escaped NUL", answer("https:\\/\\/" + host + "\\/s\\/1a\\u0000b"), Kind::BadLink},
      {"a raw NUL", answer("https://" + host + "/s/1a" + std::string(1, '\0') + "b"),
       Kind::NotJson},
      {"CR LF", answer("https://" + host + "/s/1a\\r\\nSet-Cookie: x=1"), Kind::BadLink},
      // The engine reads the body as UTF-8: the bytes arrive as U+FFFD, still no link.
      {"invalid bytes", answer("https://" + host + "/s/1a\xff\xfe"), Kind::BadLink},
      {"a formula", answer(R"(=HYPERLINK(\"http:\/\/evil\/\",\"click\"))"), Kind::BadLink},
      {"another host", answer("https://evil.test/s/1aB"), Kind::BadLink},
      {"plain http", answer("http://" + host + "/s/1aB"), Kind::BadLink},
  };
  const std::string fid = FsId("/LICENSE");
  for (const Case& c : cases) {
    sim_->SetAnswer(SimCall::Share, c.body, 1);
    const ShareResult r = ShareOne(*api_, fid, "4821", Validity::Permanent);
    EXPECT_EQ(r.outcome, ShareOutcome::Failed) << c.what;
    EXPECT_EQ(r.link, "") << c.what;
    EXPECT_EQ(r.shareId, 0u) << c.what;
    ASSERT_TRUE(r.failure.has_value()) << c.what;
    EXPECT_EQ(r.failure->kind, c.kind) << c.what;
  }
  // The same share, answered by the service itself, is taken.
  const ShareResult real = ShareOne(*api_, fid, "4821", Validity::Permanent);
  EXPECT_EQ(real.outcome, ShareOutcome::Success);
  EXPECT_EQ(real.link, sim_->Shares().back().link);
  EXPECT_EQ(real.shareId, sim_->Shares().back().shareId);

  sim_->SetAnswer(
      SimCall::List,
      R"({"errno":0,"list":[)"
      R"({"fs_id":1,"isdir":1,"server_filename":"a\u0000b\r\nc","path":"\/a\u0000b\r\nc"},)"
      R"({"fs_id":2,"isdir":0,"size":5,"path":"\/\u202egpj.exe"},)"
      R"({"fs_id":3,"isdir":0,"size":5,"path":"\/bad\u2066x\u2069)"
      "\xff"
      R"(.txt"}]})",
      1);
  const Listing listing = ListFolder(*api_, "");
  ASSERT_FALSE(listing.failure.has_value());
  ASSERT_EQ(listing.folders.size(), 1u);
  ASSERT_EQ(listing.files.size(), 2u);
  EXPECT_EQ(listing.folders[0].name, std::string("a\0b\r\nc", 6));
  EXPECT_EQ(VisibleText(listing.folders[0].name), "a␀b␍␊c");
  EXPECT_EQ(VisibleText(listing.folders[0].path), "/a␀b␍␊c");
  EXPECT_EQ(listing.files[0].name, "\u202Egpj.exe");
  EXPECT_EQ(VisibleText(listing.files[0].name), "\\u202Egpj.exe");
  EXPECT_EQ(VisibleText(listing.files[1].name), "bad\\u2066x\\u2069\uFFFD.txt");
}

// bdstoken and a taskid go into URLs: a session takes only a token of the service's form, and
// a taskid that is not a number never leaves the program.
TEST_F(SimulatedNetdisk, ServiceTextsWithUrlSyntaxNeverReachTheWire) {
  Session session(Settings{sim_->host(), sim_->caFile()});
  EXPECT_FALSE(session.SignIn("0123456789abcdef0123456789abc&=x", "someone"));
  EXPECT_FALSE(session.SignIn(sim_->bdstoken() + "&bdstoken=EVIL", "someone"));
  EXPECT_EQ(session.Bdstoken(), "");
  EXPECT_EQ(session.Account(), "");
  EXPECT_TRUE(session.SignIn(sim_->bdstoken(), "someone"));
  EXPECT_EQ(session.Bdstoken(), sim_->bdstoken());

  const Reply refused = api_->TaskQuery("1&bdstoken=EVIL&x=@evil.test:1/#frag", nullptr);
  ASSERT_TRUE(refused.failure.has_value());
  EXPECT_EQ(refused.failure->kind, Failure::Kind::BadTaskId);
  EXPECT_FALSE(refused.failure->requestSent);
  sim_->SetAnswer(SimCall::DirSize,
                  R"({"errno":0,"taskid":"1&bdstoken=EVIL&x=@evil.test:1/#frag"})", 1);
  SizeFlags flags;
  const FolderSize size = MeasureFolder(*api_, "/我的资源", flags);
  EXPECT_EQ(size.bytes, std::nullopt);
  ASSERT_TRUE(size.failure.has_value());
  EXPECT_EQ(size.failure->kind, Failure::Kind::BadTaskId);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);  // the size task's start, and no poll
  EXPECT_EQ(requests[0].target.rfind("/api/dirsize?", 0), 0u);
}

TEST_F(SimulatedNetdisk, CookiesThatListingAnswersSetTravelWithTheNextReads) {
  Session& api = *api_;
  sim_->SetAnswerCookie(SimCall::List);
  sim_->SetAnswerCookie(SimCall::Quota, "ndut_fmt", "; Path=/api; Secure; HttpOnly");
  ASSERT_TRUE(api.Quota(nullptr).ok());
  ListFolder(api, "");
  ListFolder(api, "/我的资源");
  sim_->SetAnswerCookie(SimCall::List, "");
  sim_->SetAnswerCookie(SimCall::Quota, "");

  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 3u);
  const auto valueSet = [](const RecordedRequest& r) {
    EXPECT_EQ(r.answerCookies.size(), 1u);
    const std::string line = r.answerCookies.empty() ? "" : r.answerCookies[0];
    return line.substr(line.find('=') + 1, line.find(';') - line.find('=') - 1);
  };
  bool found = false;
  EXPECT_EQ(requests[1].Cookie("ndut_fmt", &found), valueSet(requests[0]));
  EXPECT_TRUE(found);
  EXPECT_EQ(requests[2].Cookie("PANPSC", &found), valueSet(requests[1]));
  EXPECT_TRUE(found);
  // Still only the host and the one Cookie line on the wire.
  std::vector<std::string> names;
  for (const auto& [name, value] : requests[2].headers) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "Cookie"}));
  // Kept as the browser would: host-only, the answer's path and flags.
  int seen = 0;
  for (const auto& c : api.cookies().Snapshot()) {
    if (c.name == "PANPSC") {
      ++seen;
      EXPECT_EQ(c.domain, "127.0.0.1");
      EXPECT_EQ(c.path, "/");
      EXPECT_FALSE(c.secure || c.httpOnly);
    } else if (c.name == "ndut_fmt") {
      ++seen;
      EXPECT_EQ(c.path, "/api");
      EXPECT_TRUE(c.secure && c.httpOnly);
    }
  }
  EXPECT_EQ(seen, 2);  // one of each: the second PANPSC replaced the first
}

// A cookie that an answer sets counts only when the answer came whole.
TEST_F(SimulatedNetdisk, AnAnswerCutOffChangesNoCookie) {
  const auto holds = [this](const std::string& name) {
    for (const Cookie& c : api_->cookies().Snapshot()) {
      if (c.name == name) return true;
    }
    return false;
  };
  sim_->SetAnswerCookie(SimCall::List);
  sim_->SetFault(SimCall::List, SimFault{SimFault::Mode::CloseMidBody, 0, 1});
  const Listing cut = ListFolder(*api_, "");
  ASSERT_TRUE(cut.failure.has_value());
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].answerCookies.size(), 1u);  // the cookie was on its way
  EXPECT_FALSE(holds("PANPSC"));
  EXPECT_FALSE(ListFolder(*api_, "").failure.has_value());
  sim_->SetAnswerCookie(SimCall::List, "");
  EXPECT_TRUE(holds("PANPSC"));
}

TEST_F(SimulatedNetdisk, BrokenListingAndQuotaAnswersShowNothing) {
  for (const auto mode :
       {SimFault::Mode::Html502, SimFault::Mode::Empty200, SimFault::Mode::CloseMidBody}) {
    sim_->SetFault(SimCall::List, SimFault{mode, 0, 1});
    const Listing listing = ListFolder(*api_, "");
    EXPECT_TRUE(listing.folders.empty() && listing.files.empty()) << static_cast<int>(mode);
    sim_->SetFault(SimCall::Quota, SimFault{mode, 0, 1});
    const Capacity cap = ReadCapacity(api_->Quota(nullptr).body);
    EXPECT_EQ(cap.label, "0 B/0 B") << static_cast<int>(mode);
    EXPECT_EQ(cap.percent, 0);
  }
  EXPECT_EQ(ListFolder(*api_, "").folders.size(), 6u);  // the faults were one answer each
}

TEST_F(SimulatedNetdisk, ASizeThatNeverComesEndsAtTheTimeLimitAndASkipEndsTheNext) {
  SizeFlags flags;
  std::optional<std::int64_t> result = 0;
  std::thread worker([&] { result = MeasureFolder(*api_, "/备份", flags).bytes; });
  // It keeps asking while the size does not come: the start and polls after it (waited for
  // by count, not by time, so that a busy machine does not change what is seen).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Requests().size() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::size_t asked = Requests().size();
  flags.timedOut = true;  // what the window's timer does when the limit passes
  worker.join();
  EXPECT_GE(asked, 3u) << "the measurement stopped asking before its time limit";
  EXPECT_EQ(result, std::nullopt);
  EXPECT_FALSE(flags.timedOut.load());

  // A skip chosen while nothing is measured skips the next folder after one start and one poll.
  sim_->ClearRequests();
  flags.skipRequest = true;
  EXPECT_EQ(MeasureFolder(*api_, "/工作 文档", flags).bytes, std::nullopt);
  EXPECT_EQ(Requests().size(), 2u);
  EXPECT_FALSE(flags.skipRequest.load());
}

TEST_F(SimulatedNetdisk, SharesWithFixedAndRandomCodesForEveryValidity) {
  struct Case {
    std::string path, code;
    Validity validity;
    std::string period, cell;
  };
  const std::vector<Case> cases = {
      {"/LICENSE", "4821", Validity::Permanent, "0", "永久"},
      {"/工作 文档/Bob's notes.txt", RandomCode(), Validity::SevenDays, "7", "7天"},
      {"/我的资源", RandomCode(), Validity::OneDay, "1", "1天"},
      {"/空文件夹", RandomCode(), Validity::ThirtyDays, "30", "30天"},
  };
  for (const Case& c : cases) {
    sim_->ClearRequests();
    const int before = sim_->SharesMade();
    const std::string fid = FsId(c.path);
    const ShareResult r = ShareOne(*api_, fid, c.code, c.validity);
    ASSERT_EQ(r.outcome, ShareOutcome::Success) << c.path;
    ASSERT_EQ(sim_->SharesMade(), before + 1);
    const auto made = sim_->Shares().back();
    EXPECT_EQ(std::to_string(made.fsId), fid);
    EXPECT_EQ(made.pwd, c.code);
    EXPECT_EQ(std::to_string(made.period), c.period);
    const queue::SuccessCells cells = queue::CellsForSuccess(
        r.link, c.code, c.validity, sim_->accountName(), std::chrono::system_clock::now());
    EXPECT_EQ(cells.status, "成功");
    EXPECT_EQ(cells.link, made.link);
    EXPECT_EQ(cells.code, c.code);
    EXPECT_EQ(cells.account, "柯尔维纳演示账号");
    EXPECT_EQ(cells.validity, c.cell);

    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& q = requests[0];
    EXPECT_EQ(q.scheme, "https");
    EXPECT_EQ(q.method, "POST");
    EXPECT_EQ(q.target,
              "/share/set?channel=chunlei&clienttype=0&web=1&channel=chunlei&web=1&app_id=250528"
              "&bdstoken=" +
                  sim_->bdstoken() + "&clienttype=0");
    EXPECT_EQ(q.body, "schannel=4&channel_list=%5B%5D&period=" + c.period + "&pwd=" + c.code +
                          "&fid_list=%5B" + fid + "%5D");
    EXPECT_EQ(q.Header("Referer"), "https://" + sim_->host() + "/disk/home?");
    EXPECT_TRUE(CookieNames(q).count("BDUSS"));
    // The caller's line, the default lines, the Cookie line last of the header block.
    std::vector<std::string> order;
    for (const auto& [name, value] : q.headers) order.push_back(name);
    EXPECT_EQ(order, (std::vector<std::string>{"Host", "Referer", "User-Agent", "Accept",
                                               "Accept-Encoding", "Accept-Language", "Content-Type",
                                               "Cache-Control", "Cookie", "Content-Length"}));
  }
}

TEST_F(SimulatedNetdisk, RefusedAndBrokenSharesAreFailuresOnlyTheLimitStopsTheRun) {
  const auto share = [&](const std::string& fid, NetdiskApi& session) {
    return ShareOne(session, fid, "4821", Validity::Permanent);
  };
  Session& signedIn = *api_;
  const auto signedOut = SessionAt(Settings{sim_->host(), sim_->caFile()}, *sim_, {});
  const std::string file = FsId("/安装包.exe");

  EXPECT_EQ(share(FsId("/我的资源/电影 合集/版权受限 影片.mp4"), signedIn).outcome,
            ShareOutcome::Failed);                                   // errno 115
  EXPECT_EQ(share("1", signedIn).outcome, ShareOutcome::Failed);     // errno 2: no such item
  EXPECT_EQ(share(file, *signedOut).outcome, ShareOutcome::Failed);  // errno -6

  sim_->SetFault(SimCall::Share, SimFault{SimFault::Mode::Html502, 0, 1});
  EXPECT_EQ(share(file, signedIn).outcome, ShareOutcome::Failed);
  sim_->SetFault(SimCall::Share, SimFault{SimFault::Mode::Empty200, 0, 1});
  EXPECT_EQ(share(file, signedIn).outcome, ShareOutcome::Failed);
  sim_->ClearFaults();

  sim_->SetShareLimit(sim_->SharesMade());
  const ShareResult limited = share(file, signedIn);
  EXPECT_EQ(limited.outcome, ShareOutcome::RateLimited);
  EXPECT_EQ(limited.link, "");
  ASSERT_TRUE(limited.failure.has_value());
  EXPECT_EQ(limited.failure->number, 110);
  sim_->SetShareLimit(-1);
  EXPECT_EQ(share(file, signedIn).outcome, ShareOutcome::Success);

  // Each of the refused answers above did reach the service.
  EXPECT_EQ(Requests().size(), 7u);
}

TEST_F(SimulatedNetdisk, ACustomCodeCannotAddFieldsToTheShareRequest) {
  const std::string fid = FsId("/LICENSE");
  const ShareResult r = ShareOne(*api_, fid, "ab&period=7&x=中", Validity::Permanent);
  EXPECT_EQ(r.outcome, ShareOutcome::Failed);  // the service takes four letters or digits only
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The code's "&" and "=" travel escaped (non-ASCII as its GBK bytes, as typed text goes out).
  EXPECT_EQ(requests[0].body,
            "schannel=4&channel_list=%5B%5D&period=0&pwd=ab%26period%3D7%26x%3D%D6%D0"
            "&fid_list=%5B" +
                fid + "%5D");
}

// Folders around the page size, listed by a client that must page: the simulator cuts an
// unpaged listing at 1,000 entries as the service does.
class PagedListing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim::SimOptions options;
    options.accountJson = R"({
      "account_name": "paging", "user": "p", "password": "p",
      "tree": [
        {"name": "n999", "generate": {"files": 999, "name": "f{n}.bin", "size": 10}},
        {"name": "n1000", "generate": {"files": 1000, "name": "f{n}.bin", "size": 10}},
        {"name": "n1001", "generate": {"files": 1001, "name": "f{n}.bin", "size": 10}},
        {"name": "n2500", "generate": {"files": 2500, "name": "f{n}.bin", "size": 10}},
        {"name": "mixed", "children": [{"name": "d1", "folder": true}, {"name": "d2", "folder": true}],
         "generate": {"files": 1500, "name": "f{n}.bin", "size": 10}}
      ]})";
    sim_ = new Simulator(options);
    ASSERT_TRUE(sim_->Start()) << sim_->lastError();
    sim_->SetListPageSize(kListPageEntries);
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(sim_, nullptr);
    sim_->ClearFaults();
    sim_->ClearRequests();
    api_ = corvina::testing::SignedInSession(*sim_);
  }
  static std::string PageTarget(const std::string& path, int page) {
    return "/api/list?dir=%2F" + UrlEncode(path, false, true) + "&page=" + std::to_string(page) +
           "&num=1000";
  }
  // Files f1.bin … fN.bin in order, each once, with the service's ids.
  static void ExpectFilesInOrder(const std::string& folder, const std::vector<ListingRow>& files) {
    std::set<std::string> ids;
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(files[i].name, "f" + std::to_string(i + 1) + ".bin") << folder;
      ids.insert(files[i].fsId);
    }
    EXPECT_EQ(ids.size(), files.size()) << folder;
    if (!files.empty()) {
      EXPECT_EQ(files.back().fsId, std::to_string(sim_->FsIdOf(files.back().path))) << folder;
    }
  }

  static Simulator* sim_;
  std::shared_ptr<Session> api_;
};
Simulator* PagedListing::sim_ = nullptr;

TEST_F(PagedListing, PagesUntilAPageHoldsFewerThanAThousandEntries) {
  struct Case {
    std::string path;
    std::size_t requests, folders, files;
  };
  const std::vector<Case> cases = {
      {"/n999", 1, 0, 999},   {"/n1000", 2, 0, 1000}, {"/n1001", 2, 0, 1001},
      {"/n2500", 3, 0, 2500}, {"/mixed", 2, 2, 1500},
  };
  for (const Case& c : cases) {
    sim_->ClearRequests();
    const Listing listing = ListFolder(*api_, c.path);
    EXPECT_FALSE(listing.failure.has_value()) << c.path;
    EXPECT_FALSE(listing.incomplete) << c.path;
    EXPECT_EQ(listing.folders.size(), c.folders) << c.path;
    EXPECT_EQ(listing.files.size(), c.files) << c.path;
    ExpectFilesInOrder(c.path, listing.files);
    const auto requests = sim_->Requests();
    ASSERT_EQ(requests.size(), c.requests) << c.path;
    EXPECT_EQ(listing.pagesRead, static_cast<int>(c.requests)) << c.path;
    for (std::size_t k = 0; k < requests.size(); ++k) {
      EXPECT_EQ(requests[k].target, PageTarget(c.path, static_cast<int>(k + 1))) << c.path;
    }
  }
}

TEST_F(PagedListing, APageThatFailsEndsTheListingWithTheRowsBeforeIt) {
  struct Case {
    const char* what;
    int page;
    SimFault fault;
    Failure::Kind kind;
    long number;
    std::size_t rows;
  };
  SimFault errnoFault{SimFault::Mode::Errno, 0, 1};
  errnoFault.errnoValue = -6;
  const std::vector<Case> cases = {
      {"502 page", 2, SimFault{SimFault::Mode::Html502, 0, 1}, Failure::Kind::HttpStatus, 502,
       1000},
      {"empty answer", 2, SimFault{SimFault::Mode::Empty200, 0, 1}, Failure::Kind::NotJson, 0,
       1000},
      {"connection closed mid-answer", 3, SimFault{SimFault::Mode::CloseMidBody, 0, 1},
       Failure::Kind::BrokenOff, 0, 2000},
      {"the service refuses", 3, errnoFault, Failure::Kind::ServiceErrno, -6, 2000},
  };
  for (Case c : cases) {
    sim_->ClearRequests();
    c.fault.path = "/n2500";
    c.fault.page = c.page;
    sim_->SetFault(SimCall::List, c.fault);
    const Listing listing = ListFolder(*api_, "/n2500");
    ASSERT_TRUE(listing.failure.has_value()) << c.what;
    EXPECT_TRUE(listing.incomplete) << c.what;
    EXPECT_EQ(listing.failure->kind, c.kind) << c.what;
    EXPECT_EQ(listing.failure->number, c.number) << c.what;
    EXPECT_EQ(listing.files.size(), c.rows) << c.what;
    ExpectFilesInOrder(c.what, listing.files);
    EXPECT_EQ(sim_->Requests().size(), static_cast<std::size_t>(c.page)) << c.what;
  }
  // Each fault spoiled one answer: the next listing is whole.
  const Listing whole = ListFolder(*api_, "/n2500");
  EXPECT_FALSE(whole.incomplete);
  EXPECT_EQ(whole.files.size(), 2500u);
}

}  // namespace
}  // namespace corvina::netdisk
