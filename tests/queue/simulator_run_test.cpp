// Batch and timed runs over the real client against the simulated netdisk on 127.0.0.1:
// listing, import, ShareSet over TLS with the session's cookies, the service's rate limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/cookies.h"
#include "netdisk/netdisk.h"
#include "queue/from_listing.h"
#include "run_fixture.h"
#include "sim/simulator.h"

namespace corvina::queue::testing {
namespace {

using ::testing::ElementsAre;

const char* kSimAccount = R"({
  "account_name": "柯尔维纳测试", "user": "u", "password": "p",
  "quota_total": 1000000,
  "tree": [{"name": "docs", "children": [
    {"name": "a.pdf", "size": 10}, {"name": "b.txt", "size": 20}, {"name": "c", "size": 30},
    {"name": "locked.mp4", "size": 7, "shareable": false}, {"name": "e.bin", "size": 40}]}]
})";

class SimulatedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::SimOptions simOptions;
    simOptions.accountJson = kSimAccount;
    sim_ = std::make_unique<sim::Simulator>(simOptions);
    ASSERT_TRUE(sim_->Start()) << sim_->lastError();
    for (const auto& c : sim_->SignIn()) {
      store_.Set(BrowserCookie{c.name, c.value, c.domain, c.path, c.secure, c.httpOnly});
    }
    api_ = std::make_unique<netdisk::HttpNetdiskApi>(
        netdisk::Settings{sim_->host(), sim_->caFile()}, store_, sim_->bdstoken());
    FillFromFiles(queue_, netdisk::ListFolder(*api_, "/docs").files);
    ASSERT_EQ(queue_.RowCount(), 5);
    options_.Update([&](ShareOptionValues& o) {
      o.waitText = "0";
      o.accountName = sim_->accountName();
    });
  }

  std::unique_ptr<sim::Simulator> sim_;
  BrowserCookieStore store_;
  std::unique_ptr<netdisk::HttpNetdiskApi> api_;
  ShareQueue queue_;
  ShareOptions options_;
  SystemClock clock_;
  Recorder recorder_{clock_};
};

TEST_F(SimulatedRun, BatchRunSharesEveryShareableItemAndLeavesTheRefusedOne) {
  options_.Update([](ShareOptionValues& o) { o.period = "7"; });
  BatchShareWorker worker(*api_, queue_, options_, clock_, recorder_.Batch());
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(recorder_.AwaitMessage(), "分享完成");
  worker.Join();

  const auto shares = sim_->Shares();
  ASSERT_EQ(shares.size(), 4u);
  for (const auto& share : shares) {
    const int row = [&] {
      for (int i = 0; i < queue_.RowCount(); ++i) {
        if (queue_.Cell(i, kFid) == std::to_string(share.fsId)) return i;
      }
      return -1;
    }();
    ASSERT_GE(row, 0);
    EXPECT_EQ(queue_.Cell(row, kStatus), "成功");
    EXPECT_EQ(queue_.Cell(row, kLink), share.link);
    EXPECT_EQ(queue_.Cell(row, kCode), "4821");
    EXPECT_EQ(queue_.Cell(row, kValidity), "7天");
    EXPECT_EQ(queue_.Cell(row, kAccount), "柯尔维纳测试");
    EXPECT_EQ(share.period, 7);
  }
  EXPECT_EQ(queue_.Cell(3, kName), "locked");
  EXPECT_EQ(queue_.Cell(3, kStatus), "正常");  // errno 115 leaves the row as it was
  EXPECT_EQ(queue_.Cell(3, kLink), "");
}

TEST_F(SimulatedRun, ServiceRateLimitStopsTheRunAtTheThirdRow) {
  sim_->SetShareLimit(2);
  const auto before = queue_.Snapshot();
  BatchShareWorker worker(*api_, queue_, options_, clock_, recorder_.Batch());
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(recorder_.AwaitMessage(), "分享已经被百度限制，明天再试");
  worker.Join();
  EXPECT_EQ(sim_->SharesMade(), 2);
  EXPECT_EQ(queue_.Cell(0, kStatus), "成功");
  EXPECT_EQ(queue_.Cell(1, kStatus), "成功");
  for (int i : {2, 3, 4}) EXPECT_EQ(queue_.Row(i), before[i]);
  // Exactly three share requests went out: none after the rate limit.
  int shareRequests = 0;
  for (const auto& r : sim_->Requests()) shareRequests += r.target.rfind("/share/set", 0) == 0;
  EXPECT_EQ(shareRequests, 3);

  // The next day (limit lifted) an only-failed run picks up where it stopped.
  sim_->SetShareLimit(-1);
  recorder_.Clear();
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(recorder_.AwaitMessage(), "分享完成");
  EXPECT_EQ(sim_->SharesMade(), 4);
}

}  // namespace
}  // namespace corvina::queue::testing
