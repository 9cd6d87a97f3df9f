// The share workspace without a window: its store attachment and restore, its runs driven to
// their ends, stopped and paused, its size runs, and what it reports, against the scripted
// netdisk on a fake clock and against the simulated netdisk.
#include "workspace/workspace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_clock.h"
#include "netdisk/netdisk.h"
#include "scripted_netdisk.h"
#include "signed_in.h"
#include "sim/simulator.h"
#include "store/store.h"
#include "temp_folder.h"
#include "tree_account.h"

namespace corvina::workspace {
namespace {

using namespace std::chrono_literals;
using corvina::testing::ScriptedNetdisk;
using queue::RowResult;
using queue::RunEnd;
using ::testing::ElementsAre;

// Everything a workspace reports, in order, with a wait for a run's end.
class Recorder final : public Listener {
 public:
  void BatchStateChanged(std::uint64_t run, queue::BatchState state) override {
    Add("batch " + std::to_string(run) + ": " +
        (state == queue::BatchState::Running  ? "running"
         : state == queue::BatchState::Paused ? "paused"
                                              : "idle"));
  }
  void BatchStarted() override { Add("batch started"); }
  void TimedStateChanged(std::uint64_t run, queue::TimedState state) override {
    Add("timed " + std::to_string(run) + ": " +
        (state == queue::TimedState::Sharing          ? "sharing"
         : state == queue::TimedState::PausedForCycle ? "paused for cycle"
                                                      : "idle"));
  }
  void RunEnded(ShareRun which, const RunEnd& end) override {
    {
      std::lock_guard lock(mutex_);
      ends_.push_back({which, end});
      events_.push_back(which == ShareRun::Batch ? "batch ended" : "timed ended");
    }
    cv_.notify_all();
  }
  void RowDone(ShareRun, queue::RowId row, const RowResult& result) override {
    std::lock_guard lock(mutex_);
    rows_.push_back({row, result.kind});
  }
  void SizeRunEnded(queue::SizeRunKind) override {
    Add("sizes ended");
    cv_.notify_all();
  }
  void FolderSizeFailed(queue::RowId row, const netdisk::Failure& failure) override {
    Add("size failed " + std::to_string(row) +
        (failure.kind == netdisk::Failure::Kind::BadTaskId ? ": bad task id" : ": other"));
  }
  void ManualShareDone(const queue::ManualShareResult& result) override {
    Add(result.result && result.result->kind == RowResult::Kind::Shared ? "manual shared"
                                                                        : "manual other");
    cv_.notify_all();
  }

  // The end of the next run not yet awaited; a test failure when none came within 10 s.
  std::optional<RunEnd> AwaitEnd() {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, 10s, [&] { return ends_.size() > awaited_; })) {
      ADD_FAILURE() << "no run ended";
      return std::nullopt;
    }
    return ends_[awaited_++].second;
  }
  bool AwaitEvent(const std::string& event) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 10s, [&] {
      return std::find(events_.begin(), events_.end(), event) != events_.end();
    });
  }
  std::vector<std::string> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::size_t Ends() const {
    std::lock_guard lock(mutex_);
    return ends_.size();
  }
  std::vector<std::pair<queue::RowId, RowResult::Kind>> Rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
  }

 private:
  void Add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
  std::vector<std::pair<ShareRun, RunEnd>> ends_;
  std::vector<std::pair<queue::RowId, RowResult::Kind>> rows_;
  std::size_t awaited_ = 0;
};

netdisk::ListingRow File(const std::string& fid, const std::string& path) {
  netdisk::ListingRow row;
  row.fsId = fid;
  row.path = path;
  row.name = path.substr(path.rfind('/') + 1);
  row.sizeBytes = 10;
  return row;
}

class WorkspaceTest : public ::testing::Test {
 protected:
  WorkspaceTest() { api->account = "甲"; }

  // A workspace for `account`, its store at this test's file.
  std::unique_ptr<Workspace> Open(const std::string& account) {
    api->account = account;
    auto ws = std::make_unique<Workspace>(api, &recorder, &clock);
    attached = ws->UseStore(store::Store::Open(dbFile));
    return ws;
  }
  static std::vector<std::string> Column(const Workspace& ws, int column) {
    std::vector<std::string> out;
    for (const QueueRow& row : ws.Queue().Snapshot()) out.push_back(row[column]);
    return out;
  }
  void NoWait(Workspace& ws) {
    ws.UpdateOptions([](queue::ShareOptionValues& o) { o.waitText = "0"; });
  }

  corvina::testing::TempFolder dir{"corvina-workspace"};
  const std::filesystem::path dbFile = dir.path() / "corvina.db";
  queue::FakeClock clock{std::chrono::system_clock::now(), /*autoAdvance=*/true};
  std::shared_ptr<ScriptedNetdisk> api = std::make_shared<ScriptedNetdisk>(clock);
  Recorder recorder;
  StoreAttachment attached;
};

