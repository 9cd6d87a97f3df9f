// The whole client against the simulated netdisk over real TLS on 127.0.0.1, checking what it
// shows and what went over the wire.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http/cookies.h"
#include "netdisk/netdisk.h"
#include "queue/share_cells.h"
#include "sim/simulator.h"

namespace corvina::netdisk {
namespace {

using sim::RecordedRequest;
using sim::SimCall;
using sim::SimFault;
using sim::Simulator;

const std::string kChannel = "channel=00000000000000000000000000000000";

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

class SimulatedNetdisk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim_ = new Simulator();
    ASSERT_TRUE(sim_->Start()) << sim_->lastError();
    store_ = new BrowserCookieStore();
    for (const auto& c : sim_->SignIn()) {
      store_->Set(BrowserCookie{c.name, c.value, c.domain, c.path, c.secure, c.httpOnly});
    }
  }
  static void TearDownTestSuite() {
    delete store_;
    delete sim_;
    store_ = nullptr;
    sim_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(sim_, nullptr);
    sim_->ClearFaults();
    sim_->SetShareLimit(-1);
    sim_->ClearRequests();
    api_ = std::make_unique<HttpNetdiskApi>(Settings{sim_->host(), sim_->caFile()}, *store_,
                                            sim_->bdstoken());
  }

  std::vector<RecordedRequest> Requests() { return sim_->Requests(); }
  std::string FsId(const std::string& path) { return std::to_string(sim_->FsIdOf(path)); }
  void ExpectIdsMatchTheService(const Listing& listing) {
    for (const auto* rows : {&listing.folders, &listing.files}) {
      for (const auto& row : *rows) EXPECT_EQ(row.fsId, FsId(row.path)) << row.path;
    }
  }

  static Simulator* sim_;
  static BrowserCookieStore* store_;
  std::unique_ptr<HttpNetdiskApi> api_;
};
Simulator* SimulatedNetdisk::sim_ = nullptr;
BrowserCookieStore* SimulatedNetdisk::store_ = nullptr;

