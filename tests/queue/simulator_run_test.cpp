// Batch and timed runs over the real client against the simulated netdisk on 127.0.0.1:
// listing, import, ShareSet over TLS with the session's cookies, the service's rate limit and
// the answers that end a run, and what of a run reaches the store's ledger.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "netdisk/netdisk.h"
#include "queue/from_listing.h"
#include "queue/size_runs.h"
#include "run_fixture.h"
#include "save_fault_printer.h"
#include "signed_in.h"
#include "sim/simulator.h"
#include "store/store.h"
#include "temp_folder.h"

namespace corvina::queue::testing {
namespace {

using ::testing::AnyOf;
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
    api_ = corvina::testing::SignedInSession(*sim_);
    FillFromFiles(queue_, netdisk::ListFolder(*api_, "/docs").files);
    ASSERT_EQ(queue_.RowCount(), 5);
    options_.Update([&](ShareOptionValues& o) {
      o.waitText = "0";
      o.accountName = sim_->accountName();
    });
  }

  std::unique_ptr<sim::Simulator> sim_;
  std::shared_ptr<netdisk::Session> api_;
  ShareQueue queue_;
  ShareOptions options_;
  SystemClock clock_;
  Recorder recorder_{clock_};
};

TEST_F(SimulatedRun, BatchRunSharesEveryShareableItemAndLeavesTheRefusedOne) {
  options_.Update([](ShareOptionValues& o) { o.validity = netdisk::Validity::SevenDays; });
  BatchShareWorker worker(*api_, queue_, options_, clock_, recorder_.Batch());
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(recorder_.AwaitEnding(), "done with failures");  // the refused row failed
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
  EXPECT_EQ(FailedWith(queue_, 3), (FailureKey{FailureKind::ServiceErrno, 115}));
  ASSERT_TRUE(queue_.Result(0).has_value());
  EXPECT_EQ(queue_.Result(0)->kind, RowResult::Kind::Shared);
  EXPECT_EQ(queue_.Result(0)->link, queue_.Cell(0, kLink));
}

TEST_F(SimulatedRun, ServiceRateLimitStopsTheRunAtTheThirdRow) {
  sim_->SetShareLimit(2);
  const auto before = queue_.Snapshot();
  BatchShareWorker worker(*api_, queue_, options_, clock_, recorder_.Batch());
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(recorder_.AwaitEnding(), "rate limited");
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
  EXPECT_EQ(recorder_.AwaitEnding(), "done with failures");  // the refused row again
  EXPECT_EQ(sim_->SharesMade(), 4);
}

// The PANPSC cookie the latest answer to a call at `path` set, and the one the latest request
// to `path` carried; empty when none.
struct PanpscSeen {
  std::string set, sent;
};
PanpscSeen LatestPanpsc(const sim::Simulator& sim, const std::string& path) {
  PanpscSeen seen;
  for (const sim::RecordedRequest& r : sim.Requests()) {
    if (r.target.rfind(path, 0) != 0) continue;
    seen.sent = r.Cookie("PANPSC");
    seen.set.clear();
    for (const std::string& line : r.answerCookies) {
      if (line.rfind("PANPSC=", 0) == 0) seen.set = line.substr(7, line.find(';') - 7);
    }
  }
  return seen;
}

// One session for every kind of call: the cookie a share answer refreshes is what the size run
// and the listing after it carry, and the one a size answer refreshes reaches the next share.
TEST_F(SimulatedRun, ACookieAnAnswerSetsReachesTheNextCallOfEveryKind) {
  sim_->SetAnswerCookie(sim::SimCall::Share, "PANPSC", "; Path=/");
  BatchShareWorker batch(*api_, queue_, options_, clock_, recorder_.Batch());
  ASSERT_TRUE(batch.Start());
  EXPECT_EQ(recorder_.AwaitEnding(), "done with failures");  // the locked row
  batch.Join();
  const PanpscSeen share = LatestPanpsc(*sim_, "/share/set");
  ASSERT_FALSE(share.set.empty());

  QueueRow folder;
  folder[kFid] = std::to_string(sim_->FsIdOf("/docs"));
  folder[kPath] = "/docs";
  folder[kType] = "文件夹";
  const RowId folderRow = queue_.AppendRow(folder);
  sim_->SetAnswerCookie(sim::SimCall::Share, "");
  sim_->SetAnswerCookie(sim::SimCall::TaskQuery, "PANPSC", "; Path=/");
  SizeRunner sizes(*api_, queue_, options_, clock_);
  ASSERT_TRUE(sizes.MeasureSelected(folderRow));
  sizes.Join();
  EXPECT_EQ(LatestPanpsc(*sim_, "/api/dirsize").sent, share.set);
  const PanpscSeen poll = LatestPanpsc(*sim_, "/api/taskquery");
  ASSERT_FALSE(poll.set.empty());
  EXPECT_NE(poll.set, share.set);

  ListFolder(*api_, "/docs");
  EXPECT_EQ(LatestPanpsc(*sim_, "/api/list").sent, poll.set);
  options_.Update([](ShareOptionValues& o) { o.onlyFailed = false; });
  const ManualShareResult manual = ShareRowNow(*api_, queue_, options_, clock_, queue_.IdAt(0));
  EXPECT_EQ(manual.outcome, netdisk::ShareOutcome::Success);
  EXPECT_EQ(LatestPanpsc(*sim_, "/share/set").sent, poll.set);
}