TEST_F(WorkspaceTest, ARestoreBringsBackTheSameAccountsRowsAndResultsOnly) {
  {
    auto ws = Open("甲");
    EXPECT_TRUE(attached.kept);
    EXPECT_EQ(attached.restoredRows, 0);
    ws->ImportFiles({File("11", "/a.txt"), File("12", "/b.txt"), File("13", "/c.txt")});
    api->shareFailure = [](const std::string& fid, int) -> std::optional<netdisk::Failure> {
      if (fid == "13") return netdisk::Failure{netdisk::Failure::Kind::Timeout, 0, true, {}};
      return std::nullopt;
    };
    NoWait(*ws);
    ASSERT_TRUE(ws->StartBatch());
    ASSERT_TRUE(recorder.AwaitEnd());
    ws->DeleteRow(ws->Queue().IdAt(0));
  }  // the workspace goes: its store is detached with everything written
  {
    auto other = Open("乙");
    EXPECT_TRUE(attached.kept);
    EXPECT_EQ(attached.restoredRows, 0);  // another account's list is never shown
    EXPECT_EQ(other->Queue().RowCount(), 0);
  }
  auto ws = Open("甲");
  EXPECT_EQ(attached.restoredRows, 2);
  EXPECT_EQ(attached.restoredShared, 1);
  EXPECT_THAT(Column(*ws, kFid), ElementsAre("12", "13"));
  EXPECT_THAT(Column(*ws, kStatus), ElementsAre("成功", "正常"));
  EXPECT_EQ(ws->Queue().Cell(0, kLink), "https://pan.example/s/12-1");
  EXPECT_EQ(ws->Queue().Cell(0, kAccount), "甲");
  ASSERT_TRUE(ws->Queue().Result(1).has_value());
  EXPECT_EQ(ws->Queue().Result(1)->kind, RowResult::Kind::Unknown);  // sent, answer lost
  EXPECT_EQ(ws->Queue().Result(0)->kind, RowResult::Kind::Shared);
  // The ledger keeps every link made for the account, the deleted row's too.
  EXPECT_EQ(ws->Ledger().rows.size(), 2u);
}

TEST_F(WorkspaceTest, AStoreThatCannotBeOpenedLeavesTheQueueUnkeptAndSaysWhy) {
  std::filesystem::create_directories(dbFile);  // a folder where the file should be
  auto ws = Open("甲");
  EXPECT_FALSE(attached.kept);
  EXPECT_EQ(attached.notOpened.doing, queue::SaveFault::Doing::CheckFile);
  EXPECT_EQ(attached.notOpened.cause, queue::SaveFault::Cause::NotOwnFile);
  EXPECT_EQ(attached.notOpened.file, dbFile.string());
  EXPECT_EQ(ws->DiskStore(), nullptr);
  EXPECT_TRUE(ws->Ledger().rows.empty());
  ws->ImportFiles({File("11", "/a.txt")});  // the workspace works without a store
  EXPECT_EQ(ws->Queue().RowCount(), 1);
}

TEST_F(WorkspaceTest, ARunToItsEndReportsEveryRowAndItsEndWithTheSessionsAccount) {
  auto ws = Open("甲");
  ws->ImportFiles({File("11", "/a.txt"), File("12", "/b.txt"), File("13", "/c.txt")});
  ws->Queue().SetCell(1, kStatus, "成功");  // passed over: only rows not yet shared
  // Whatever the options say, the account written is the session's.
  queue::ShareOptionValues values = ws->Options();
  values.accountName = "someone else";
  values.validity = netdisk::Validity::ThirtyDays;
  values.waitText = "3";
  ws->SetOptions(values);
  EXPECT_EQ(ws->Options().accountName, "甲");

  ASSERT_TRUE(ws->StartBatch());
  const std::optional<RunEnd> end = recorder.AwaitEnd();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->kind, RunEnd::Kind::Done);
  EXPECT_EQ(end->counts.shared, 2);
  EXPECT_FALSE(end->Troubled());
  ws->Join();
  EXPECT_THAT(recorder.Events(),
              ElementsAre("batch 1: running", "batch started", "batch 1: idle", "batch ended"));
  const std::vector<queue::RowId> ids = ws->Queue().Ids();
  EXPECT_THAT(recorder.Rows(), ElementsAre(std::pair{ids[0], RowResult::Kind::Shared},
                                           std::pair{ids[1], RowResult::Kind::Skipped},
                                           std::pair{ids[2], RowResult::Kind::Shared}));
  EXPECT_THAT(api->SharedFids(), ElementsAre("11", "13"));
  EXPECT_EQ(api->Shares()[0].period, "30");
  EXPECT_THAT(Column(*ws, kAccount), ElementsAre("甲", "", "甲"));
  EXPECT_THAT(Column(*ws, kValidity), ElementsAre("30天", "", "30天"));
  // Each row shared is followed by its wait.
  EXPECT_THAT(clock.WaitLog(), ElementsAre(3s, 3s));
  const Progress progress = ws->CurrentProgress();
  EXPECT_FALSE(progress.AnyActive());
  EXPECT_EQ(progress.batch.counts.shared, 2);
  // What the run wrote is in the store.
  ASSERT_TRUE(ws->DiskStore()->Flush());
  const store::QueueLoad load = ws->DiskStore()->LoadQueue("甲");
  ASSERT_TRUE(load.ok);
  ASSERT_EQ(load.rows.size(), 3u);
  EXPECT_EQ(load.rows[2].cells[kStatus], "成功");
  EXPECT_EQ(load.rows[2].result->kind, RowResult::Kind::Shared);
}