TEST_F(SimulatedNetdisk, HomeListsTheTopLevelWithABareSessionGet) {
  const Listing top = ListFolder(*api_, "");
  EXPECT_EQ(Names(top.folders),
            (std::vector<std::string>{"我的资源", "工作 文档", "备份", "照片 2025", "空文件夹"}));
  ASSERT_EQ(top.files.size(), 4u);
  EXPECT_EQ(top.folders[0].path, "/我的资源");
  EXPECT_EQ(top.folders[0].fsId, "425706217394236");
  EXPECT_EQ(top.folders[0].size, "待获取");
  EXPECT_EQ(top.folders[0].type, "文件夹");
  const std::vector<std::vector<std::string>> files = {
      {"新建 文本文档.txt", "/新建 文本文档.txt", "0 B"},
      {"每月账单 2026-11.xlsx", "/每月账单 2026-11.xlsx", "34.18 KB"},
      {"安装包.exe", "/安装包.exe", "70 MB"},
      {"LICENSE", "/LICENSE", "1 GB"}};
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(top.files[i].name, files[i][0]);
    EXPECT_EQ(top.files[i].path, files[i][1]);
    EXPECT_EQ(top.files[i].size, files[i][2]);
    EXPECT_EQ(top.files[i].type, "文件");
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
  EXPECT_EQ(Names(docs.files), (std::vector<std::string>{"100%41 报告.txt", "季度总结======终版.docx",
                                                         "【重要】合同扫描件.pdf", "Bob's notes.txt"}));
  EXPECT_EQ(docs.files[0].path, "/工作 文档/100%41 报告.txt");
  EXPECT_EQ(docs.files[0].size, "1.5 KB");
  EXPECT_EQ(docs.files[1].size, "200 KB");
  EXPECT_EQ(docs.files[2].size, "1 MB");
  EXPECT_EQ(docs.files[3].size, "1023 B");
  ExpectIdsMatchTheService(docs);
  ASSERT_FALSE(Requests().empty());
  EXPECT_EQ(Requests().back().target,
            "/api/list?dir=%2F%2F%2F%E5%B7%A5%E4%BD%9C%20%E6%96%87%E6%A1%A3&page=1&num=1000");

  // Up from //工作 文档 is "/", which the service reads as the top level.
  EXPECT_EQ(ParentPath(work), "/");
  EXPECT_EQ(Names(ListFolder(*api_, ParentPath(work)).folders).size(), 5u);

  const Listing films = ListFolder(*api_, ChildPath(ChildPath("", "我的资源"), "电影 合集"));
  EXPECT_EQ(Names(films.files), (std::vector<std::string>{"【高清】星际穿越 2014.mkv",
                                                          "It's a Wonderful Life.mp4", "版权受限 影片.mp4"}));
  ASSERT_EQ(films.files.size(), 3u);
  EXPECT_EQ(films.files[0].size, "2.79 GB");
  EXPECT_EQ(films.files[1].size, "1.15 GB");
  EXPECT_EQ(films.files[2].size, "700 MB");
  ExpectIdsMatchTheService(films);

  const Listing music = ListFolder(*api_, "/我的资源/音乐");
  ASSERT_EQ(music.files.size(), 2u);
  EXPECT_EQ(music.files[1].name, "🎵 夏日歌单.flac");
  EXPECT_EQ(music.files[1].size, "30 MB");

  const Listing photos = ListFolder(*api_, "/照片 2025");
  EXPECT_EQ(Names(photos.folders), (std::vector<std::string>{"云南 之旅"}));
  EXPECT_EQ(Names(photos.files), (std::vector<std::string>{"😀 全家福.jpg", "猫咪.gif"}));
  ASSERT_EQ(photos.files.size(), 2u);
  EXPECT_EQ(photos.files[1].size, "1024 KB");

  const Listing backup = ListFolder(*api_, "/备份");
  ASSERT_EQ(backup.files.size(), 2u);
  EXPECT_EQ(backup.files[0].name, "整机镜像 2026.img");
  EXPECT_EQ(backup.files[0].size, "5120 GB");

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
  HttpNetdiskApi untrusted(Settings{sim_->host(), ""}, *store_, sim_->bdstoken());
  const int sharesBefore = sim_->SharesMade();
  const Reply listing = untrusted.ListDir("", 1, nullptr);
  EXPECT_EQ(listing.body, "");
  ASSERT_TRUE(listing.failure.has_value());
  EXPECT_EQ(listing.failure->kind, Failure::Kind::Certificate);
  EXPECT_EQ(untrusted.Quota(nullptr).body, "");
  std::string cookies = untrusted.BrowserCookies();
  EXPECT_EQ(ShareOne(untrusted, cookies, FsId("/LICENSE"), "4821", "0").outcome,
            ShareOutcome::Failed);
  EXPECT_EQ(sim_->SharesMade(), sharesBefore);
  for (const auto& r : Requests()) EXPECT_NE(r.scheme, "https") << r.target;
}