std::uint64_t FsIdOf(const ShareQueue& queue, int row) {
  return std::stoull(queue.Cell(row, kFid));
}

// Each spoiled answer leaves its own reason in the row's 结果 cell and the status untouched;
// the end message counts them, and an only-failed run afterwards takes exactly those rows.
TEST_F(SimulatedRun, EveryFailureKindLeavesItsReasonAndTheRerunTakesExactlyThoseRows) {
  using Mode = sim::SimFault::Mode;
  auto fault = [&](Mode mode, int row) {
    sim::SimFault f(mode, 0, 1);
    f.fsId = FsIdOf(queue_, row);
    sim_->AddFault(sim::SimCall::Share, f);
  };
  fault(Mode::Html502, 0);
  fault(Mode::Empty200, 1);
  fault(Mode::Drop, 2);
  sim_->SetErrnoFault(sim::SimCall::Share, -9, 1, FsIdOf(queue_, 4));
  // Row 3 (locked.mp4) is refused by the service itself with errno 115.
  BatchShareWorker worker(*api_, queue_, options_, clock_, recorder_.Batch());
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(recorder_.AwaitEnding(), "done with failures");
  worker.Join();

  EXPECT_EQ(FailedWith(queue_, 0), (FailureKey{FailureKind::HttpStatus, 502}));
  EXPECT_EQ(FailedWith(queue_, 1), (FailureKey{FailureKind::NotJson, 0}));
  // Dropped, no answer at all: refused or broken off, as far as the request had got.
  ASSERT_TRUE(queue_.Result(2).has_value());
  EXPECT_THAT(queue_.Result(2)->failure.kind, AnyOf(FailureKind::Connect, FailureKind::BrokenOff));
  EXPECT_EQ(FailedWith(queue_, 3), (FailureKey{FailureKind::ServiceErrno, 115}));
  EXPECT_EQ(FailedWith(queue_, 4), (FailureKey{FailureKind::ServiceErrno, -9}));
  for (int row = 0; row < 5; ++row) EXPECT_EQ(queue_.Cell(row, kStatus), "正常") << row;
  const std::vector<RunEnd> ends = recorder_.Ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].counts.shared, 0);
  EXPECT_EQ(ends[0].counts.failed + ends[0].counts.unknown, 5);
  EXPECT_EQ(ends[0].counts.NotAttempted(), 0);
  EXPECT_TRUE(ends[0].Troubled());

  // The faults were for one answer each: the rerun shares the four and fails the locked one.
  recorder_.Clear();
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(recorder_.AwaitEnding(), "done with failures");
  worker.Join();
  EXPECT_EQ(sim_->SharesMade(), 4);
  for (int row : {0, 1, 2, 4}) EXPECT_EQ(queue_.Cell(row, kStatus), "成功") << row;
  const std::vector<RunEnd> rerun = recorder_.Ends();
  ASSERT_EQ(rerun.size(), 1u);
  EXPECT_EQ(rerun[0].counts.shared, 4);
  EXPECT_EQ(rerun[0].counts.failed, 1);
}

TEST_F(SimulatedRun, AnExpiredSessionEndsTheRunAfterTheFirstRow) {
  sim_->SetSignedOut(true);
  BatchShareWorker worker(*api_, queue_, options_, clock_, recorder_.Batch());
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(recorder_.AwaitEnding(), "session ended");
  worker.Join();
  int shareRequests = 0;
  for (const auto& r : sim_->Requests()) shareRequests += r.target.rfind("/share/set", 0) == 0;
  EXPECT_EQ(shareRequests, 1);
  EXPECT_EQ(FailedWith(queue_, 0), (FailureKey{FailureKind::ServiceErrno, -6}));
  EXPECT_FALSE(queue_.Result(1).has_value());  // never tried
  const std::vector<RunEnd> ends = recorder_.Ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].kind, RunEnd::Kind::SessionEnded);
  ASSERT_TRUE(ends[0].failure.has_value());
  EXPECT_EQ(FailureKey::Of(*ends[0].failure), (FailureKey{FailureKind::ServiceErrno, -6}));
  EXPECT_EQ(ends[0].counts.failed, 1);
  EXPECT_EQ(ends[0].counts.MostFrequentFailure(), (FailureKey{FailureKind::ServiceErrno, -6}));
  EXPECT_EQ(ends[0].counts.NotAttempted(), 4);
}