TEST_F(WorkspaceTest, AWrongCodeStartsNoRunAndSaysWhy) {
  auto ws = Open("甲");
  ws->ImportFiles({File("11", "/a.txt")});
  ws->UpdateOptions([](queue::ShareOptionValues& o) {
    o.codeText = "48 1";
    o.timedCountText = "0";
  });
  RunStart start = ws->StartBatch();
  EXPECT_FALSE(start);
  EXPECT_EQ(start.problem, queue::RunProblem::BadCustomCode);
  start = ws->StartTimed();
  EXPECT_FALSE(start);
  EXPECT_EQ(start.problem, queue::RunProblem::BadCustomCode);
  ws->UpdateOptions([](queue::ShareOptionValues& o) { o.codeText = "ab12"; });
  EXPECT_EQ(ws->StartTimed().problem, queue::RunProblem::BadCycleRows);
  ws->Join();
  EXPECT_TRUE(api->Shares().empty());
  EXPECT_TRUE(recorder.Events().empty());
}

class WorkspaceManualClock : public WorkspaceTest {
 protected:
  WorkspaceManualClock() { clock.SetAutoAdvance(false); }
};

TEST_F(WorkspaceManualClock, AStopMidRunEndsItSilentlyAndKeepsWhatWasDone) {
  auto ws = Open("甲");
  ws->ImportFiles({File("11", "/a.txt"), File("12", "/b.txt"), File("13", "/c.txt")});
  api->Hold("12");
  ASSERT_TRUE(ws->StartBatch());
  ASSERT_TRUE(clock.AwaitIdle(1));  // row 1 shared, its 6 s wait going
  clock.Advance(6s);
  ASSERT_TRUE(api->AwaitShareCalls(2));  // row 2's request held on its way
  const std::optional<queue::RunProgress> stopped = ws->StopBatch();
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->counts.shared, 1);
  EXPECT_EQ(stopped->counts.NotAttempted(), 2);
  EXPECT_EQ(ws->BatchState(), queue::BatchState::Idle);
  ws->Join();
  EXPECT_EQ(recorder.Ends(), 0u);  // a stop says nothing more
  EXPECT_TRUE(api->Shares()[1].cancelled);
  EXPECT_THAT(Column(*ws, kStatus), ElementsAre("成功", "正常", "正常"));
  EXPECT_FALSE(ws->StopBatch().has_value());  // nothing going any more
  // A new run starts fresh and takes the rows not yet shared.
  api->Release("12");
  clock.SetAutoAdvance(true);
  ASSERT_TRUE(ws->StartBatch());
  ASSERT_TRUE(recorder.AwaitEnd());
  EXPECT_THAT(api->SharedFids(), ElementsAre("11", "12", "12", "13"));
  EXPECT_THAT(Column(*ws, kStatus), ElementsAre("成功", "成功", "成功"));
}

TEST_F(WorkspaceManualClock, PauseAndContinueShareEachRowOnce) {
  auto ws = Open("甲");
  ws->ImportFiles({File("11", "/a.txt"), File("12", "/b.txt")});
  ASSERT_TRUE(ws->StartBatch());
  ASSERT_TRUE(clock.AwaitIdle(1));  // row 1 shared, waiting
  ASSERT_TRUE(ws->PauseBatch());
  EXPECT_FALSE(ws->PauseBatch());
  EXPECT_EQ(ws->BatchState(), queue::BatchState::Paused);
  EXPECT_TRUE(ws->CurrentProgress().batch.paused);
  clock.Advance(1h);  // far past the wait: still held
  ASSERT_TRUE(clock.AwaitIdle(1));
  EXPECT_EQ(api->Shares().size(), 1u);
  clock.SetAutoAdvance(true);  // the waits from here on pass at once
  ASSERT_TRUE(ws->ContinueBatch());
  EXPECT_FALSE(ws->ContinueBatch());
  const std::optional<RunEnd> end = recorder.AwaitEnd();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->counts.shared, 2);
  EXPECT_THAT(api->SharedFids(), ElementsAre("11", "12"));
  EXPECT_THAT(recorder.Events(), ElementsAre("batch 1: running", "batch started", "batch 1: paused",
                                             "batch 1: running", "batch 1: idle", "batch ended"));
}