TEST_F(SimulatedNetdisk, FolderSizeArrivesAfterPolls) {
  std::string accountCookies = api_->BrowserCookies();
  SizeFlags flags;
  EXPECT_EQ(MeasureFolder(*api_, accountCookies, "/我的资源", flags), "4.66 GB");
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 5u);  // the task answers on its fourth poll
  EXPECT_EQ(requests[0].scheme, "https");
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/dirsize?" + kChannel + "&clienttype=8&version=6.0.0.12");
  EXPECT_EQ(requests[0].body, R"(list=[{"path":"%2F%E6%88%91%E7%9A%84%E8%B5%84%E6%BA%90"}])");
  // The account's cookie text is the browser's plain-http view: the secure-only cookie is
  // not in it.
  EXPECT_EQ(CookieNames(requests[0]), (std::set<std::string>{"BDUSS", "BAIDUID"}));
  EXPECT_EQ(requests[0].Header("Referer"), "");
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].scheme, "https");
    EXPECT_EQ(requests[i].method, "GET");
    EXPECT_EQ(requests[i].target.rfind("/api/taskquery?" + kChannel + "&clienttype=8&taskid=", 0), 0u);
    EXPECT_EQ(requests[i].target.substr(requests[i].target.size() - 17), "&version=6.0.0.12");
    EXPECT_TRUE(requests[i].body.empty());
    EXPECT_TRUE(CookieNames(requests[i]).count("BDUSS"));
  }
  EXPECT_EQ(MeasureFolder(*api_, accountCookies, "/工作 文档", flags), "1.2 MB");

  // Polls that fail read as "no size yet"; polling goes on.
  sim_->ClearRequests();
  sim_->SetFault(SimCall::TaskQuery, SimFault{SimFault::Mode::Html502, 0, 2});
  EXPECT_EQ(MeasureFolder(*api_, accountCookies, "/工作 文档", flags), "1.2 MB");
  EXPECT_EQ(Requests().size(), 4u);  // the start, two failed polls, the answer
}

TEST_F(SimulatedNetdisk, BrokenListingAndQuotaAnswersShowNothing) {
  for (const auto mode : {SimFault::Mode::Html502, SimFault::Mode::Empty200, SimFault::Mode::CloseMidBody}) {
    sim_->SetFault(SimCall::List, SimFault{mode, 0, 1});
    const Listing listing = ListFolder(*api_, "");
    EXPECT_TRUE(listing.folders.empty() && listing.files.empty()) << static_cast<int>(mode);
    sim_->SetFault(SimCall::Quota, SimFault{mode, 0, 1});
    const Capacity cap = ReadCapacity(api_->Quota(nullptr).body);
    EXPECT_EQ(cap.label, "0 B/0 B") << static_cast<int>(mode);
    EXPECT_EQ(cap.percent, 0);
  }
  EXPECT_EQ(ListFolder(*api_, "").folders.size(), 5u);  // the faults were one answer each
}