// The service wants a security check (errno 132): the run ends at that row like a lost
// sign-in, without trying the rows after it, and says why.
TEST_F(SimulatedRun, ASecurityCheckEndsTheRunAtOnce) {
  sim_->SetErrnoFault(sim::SimCall::Share, 132, 1, FsIdOf(queue_, 1));
  BatchShareWorker worker(*api_, queue_, options_, clock_, recorder_.Batch());
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(recorder_.AwaitEnding(), "session ended");
  worker.Join();
  EXPECT_EQ(sim_->SharesMade(), 1);
  EXPECT_EQ(queue_.Cell(0, kStatus), "成功");
  EXPECT_EQ(FailedWith(queue_, 1), (FailureKey{FailureKind::ServiceErrno, 132}));
  for (int row : {2, 3, 4}) EXPECT_FALSE(queue_.Result(row).has_value()) << row;
  const std::vector<RunEnd> ends = recorder_.Ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].kind, RunEnd::Kind::SessionEnded);
  ASSERT_TRUE(ends[0].failure.has_value());
  EXPECT_EQ(FailureKey::Of(*ends[0].failure), (FailureKey{FailureKind::ServiceErrno, 132}));
  EXPECT_EQ(ends[0].counts.NotAttempted(), 3);
}

// What a run shares reaches the ledger with the service's share id; a share answered from
// another origin, or with a link that is not the service's, leaves its row as it was and
// nothing in the ledger.
TEST_F(SimulatedRun, OnlyTheServicesOwnLinksReachTheCellsAndTheLedgerWithTheirIds) {
  corvina::testing::TempFolder folder("corvina-run-store");
  store::StoreOpening opened = store::Store::Open(folder.path() / "corvina.db");
  ASSERT_TRUE(opened.store) << opened.fault;
  store::Store& disk = *opened.store;
  disk.Attach(queue_, sim_->accountName());

  ASSERT_NE(sim_->StartSecondServer(), 0);
  sim::SimFault elsewhere(sim::SimFault::Mode::Redirect302, 0, 1);
  elsewhere.location = sim_->SecondServerUrl("/s/1taken");
  elsewhere.fsId = FsIdOf(queue_, 0);
  sim_->AddFault(sim::SimCall::Share, elsewhere);
  sim::SimFault hostile(sim::SimFault::Mode::Answer200, 0, 1);
  hostile.body =
      R"json({"errno":0,"shareid":1234567890123,"link":"=HYPERLINK(\"http:\/\/evil\/\")"})json";
  hostile.fsId = FsIdOf(queue_, 1);
  sim_->AddFault(sim::SimCall::Share, hostile);
  const auto before = queue_.Snapshot();

  BatchShareWorker worker(*api_, queue_, options_, clock_, recorder_.Batch());
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(recorder_.AwaitEnding(), "done with failures");
  worker.Join();
  EXPECT_EQ(queue_.Row(0), before[0]);
  EXPECT_EQ(queue_.Row(1), before[1]);
  EXPECT_EQ(FailedWith(queue_, 0), (FailureKey{FailureKind::OffOrigin, 0}));
  EXPECT_EQ(FailedWith(queue_, 1), (FailureKey{FailureKind::BadLink, 0}));
  for (const auto& r : sim_->Requests()) EXPECT_NE(r.port, sim_->secondPort()) << r.target;

  const std::vector<sim::SimShare> made = sim_->Shares();  // rows 2 and 4; 3 is refused
  ASSERT_EQ(made.size(), 2u);
  const store::LedgerLoad ledger = disk.LedgerRows(sim_->accountName());
  ASSERT_TRUE(ledger.ok) << ledger.fault;
  ASSERT_EQ(ledger.rows.size(), 2u);
  for (std::size_t k = 0; k < made.size(); ++k) {
    EXPECT_EQ(ledger.rows[k][kLink], made[k].link) << k;
    EXPECT_EQ(ledger.rows[k][kFid], std::to_string(made[k].fsId)) << k;
    EXPECT_EQ(ledger.shareIds[k], made[k].shareId) << k;
  }
  ASSERT_TRUE(queue_.Result(2).has_value());
  EXPECT_EQ(queue_.Result(2)->shareId, made[0].shareId);
  disk.Detach();
}

}  // namespace
}  // namespace corvina::queue::testing