TEST_F(WorkspaceTest, ASizeRunMeasuresTheFoldersAndSaysItEnded) {
  auto ws = Open("甲");
  netdisk::ListingRow a = File("31", "/a");
  a.folder = true;
  netdisk::ListingRow b = File("32", "/b");
  b.folder = true;
  ws->ImportFolders({a, b});
  ws->UpdateOptions([](queue::ShareOptionValues& o) { o.sizeLimitText = "0"; });
  api->taskAnswer = [](int) { return std::string(R"({"errno":0,"list":[{"size":2048}]})"); };
  ASSERT_TRUE(ws->StartSizeRun(queue::SizeRunKind::All));
  ASSERT_TRUE(recorder.AwaitEvent("sizes ended"));
  ws->Join();
  EXPECT_THAT(Column(*ws, kSize), ElementsAre("2 KB", "2 KB"));
  EXPECT_THAT(api->DirSizePaths(), ElementsAre("/a", "/b"));
  // A folder measured alone says nothing when done; a second run waits for the first.
  ASSERT_TRUE(ws->StartSizeRun(queue::SizeRunKind::Selected, ws->Queue().IdAt(1)));
  ws->Join();
  EXPECT_THAT(api->DirSizePaths(), ElementsAre("/a", "/b", "/b"));
}

// A folder the service's answer gives no size for reads "跳过", and the listener hears which
// folder and why, before the run's end.
TEST_F(WorkspaceTest, AFolderThatCannotBeMeasuredIsReportedWithItsReason) {
  auto ws = Open("甲");
  netdisk::ListingRow a = File("31", "/a");
  a.folder = true;
  ws->ImportFolders({a});
  ws->UpdateOptions([](queue::ShareOptionValues& o) { o.sizeLimitText = "0"; });
  api->dirSizeAnswer = R"({"errno":0,"taskid":"1&bdstoken=x"})";
  ASSERT_TRUE(ws->StartSizeRun(queue::SizeRunKind::All));
  ASSERT_TRUE(recorder.AwaitEvent("sizes ended"));
  ws->Join();
  EXPECT_THAT(Column(*ws, kSize), ElementsAre("跳过"));
  EXPECT_THAT(recorder.Events(),
              ElementsAre("size failed " + std::to_string(ws->Queue().IdAt(0)) + ": bad task id",
                          "sizes ended"));
}

TEST_F(WorkspaceTest, AddingAListingQueuesEachFileOnceAndNumbersOnFromTheHighest) {
  auto ws = Open("甲");
  ws->ImportFiles({File("11", "/a.txt"), File("12", "/b.txt")});
  ws->DeleteRow(ws->Queue().IdAt(0));  // numbers 2 is left
  netdisk::ListingRow folder = File("19", "/sub");
  folder.folder = true;
  const int added = ws->AddFiles({File("12", "/b.txt"), File("13", "/c.txt"), folder,
                                  File("13", "/c.txt"), File("14", "/d.txt")});
  EXPECT_EQ(added, 2);
  EXPECT_THAT(Column(*ws, kFid), ElementsAre("12", "13", "14"));
  EXPECT_THAT(Column(*ws, kNumber), ElementsAre("2", "3", "4"));
  EXPECT_THAT(Column(*ws, kStatus), ElementsAre("正常", "正常", "正常"));
  ws->Clear();
  EXPECT_EQ(ws->AddFiles({File("15", "/e.txt")}), 1);
  EXPECT_THAT(Column(*ws, kNumber), ElementsAre("1"));
}

// Appending keeps the rows queued, leaves out a fid already queued or met twice (a row without
// a fid cannot be matched and comes in), and numbers on from the highest number; replacing
// takes every row offered. Files, folders and a package's rows take the same road.
TEST_F(WorkspaceTest, AppendingSkipsQueuedFidsAndReplacingTakesEverything) {
  auto ws = Open("甲");
  ws->ImportFiles({File("11", "/a.txt"), File("12", "/b.txt"), File("13", "/c.txt")});
  ws->DeleteRow(ws->Queue().IdAt(2));  // 1 and 2 are left
  ws->Queue().SetCell(0, kStatus, "成功");
  EXPECT_EQ(ws->Tally().rows, 2);
  EXPECT_EQ(ws->Tally().shared, 1);

  netdisk::ListingRow folder = File("21", "/d");
  folder.folder = true;
  ImportCount count = ws->ImportFolders({folder, File("11", "/a")}, ImportMode::Append);
  EXPECT_EQ(count.added, 1);
  EXPECT_EQ(count.skipped, 1);
  QueueRow packaged{}, unnamed{};
  packaged[kFid] = "31";
  packaged[kStatus] = "成功";
  packaged[kLink] = "https://share.example/s/31";
  count = ws->ImportRows({packaged, unnamed, packaged, unnamed}, ImportMode::Append);
  EXPECT_EQ(count.added, 3);
  EXPECT_EQ(count.skipped, 1);
  EXPECT_THAT(Column(*ws, kFid), ElementsAre("11", "12", "21", "31", "", ""));
  EXPECT_THAT(Column(*ws, kNumber), ElementsAre("1", "2", "3", "4", "5", "6"));
  EXPECT_THAT(Column(*ws, kStatus), ElementsAre("成功", "正常", "", "成功", "", ""));
  EXPECT_EQ(ws->Tally().shared, 2);

  count = ws->ImportFiles({File("11", "/a.txt"), File("11", "/a.txt")}, ImportMode::Replace);
  EXPECT_EQ(count.added, 2);
  EXPECT_EQ(count.skipped, 0);
  EXPECT_THAT(Column(*ws, kNumber), ElementsAre("1", "2"));
  // The store follows either way.
  ws->ImportFiles({File("14", "/e.txt")}, ImportMode::Append);
  ws.reset();
  auto again = Open("甲");
  EXPECT_THAT(Column(*again, kFid), ElementsAre("11", "11", "14"));
}