TEST_F(SimulatedNetdisk, ASizeThatNeverComesEndsAtTheTimeLimitAndASkipEndsTheNext) {
  std::string accountCookies = api_->BrowserCookies();
  SizeFlags flags;
  std::string result;
  std::thread worker([&] { result = MeasureFolder(*api_, accountCookies, "/备份", flags); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  flags.timedOut = true;  // what the window's timer does when the limit passes
  worker.join();
  EXPECT_EQ(result, "跳过");
  EXPECT_GT(Requests().size(), 2u);
  EXPECT_FALSE(flags.timedOut.load());

  // A skip chosen while nothing is measured skips the next folder after one start and one poll.
  sim_->ClearRequests();
  flags.skipRequest = true;
  EXPECT_EQ(MeasureFolder(*api_, accountCookies, "/工作 文档", flags), "跳过");
  EXPECT_EQ(Requests().size(), 2u);
  EXPECT_FALSE(flags.skipRequest.load());
}

TEST_F(SimulatedNetdisk, SharesWithFixedAndRandomCodesForEveryPeriod) {
  struct Case {
    std::string path, code, period, validity;
  };
  const std::vector<Case> cases = {
      {"/LICENSE", "4821", "0", "永久"},
      {"/工作 文档/Bob's notes.txt", RandomCode(), "7", "7天"},
      {"/我的资源", RandomCode(), "1", "1天"},
  };
  std::string sessionCookies = api_->BrowserCookies();
  for (const Case& c : cases) {
    sim_->ClearRequests();
    const int before = sim_->SharesMade();
    const std::string fid = FsId(c.path);
    const ShareResult r = ShareOne(*api_, sessionCookies, fid, c.code, c.period);
    ASSERT_EQ(r.outcome, ShareOutcome::Success) << c.path;
    ASSERT_EQ(sim_->SharesMade(), before + 1);
    const auto made = sim_->Shares().back();
    EXPECT_EQ(std::to_string(made.fsId), fid);
    EXPECT_EQ(made.pwd, c.code);
    EXPECT_EQ(std::to_string(made.period), c.period);
    const queue::SuccessCells cells = queue::CellsForSuccess(
        r.link, c.code, c.period, sim_->accountName(), std::chrono::system_clock::now());
    EXPECT_EQ(cells.status, "成功");
    EXPECT_EQ(cells.link, made.link);
    EXPECT_EQ(cells.code, c.code);
    EXPECT_EQ(cells.account, "柯尔维纳演示账号");
    EXPECT_EQ(cells.validity, c.validity);

    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& q = requests[0];
    EXPECT_EQ(q.scheme, "https");
    EXPECT_EQ(q.method, "POST");
    EXPECT_EQ(q.target,
              "/share/set?channel=chunlei&clienttype=0&web=1&channel=chunlei&web=1&app_id=250528"
              "&bdstoken=" + sim_->bdstoken() + "&clienttype=0");
    EXPECT_EQ(q.body, "schannel=4&channel_list=%5B%5D&period=" + c.period + "&pwd=" + c.code +
                          "&fid_list=%5B" + fid + "%5D");
    EXPECT_EQ(q.Header("Referer"), "https://" + sim_->host() + "/disk/home?");
    EXPECT_TRUE(CookieNames(q).count("BDUSS"));
  }
}

TEST_F(SimulatedNetdisk, RefusedAndBrokenSharesAreFailuresOnlyTheLimitStopsTheRun) {
  std::string cookies = api_->BrowserCookies();
  const auto share = [&](const std::string& fid, std::string& sessionCookies) {
    return ShareOne(*api_, sessionCookies, fid, "4821", "0");
  };
  const std::string file = FsId("/安装包.exe");

  EXPECT_EQ(share(FsId("/我的资源/电影 合集/版权受限 影片.mp4"), cookies).outcome,
            ShareOutcome::Failed);                                // errno 115
  EXPECT_EQ(share("1", cookies).outcome, ShareOutcome::Failed);  // errno 2: no such item
  std::string signedOut;
  EXPECT_EQ(share(file, signedOut).outcome, ShareOutcome::Failed);  // errno -6

  sim_->SetFault(SimCall::Share, SimFault{SimFault::Mode::Html502, 0, 1});
  EXPECT_EQ(share(file, cookies).outcome, ShareOutcome::Failed);
  sim_->SetFault(SimCall::Share, SimFault{SimFault::Mode::Empty200, 0, 1});
  EXPECT_EQ(share(file, cookies).outcome, ShareOutcome::Failed);
  sim_->ClearFaults();

  sim_->SetShareLimit(sim_->SharesMade());
  const ShareResult limited = share(file, cookies);
  EXPECT_EQ(limited.outcome, ShareOutcome::RateLimited);
  EXPECT_EQ(limited.link, "");
  ASSERT_TRUE(limited.failure.has_value());
  EXPECT_EQ(limited.failure->number, 110);
  sim_->SetShareLimit(-1);
  EXPECT_EQ(share(file, cookies).outcome, ShareOutcome::Success);

  // Each of the refused answers above did reach the service.
  EXPECT_EQ(Requests().size(), 7u);
}

TEST_F(SimulatedNetdisk, ACustomCodeCannotAddFieldsToTheShareRequest) {
  std::string cookies = api_->BrowserCookies();
  const std::string fid = FsId("/LICENSE");
  const ShareResult r =
      ShareOne(*api_, cookies, fid, "ab&period=7&x=中", "0");
  EXPECT_EQ(r.outcome, ShareOutcome::Failed);  // the service takes four letters or digits only
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The code's "&" and "=" travel escaped (non-ASCII as its GBK bytes, as typed text goes out).
  EXPECT_EQ(requests[0].body, "schannel=4&channel_list=%5B%5D&period=0&pwd=ab%26period%3D7%26x%3D%D6%D0"
                              "&fid_list=%5B" + fid + "%5D");
}

}  // namespace
}  // namespace corvina::netdisk