// A tree listed through the workspace against the simulated netdisk: three levels, folders of
// 0, 1, 999, 1,000 and 1,001 files; every file queued in listing order and kept in the store;
// a cancelled listing changes nothing.
TEST(WorkspaceWithSimulatedNetdisk, ATreeIsQueuedInListingOrderAndKept) {
  sim::SimOptions simOptions;
  simOptions.accountJson = corvina::testing::kTreeAccount;
  sim::Simulator sim(simOptions);
  ASSERT_TRUE(sim.Start()) << sim.lastError();
  corvina::testing::TempFolder dir("corvina-workspace-tree");
  const std::filesystem::path dbFile = dir.path() / "corvina.db";
  const std::vector<std::string> paths = corvina::testing::TreePaths();
  {
    Workspace ws(corvina::testing::SignedInSession(sim));
    ASSERT_TRUE(ws.UseStore(store::Store::Open(dbFile)).kept);
    std::size_t lastFound = 0;
    netdisk::TreeListing tree =
        ws.ListTree("/树", {}, [&](const netdisk::TreeProgress& p) { lastFound = p.filesFound; });
    EXPECT_EQ(lastFound, paths.size());
    EXPECT_EQ(ws.ImportTree(tree, ImportMode::Replace).added, static_cast<int>(paths.size()));
    EXPECT_TRUE(tree.files.empty());  // taken into the queue

    std::atomic<bool> cancel{true};
    netdisk::TreeListing cancelled = ws.ListTree("/树", {}, {}, &cancel);
    ASSERT_TRUE(cancelled.cancelled);
    const ImportCount none = ws.ImportTree(cancelled, ImportMode::Replace);
    EXPECT_EQ(none.added, 0);
    EXPECT_EQ(ws.Queue().RowCount(), static_cast<int>(paths.size()));
  }
  Workspace again(corvina::testing::SignedInSession(sim));
  ASSERT_EQ(again.UseStore(store::Store::Open(dbFile)).restoredRows,
            static_cast<int>(paths.size()));
  std::vector<std::string> queued;
  for (const QueueRow& row : again.Queue().Snapshot()) queued.push_back(row[kPath]);
  EXPECT_EQ(queued, paths);
  EXPECT_EQ(again.Queue().Cell(0, kName), "根 文件");
  EXPECT_EQ(again.Queue().Cell(static_cast<int>(paths.size()) - 1, kNumber),
            std::to_string(paths.size()));
}

// The real client: a session signed in on the simulated netdisk, its listing, its share
// calls and the store.
TEST(WorkspaceWithSimulatedNetdisk, ListsSharesAndKeepsTheResultsForTheNextStart) {
  sim::SimOptions simOptions;
  simOptions.accountJson = R"({"account_name": "模拟 帐号", "tree": [{"name": "docs", "children": [
      {"name": "a.pdf", "size": 10}, {"name": "locked.mp4", "size": 7, "shareable": false},
      {"name": "b.txt", "size": 20}]}]})";
  sim::Simulator sim(simOptions);
  ASSERT_TRUE(sim.Start()) << sim.lastError();
  corvina::testing::TempFolder dir("corvina-workspace-sim");
  const std::filesystem::path dbFile = dir.path() / "corvina.db";
  Recorder recorder;
  {
    Workspace ws(corvina::testing::SignedInSession(sim), &recorder);
    EXPECT_EQ(ws.Account(), "模拟 帐号");
    ASSERT_TRUE(ws.UseStore(store::Store::Open(dbFile)).kept);
    const netdisk::Listing listing = ws.ListFolder("docs");
    ASSERT_FALSE(listing.failure.has_value());
    EXPECT_EQ(ws.AddFiles(listing.files), 3);
    ws.UpdateOptions([](queue::ShareOptionValues& o) {
      o.waitText = "0";
      o.validity = netdisk::Validity::SevenDays;
    });
    ASSERT_TRUE(ws.StartBatch());
    const std::optional<RunEnd> end = recorder.AwaitEnd();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->counts.shared, 2);
    EXPECT_EQ(end->counts.failed, 1);                   // the file the service will not share
    EXPECT_EQ(ws.ReadCapacity().total, 2199023255552);  // the account's default 2 TiB
  }
  const std::vector<sim::SimShare> shares = sim.Shares();
  ASSERT_EQ(shares.size(), 2u);
  Workspace again(corvina::testing::SignedInSession(sim), &recorder);
  const StoreAttachment attached = again.UseStore(store::Store::Open(dbFile));
  EXPECT_EQ(attached.restoredRows, 3);
  EXPECT_EQ(attached.restoredShared, 2);
  EXPECT_EQ(again.Queue().Cell(0, kLink), shares[0].link);
  EXPECT_EQ(again.Queue().Cell(0, kValidity), "7天");
  EXPECT_EQ(again.Queue().Cell(2, kLink), shares[1].link);
  ASSERT_TRUE(again.Queue().Result(1).has_value());
  EXPECT_EQ(again.Queue().Result(1)->failure.number, 115);
}

// The shares a cancel names: `count` of them, ids 1, 2, 3 ... in that order.
std::vector<netdisk::ShareRecord> Shares(int count) {
  std::vector<netdisk::ShareRecord> shares;
  for (int id = 1; id <= count; ++id) {
    netdisk::ShareRecord& share = shares.emplace_back();
    share.shareId = static_cast<std::uint64_t>(id);
    share.link = "https://pan.example/s/r" + std::to_string(id);
  }
  return shares;
}

std::vector<std::vector<std::string>> CancelCallsMade(const ScriptedNetdisk& api) {
  std::vector<std::vector<std::string>> calls;
  for (const auto& call : api.Calls()) {
    if (call.name == "CancelShares") calls.push_back(call.args);
  }
  return calls;
}

// 250 shares go in three calls, the share wait between them; a failing call fails its own
// shares only, and the ledger notes the time of the cancelled links it holds.
TEST_F(WorkspaceTest, ACancelGoesInCallsOfAHundredPacedLikeSharesAndNotesTheLedger) {
  auto ws = Open("甲");
  ws->ImportFiles({File("11", "/a.txt"), File("12", "/b.txt")});
  NoWait(*ws);
  ASSERT_TRUE(ws->StartBatch());
  ASSERT_TRUE(recorder.AwaitEnd());
  std::vector<netdisk::ShareRecord> shares = Shares(250);
  shares[10].link = "https://pan.example/s/11-1";   // Corvina's own, in the first call
  shares[120].link = "https://pan.example/s/12-1";  // its own too, in the call that fails
  api->cancelAnswer = [](const std::vector<std::uint64_t>& ids) {
    const bool second = std::find(ids.begin(), ids.end(), 150) != ids.end();
    return netdisk::Reply::Answer(second ? R"({"errno":2})" : R"({"errno":0})");
  };
  ws->UpdateOptions([](queue::ShareOptionValues& o) { o.waitText = "5"; });
  const auto waitsBefore = clock.WaitLog().size();
  const queue::WallTime cancelledAt = clock.Now();
  queue::RunControl control(clock);
  std::vector<std::pair<int, int>> progress;
  const std::vector<netdisk::CancelOutcome> outcomes = ws->CancelShares(
      shares, control, [&](int made, int calls) { progress.emplace_back(made, calls); });

  const auto calls = CancelCallsMade(*api);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].size(), 100u);
  EXPECT_EQ(calls[0].front(), "1");
  EXPECT_EQ(calls[1].front(), "101");
  EXPECT_EQ(calls[2].size(), 50u);
  EXPECT_EQ(calls[2].back(), "250");
  const auto waits = clock.WaitLog();
  ASSERT_EQ(waits.size() - waitsBefore, 2u);  // between the calls, not after the last
  EXPECT_EQ(waits[waitsBefore], std::chrono::nanoseconds(5s));
  EXPECT_EQ(waits.back(), std::chrono::nanoseconds(5s));
  EXPECT_EQ(progress.front(), (std::pair{0, 3}));
  EXPECT_EQ(progress.back(), (std::pair{3, 3}));

  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_FALSE(outcomes[0].failure);
  ASSERT_TRUE(outcomes[1].failure);
  EXPECT_EQ(*outcomes[1].failure,
            (netdisk::Failure{netdisk::Failure::Kind::ServiceErrno, 2, false, {}}));
  EXPECT_TRUE(outcomes[1].sent);
  EXPECT_FALSE(outcomes[2].failure);

  // Only the link whose call went through has its cancel noted.
  const store::LedgerLoad ledger = ws->Ledger();
  ASSERT_EQ(ledger.rows.size(), 2u);
  ASSERT_EQ(ledger.cancelledAt.size(), 2u);
  const std::int64_t at =
      std::chrono::duration_cast<std::chrono::seconds>(cancelledAt.time_since_epoch()).count();
  ASSERT_TRUE(ledger.cancelledAt[0].has_value());
  EXPECT_GE(*ledger.cancelledAt[0], at);
  EXPECT_LE(*ledger.cancelledAt[0], at + 20);
  EXPECT_EQ(ledger.rows[1][kLink], "https://pan.example/s/12-1");
  EXPECT_FALSE(ledger.cancelledAt[1].has_value());
}

// A failure that ends a share run ends the cancel: the calls after it are not made. A stop
// during the wait cuts it short and leaves the rest unsent.
TEST_F(WorkspaceTest, ACancelEndsAtALostSessionAndAtAStopDuringItsWait) {
  auto ws = Open("甲");
  api->cancelAnswer = [](const std::vector<std::uint64_t>&) {
    return netdisk::Reply::Answer(R"({"errno":-6})");
  };
  queue::RunControl control(clock);
  std::vector<netdisk::CancelOutcome> outcomes = ws->CancelShares(Shares(250), control);
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_TRUE(outcomes[0].sent);
  EXPECT_EQ(outcomes[0].failure->number, -6);
  for (int k : {1, 2}) {
    EXPECT_FALSE(outcomes[k].sent) << k;
    EXPECT_EQ(outcomes[k].failure->kind, netdisk::Failure::Kind::Cancelled) << k;
  }
  EXPECT_EQ(CancelCallsMade(*api).size(), 1u);

  api->cancelAnswer = [](const std::vector<std::uint64_t>&) {
    return netdisk::Reply::Answer(R"({"errno":0})");
  };
  const std::size_t callsBefore = CancelCallsMade(*api).size();
  clock.SetAutoAdvance(false);
  ws->UpdateOptions([](queue::ShareOptionValues& o) { o.waitText = "60"; });
  queue::RunControl stopped(clock);
  std::thread cancel([&] { outcomes = ws->CancelShares(Shares(250), stopped); });
  ASSERT_TRUE(clock.AwaitIdle(1));  // in the wait after the first call
  stopped.Stop();
  cancel.join();
  EXPECT_EQ(CancelCallsMade(*api).size(), callsBefore + 1);
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_FALSE(outcomes[0].failure);
  EXPECT_FALSE(outcomes[1].sent);
  EXPECT_FALSE(outcomes[2].sent);
}

// Two files of one folder on the simulated netdisk, queued by a workspace with a store.
class RecordsCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::SimOptions simOptions;
    simOptions.accountJson = R"({"tree": [{"name": "docs", "children": [
        {"name": "a.pdf", "size": 10}, {"name": "b.txt", "size": 20}]}]})";
    sim_ = std::make_unique<sim::Simulator>(simOptions);
    ASSERT_TRUE(sim_->Start()) << sim_->lastError();
  }
  // A workspace over the store file, its queue restored, or else filled with docs' files.
  std::unique_ptr<Workspace> Open() {
    auto ws = std::make_unique<Workspace>(corvina::testing::SignedInSession(*sim_), &recorder_);
    EXPECT_TRUE(ws->UseStore(store::Store::Open(dir_.path() / "corvina.db")).kept);
    if (ws->Queue().RowCount() == 0) {
      const netdisk::Listing listing = ws->ListFolder("docs");
      EXPECT_FALSE(listing.failure.has_value());
      EXPECT_EQ(ws->AddFiles(listing.files), 2);
    }
    ws->UpdateOptions([](queue::ShareOptionValues& o) {
      o.waitText = "0";
      o.validity = netdisk::Validity::SevenDays;
    });
    return ws;
  }
  void RunBatch(Workspace& ws, bool passOverUnknown = false) {
    ASSERT_TRUE(ws.StartBatch(passOverUnknown));
    ASSERT_TRUE(recorder_.AwaitEnd());
  }
  std::uint64_t FsIdOf(const Workspace& ws, int row) {
    return std::stoull(ws.Queue().Cell(row, kFid));
  }
  // How many links the service holds for each queued file.
  std::vector<int> LinksPerFile(const Workspace& ws) {
    std::vector<int> counts;
    for (int row = 0; row < ws.Queue().RowCount(); ++row) {
      const std::uint64_t fsId = FsIdOf(ws, row);
      int n = 0;
      for (const sim::SimShare& share : sim_->Shares()) n += share.fsId == fsId;
      counts.push_back(n);
    }
    return counts;
  }

  std::unique_ptr<sim::Simulator> sim_;
  corvina::testing::TempFolder dir_{"corvina-workspace-records"};
  Recorder recorder_;
};

// The answer is cut off after the service made the link: the records hold it, the row takes
// it (kept over a restart), and the next run makes no second link.
TEST_F(RecordsCheckTest, ALinkMadeBehindALostAnswerIsTakenFromTheRecords) {
  {
    std::unique_ptr<Workspace> ws = Open();
    sim::SimFault cut(sim::SimFault::Mode::CloseMidBody);
    cut.fsId = FsIdOf(*ws, 0);
    sim_->SetFault(sim::SimCall::Share, cut);
    RunBatch(*ws);
    sim_->ClearFaults();
    ASSERT_EQ(ws->Queue().Result(0)->kind, RowResult::Kind::Unknown);
    EXPECT_EQ(ws->UnknownRows(), 1);

    const RecordsCheck check = ws->CheckAgainstShareRecords(false);
    EXPECT_TRUE(check.RecordsRead());
    EXPECT_EQ(check.unknownRows, 1);
    EXPECT_EQ(check.linkFound, 1);
    EXPECT_EQ(check.noLink, 0);
    EXPECT_EQ(ws->UnknownRows(), 0);
  }
  std::unique_ptr<Workspace> ws = Open();
  const sim::SimShare made = sim_->Shares().front();
  ASSERT_EQ(made.fsId, FsIdOf(*ws, 0));
  EXPECT_EQ(ws->Queue().Cell(0, kStatus), "成功");
  EXPECT_EQ(ws->Queue().Cell(0, kLink), made.link);
  EXPECT_EQ(ws->Queue().Cell(0, kCode), made.pwd);
  EXPECT_EQ(ws->Queue().Cell(0, kValidity), "7天");  // the record's period
  EXPECT_EQ(ws->Queue().Result(0)->kind, RowResult::Kind::Shared);
  EXPECT_EQ(ws->Queue().Result(0)->shareId, made.shareId);
  const store::LedgerLoad ledger = ws->Ledger();
  ASSERT_TRUE(ledger.ok);
  EXPECT_EQ(std::count_if(ledger.rows.begin(), ledger.rows.end(),
                          [&](const QueueRow& row) { return row[kLink] == made.link; }),
            1);
  RunBatch(*ws);
  EXPECT_THAT(LinksPerFile(*ws), ElementsAre(1, 1));
}

// The connection is dropped before the service acted: no record, so the row is unshared
// again and the next run shares it once.
TEST_F(RecordsCheckTest, ARequestTheServiceNeverActedOnIsSharedAgainOnce) {
  std::unique_ptr<Workspace> ws = Open();
  sim::SimFault drop(sim::SimFault::Mode::Drop);
  drop.fsId = FsIdOf(*ws, 1);
  sim_->SetFault(sim::SimCall::Share, drop);
  RunBatch(*ws);
  sim_->ClearFaults();
  ASSERT_EQ(ws->Queue().Result(1)->kind, RowResult::Kind::Unknown);

  const RecordsCheck check = ws->CheckAgainstShareRecords(false);
  EXPECT_EQ(check.linkFound, 0);
  EXPECT_EQ(check.noLink, 1);
  EXPECT_EQ(ws->Queue().Result(1)->kind, RowResult::Kind::Failed);
  EXPECT_EQ(ws->Queue().Result(1)->checked, RowResult::Checked::NoLink);
  EXPECT_NE(ws->Queue().Cell(1, kStatus), "成功");
  EXPECT_THAT(LinksPerFile(*ws), ElementsAre(1, 0));

  RunBatch(*ws);
  EXPECT_THAT(LinksPerFile(*ws), ElementsAre(1, 1));
  EXPECT_EQ(ws->Queue().Cell(1, kLink), sim_->Shares().back().link);
}

// Records that cannot be read change nothing: the unknown row stays unknown.
TEST_F(RecordsCheckTest, UnreadableRecordsLeaveTheUnknownRowsAsTheyWere) {
  std::unique_ptr<Workspace> ws = Open();
  sim::SimFault cut(sim::SimFault::Mode::CloseMidBody);
  cut.fsId = FsIdOf(*ws, 0);
  sim_->SetFault(sim::SimCall::Share, cut);
  RunBatch(*ws);
  sim_->ClearFaults();
  sim_->SetFault(sim::SimCall::Records, sim::SimFault(sim::SimFault::Mode::Html502));

  const RecordsCheck check = ws->CheckAgainstShareRecords(true);
  EXPECT_TRUE(check.looked);
  EXPECT_FALSE(check.RecordsRead());
  EXPECT_EQ(check.end, netdisk::RecordsEnd::Failed);
  ASSERT_TRUE(check.failure.has_value());
  EXPECT_EQ(check.failure->number, 502);
  EXPECT_EQ(ws->UnknownRows(), 1);
  EXPECT_EQ(ws->Queue().Cell(0, kLink), "");

  // A run told to leave them alone shares nothing; one that is not shares the row again.
  RunBatch(*ws, true);
  EXPECT_THAT(LinksPerFile(*ws), ElementsAre(1, 1));
  EXPECT_EQ(ws->UnknownRows(), 1);
  RunBatch(*ws);
  EXPECT_THAT(LinksPerFile(*ws), ElementsAre(2, 1));
  EXPECT_EQ(ws->UnknownRows(), 0);
}

// Skipping files already shared: a working link is taken over, a cancelled one is not.
TEST_F(RecordsCheckTest, AFileWithAWorkingLinkIsSkippedAndOneWithACancelledLinkIsShared) {
  std::unique_ptr<Workspace> ws = Open();
  RunBatch(*ws);
  const std::vector<sim::SimShare> before = sim_->Shares();
  ASSERT_EQ(before.size(), 2u);
  ASSERT_TRUE(sim_->MarkShareCancelled(before[1].shareId));
  ws->Clear();
  ASSERT_EQ(ws->AddFiles(ws->ListFolder("docs").files), 2);

  const RecordsCheck check = ws->CheckAgainstShareRecords(true);
  EXPECT_TRUE(check.RecordsRead());
  EXPECT_EQ(check.hasLink, 1);
  EXPECT_EQ(ws->Queue().Cell(0, kLink), before[0].link);
  ASSERT_TRUE(ws->Queue().Result(0).has_value());
  EXPECT_EQ(ws->Queue().Result(0)->kind, RowResult::Kind::Skipped);
  EXPECT_EQ(ws->Queue().Result(0)->checked, RowResult::Checked::HasLink);
  EXPECT_FALSE(ws->Queue().Result(1).has_value());

  RunBatch(*ws);
  EXPECT_THAT(LinksPerFile(*ws), ElementsAre(1, 2));
  EXPECT_EQ(ws->Queue().Cell(1, kLink), sim_->Shares().back().link);
  // Off, nothing is asked of the records when no row's result is unknown.
  EXPECT_FALSE(ws->CheckAgainstShareRecords(false).looked);
}

}  // namespace
}  // namespace corvina::workspace
