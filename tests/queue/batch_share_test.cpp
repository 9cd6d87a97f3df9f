/*
 * Drives BatchShareWorker and the manual share against a ScriptedApi and FakeClock from the run
 * fixture. It covers which queue rows a run shares and the waits between requests. It covers which
 * answers end a run and which let it go on, pause, continue and stop, and rows deleted or added
 * mid-run. It also covers the results and counts a run leaves. The BatchShare clock moves on its
 * own, so a run finishes at once and the timestamps show its waits. In BatchShareManualClock time
 * moves only on Advance, and the tests step the worker with AwaitIdle and AwaitShareCalls.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "fake_clock.h"
#include "run_fixture.h"

namespace corvina::queue::testing {
namespace {

using ::testing::ElementsAre;

using BatchShare = RunTest;

// With autoAdvance off, each wait blocks until the test advances the clock.
class BatchShareManualClock : public RunTest {
 protected:
  BatchShareManualClock() : RunTest(/*autoAdvance=*/false) {}
};

// Default options share only rows not marked 成功, so the empty status is shared too, and fids
// follow row order from 101. Every share is followed by a 6 s wait, the last one included: shares
// at 12:00:13 and 12:00:19, end at 12:00:25.
TEST_F(BatchShare, OnlyFailedSharesUnsharedRowsWithOneWaitEach) {
  Fill({"成功", "正常", "", "成功"});
  BatchShareWorker worker(api, queue, options, clock, recorder.Batch());
  // Rows passed over must come out unchanged.
  const QueueRow before0 = queue.Row(0), before3 = queue.Row(3);
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(recorder.AwaitEnding(), "done");
  worker.Join();

  EXPECT_THAT(api.SharedFids(), ElementsAre("102", "103"));
  const auto shares = api.Shares();
  EXPECT_EQ(shares[0].at, At(12, 0, 13));
  EXPECT_EQ(shares[1].at, At(12, 0, 19));           // one 6 s wait after row 2
  EXPECT_EQ(recorder.FinishedAt(), At(12, 0, 25));  // and one after row 3
  EXPECT_THAT(Waits(), ElementsAre(6s, 6s));
  EXPECT_EQ(shares[0].pwd, "4821");
  EXPECT_EQ(shares[0].period, "0");

  QueueRow row2 = queue.Row(1);
  EXPECT_EQ(row2[kStatus], "成功");
  EXPECT_EQ(row2[kLink], "https://pan.example/s/102-1");
  EXPECT_EQ(row2[kCode], "4821");
  // A success fills link, code, share time, account and validity. The default code is 4821, and
  // the permanent period is sent as "0" and written 永久.
  EXPECT_EQ(row2[kShareTime], DateTimeText(At(12, 0, 13)));
  EXPECT_EQ(row2[kAccount], "tester");
  EXPECT_EQ(row2[kValidity], "永久");
  EXPECT_EQ(queue.Cell(2, kShareTime), DateTimeText(At(12, 0, 19)));
  EXPECT_EQ(queue.Row(0), before0);
  EXPECT_EQ(queue.Row(3), before3);

  EXPECT_THAT(recorder.Events(),
              ElementsAre("state:running", "started", "state:idle", "ended:done"));
  EXPECT_EQ(worker.State(), BatchState::Idle);

  // Every visited row is reported, the passed-over ones as skipped; those keep no result.
  const auto rows = recorder.Rows();
  ASSERT_EQ(rows.size(), 4u);
  const RowResult::Kind kinds[] = {RowResult::Kind::Skipped, RowResult::Kind::Shared,
                                   RowResult::Kind::Shared, RowResult::Kind::Skipped};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].first, queue.IdAt(static_cast<int>(i))) << i;
    EXPECT_EQ(rows[i].second.kind, kinds[i]) << i;
  }
  // The result stored beside the row equals the one reported for it.
  EXPECT_EQ(rows[1].second, *queue.Result(1));
  EXPECT_EQ(rows[1].second.link, "https://pan.example/s/102-1");
  EXPECT_EQ(rows[1].second.code, "4821");
  EXPECT_EQ(rows[1].second.at, At(12, 0, 13));
  EXPECT_FALSE(queue.Result(0).has_value());
  EXPECT_FALSE(queue.Result(3).has_value());
}

// With onlyFailed off, a 成功 row is shared again and its old cells are overwritten. SevenDays is
// sent as period "7" and written 7天.
TEST_F(BatchShare, AllRowsReshareAndOverwriteResults) {
  Fill({"成功", "正常"});
  queue.SetCellsOf(queue.IdAt(0), {{kLink, "old-link"},
                                   {kCode, "old1"},
                                   {kShareTime, "old"},
                                   {kAccount, "someone"},
                                   {kValidity, "永久"}});
  SetOptions([](ShareOptionValues& o) {
    o.onlyFailed = false;
    o.validity = netdisk::Validity::SevenDays;
    o.codeText = "ab12";
  });
  BatchShareWorker worker(api, queue, options, clock, recorder.Batch());
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(recorder.AwaitEnding(), "done");
  worker.Join();

  EXPECT_THAT(api.SharedFids(), ElementsAre("101", "102"));
  EXPECT_EQ(api.Shares()[0].period, "7");
  const QueueRow row = queue.Row(0);
  EXPECT_EQ(row[kLink], "https://pan.example/s/101-1");
  EXPECT_EQ(row[kCode], "ab12");
  EXPECT_EQ(row[kShareTime], DateTimeText(At(12, 0, 13)));
  EXPECT_EQ(row[kAccount], "tester");
  EXPECT_EQ(row[kValidity], "7天");
}

// The rate-limit answer ends the run as it arrives, with no wait after it: shares at :13, :19 and
// :25, end at :25. The limited row and the rows after it keep their cells.
TEST_F(BatchShare, RateLimitOnTheThirdOfFiveEndsTheRunWithoutAWait) {
  FillNormal(5);
  api.shareAnswer = [](const std::string& fid, int) {
    return fid == "103" ? kRateLimited : ShareOk(LinkOf("link-" + fid));
  };
  const auto before = queue.Snapshot();
  BatchShareWorker worker(api, queue, options, clock, recorder.Batch());
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(recorder.AwaitEnding(), "rate limited");
  worker.Join();

  EXPECT_THAT(api.SharedFids(), ElementsAre("101", "102", "103"));
  EXPECT_THAT(Waits(), ElementsAre(6s, 6s));  // after rows 1 and 2 only
  EXPECT_EQ(recorder.FinishedAt(), At(12, 0, 25));
  for (int i : {2, 3, 4}) EXPECT_EQ(queue.Row(i), before[i]) << i;
  EXPECT_EQ(queue.Cell(1, kStatus), "成功");
  EXPECT_EQ(worker.State(), BatchState::Idle);
  EXPECT_EQ(recorder.Events().back(), "ended:rate limited");
}

// An error answer and a non-JSON 502 page each leave their row as it was. The run goes on, every
// row still waits 6 s, and the ending is "done with failures".
TEST_F(BatchShare, OtherFailuresLeaveTheRowAndTheRunGoesOn) {
  FillNormal(3);
  api.shareAnswer = [](const std::string& fid, int) {
    if (fid == "101") return kOtherError;
    if (fid == "102") return std::string("<html>502 Bad Gateway</html>");
    return ShareOk(LinkOf("link"));
  };
  const auto before = queue.Snapshot();
  BatchShareWorker worker(api, queue, options, clock, recorder.Batch());
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(recorder.AwaitEnding(), "done with failures");  // never "done" over failures
  worker.Join();
  EXPECT_EQ(queue.Row(0), before[0]);
  EXPECT_EQ(queue.Row(1), before[1]);
  EXPECT_EQ(queue.Cell(2, kStatus), "成功");
  EXPECT_THAT(Waits(), ElementsAre(6s, 6s, 6s));  // a failure is followed by the normal wait
}

TEST_F(BatchShare, EmptyQueueEndsSayingThereWasNothingToShare) {
  BatchShareWorker worker(api, queue, options, clock, recorder.Batch());
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(recorder.AwaitEnding(), "done, nothing shared");
  EXPECT_TRUE(api.Shares().empty());
}

// Both orders of the bounds are tried, so a lower bound above the upper gives the same range. Each
// round has its own clock, api and recorder, so the wait log holds only that run. Forty rows give
// forty waits, each whole seconds in 3..8. With six possible values, forty equal draws are very
// unlikely, so more than one distinct wait is expected.
TEST_F(BatchShare, RandomWaitsAreWholeSecondsWithinTheBoundsEitherWayRound) {
  for (auto [lower, upper] : {std::pair{"3", "8"}, {"8", "3"}}) {
    FakeClock fresh(At(12, 0, 0), true);
    ScriptedApi freshApi(fresh);
    Recorder rec(fresh);
    FillNormal(40);
    SetOptions([&](ShareOptionValues& o) {
      o.randomWait = true;
      o.waitText = "100";  // not used while the random wait is on
      o.waitLowerText = lower;
      o.waitUpperText = upper;
    });
    BatchShareWorker worker(freshApi, queue, options, fresh, rec.Batch());
    ASSERT_TRUE(worker.Start());
    ASSERT_EQ(rec.AwaitEnding(), "done");
    worker.Join();
    const auto waits = fresh.WaitLog();
    ASSERT_EQ(waits.size(), 40u);
    std::set<std::int64_t> seen;
    for (auto w : waits) {
      const auto s = std::chrono::duration_cast<std::chrono::seconds>(w);
      EXPECT_EQ(w, s) << "not a whole number of seconds";
      EXPECT_GE(s.count(), 3);
      EXPECT_LE(s.count(), 8);
      seen.insert(s.count());
    }
    EXPECT_GT(seen.size(), 1u) << lower << ".." << upper;
  }
}

// The first request is held while code and validity change. Row 1 keeps the options read before it
// went out, and row 2 takes the new ones, period "1" for OneDay. Each row's validity cell follows
// what was sent for that row.
TEST_F(BatchShare, OptionsChangedDuringARunApplyFromTheNextRow) {
  FillNormal(3);
  api.Hold("101");
  SetOptions([](ShareOptionValues& o) { o.waitText = "0"; });
  BatchShareWorker worker(api, queue, options, clock, recorder.Batch());
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(api.AwaitShareCalls(1));
  SetOptions([](ShareOptionValues& o) {
    o.codeText = "zz99";
    o.validity = netdisk::Validity::OneDay;
  });
  api.Release("101");
  EXPECT_EQ(recorder.AwaitEnding(), "done");
  const auto shares = api.Shares();
  EXPECT_EQ(shares[0].pwd, "4821");
  EXPECT_EQ(shares[1].pwd, "zz99");
  EXPECT_EQ(shares[1].period, "1");
  EXPECT_EQ(queue.Cell(0, kValidity), "永久");
  EXPECT_EQ(queue.Cell(1, kValidity), "1天");
}

// Without a custom code, each row draws its own four-character code from the checked set. Six rows
// must give at least two different codes, and the code cell holds the one that was sent.
TEST_F(BatchShare, RandomCodesPerRowWhenNoCustomCode) {
  FillNormal(6);
  SetOptions([](ShareOptionValues& o) { o.customCode = false; });
  BatchShareWorker worker(api, queue, options, clock, recorder.Batch());
  ASSERT_TRUE(worker.Start());
  ASSERT_EQ(recorder.AwaitEnding(), "done");
  std::set<std::string> codes;
  for (const auto& call : api.Shares()) {
    EXPECT_EQ(call.pwd.size(), 4u);
    EXPECT_EQ(call.pwd.find_first_not_of("abcdefghijklmnopqrsuvwxyz0123456789"), std::string::npos);
    codes.insert(call.pwd);
  }
  EXPECT_GT(codes.size(), 1u);
  EXPECT_EQ(queue.Cell(0, kCode), api.Shares()[0].pwd);
}

// Fids that are empty, letters, spaced or negative fail without a request, so only 105 is sent and
// row 0 keeps 正常. Letters in the wait box mean no wait at all, so the run uses no clock time and
// ends at 12:00:13.
TEST_F(BatchShare, RowsThatCannotBeSentCostNoRequest) {
  Fill({"正常", "正常", "正常", "正常", "正常"});
  for (auto [row, fid] : {std::pair{0, ""}, {1, "abc"}, {2, "12 34"}, {3, "-5"}}) {
    queue.SetCell(row, kFid, fid);
  }
  SetOptions([](ShareOptionValues& o) { o.waitText = "abc"; });
  BatchShareWorker worker(api, queue, options, clock, recorder.Batch());
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(recorder.AwaitEnding(), "done with failures");
  EXPECT_THAT(api.SharedFids(), ElementsAre("105"));
  EXPECT_EQ(queue.Cell(0, kStatus), "正常");
  // Letters in the wait box: no wait at all.
  EXPECT_TRUE(Waits().empty());
  EXPECT_EQ(recorder.FinishedAt(), At(12, 0, 13));
}

// A wait too big for an int is held to 2147483647 s, the int32 maximum. The second share comes
// exactly that long after the first.
TEST_F(BatchShare, HugeWaitNumberIsAWaitNotACrash) {
  FillNormal(2);
  SetOptions([](ShareOptionValues& o) { o.waitText = "99999999999999999999999"; });
  BatchShareWorker worker(api, queue, options, clock, recorder.Batch());
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(recorder.AwaitEnding(), "done");
  ASSERT_EQ(Waits().size(), 2u);
  EXPECT_EQ(Waits()[0], std::chrono::seconds(2147483647));
  EXPECT_EQ(api.Shares()[1].at, At(12, 0, 13) + std::chrono::seconds(2147483647));
}

// --- Pause, continue, stop -----------------------------------------------------------------

TEST_F(BatchShareManualClock, PauseDuringAWaitSharesNoRowTwice) {
  FillNormal(3);
  BatchShareWorker worker(api, queue, options, clock, recorder.Batch());
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(clock.AwaitIdle(1));  // row 1 shared, waiting its 6 s
  ASSERT_EQ(api.Shares().size(), 1u);
  clock.Advance(2s);
  ASSERT_TRUE(clock.AwaitIdle(1));

  ASSERT_TRUE(worker.Pause());
  EXPECT_EQ(worker.State(), BatchState::Paused);
  clock.Advance(60s);  // far past the wait's end: still held
  ASSERT_TRUE(clock.AwaitIdle(1));
  EXPECT_EQ(api.Shares().size(), 1u);

  ASSERT_TRUE(worker.Continue());
  ASSERT_TRUE(api.AwaitShareCalls(2));  // the wait was over: row 2 at once
  ASSERT_TRUE(clock.AwaitIdle(1));
  EXPECT_EQ(api.Shares()[1].at, At(12, 1, 15));
  clock.Advance(6s);
  ASSERT_TRUE(clock.AwaitIdle(1));
  clock.Advance(6s);
  EXPECT_EQ(recorder.AwaitEnding(), "done");
  EXPECT_THAT(api.SharedFids(), ElementsAre("101", "102", "103"));
  EXPECT_THAT(recorder.Events(), ElementsAre("state:running", "started", "state:paused",
                                             "state:running", "state:idle", "ended:done"));
}

// A pause while a request is out still lets its answer be written to the row, then holds before
// the wait. Time passed while paused does not count: after Continue the full 6 s runs before row
// 2.
TEST_F(BatchShareManualClock, PauseDuringARequestLetsItWriteItsRowThenHolds) {
  FillNormal(2);
  api.Hold("101");
  BatchShareWorker worker(api, queue, options, clock, recorder.Batch());
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(api.AwaitShareCalls(1));
  ASSERT_TRUE(worker.Pause());
  api.Release("101");
  ASSERT_TRUE(clock.AwaitIdle(1));  // held before the wait
  EXPECT_EQ(queue.Cell(0, kStatus), "成功");
  clock.Advance(1h);
  ASSERT_TRUE(clock.AwaitIdle(1));
  EXPECT_EQ(api.Shares().size(), 1u);
  ASSERT_TRUE(worker.Continue());
  ASSERT_TRUE(clock.AwaitIdle(1));  // now the wait after row 1 runs, in full
  EXPECT_EQ(api.Shares().size(), 1u);
  clock.Advance(6s);
  ASSERT_TRUE(api.AwaitShareCalls(2));
  ASSERT_TRUE(clock.AwaitIdle(1));
  clock.Advance(6s);
  EXPECT_EQ(recorder.AwaitEnding(), "done");
  EXPECT_THAT(api.SharedFids(), ElementsAre("101", "102"));
}

// Stop aborts the held request for 102: the call is marked cancelled, its row keeps its cells, and
// no ending is reported. A fresh Start shares only rows not yet 成功, so 102 appears twice in
// SharedFids and 101 is not sent again.
TEST_F(BatchShareManualClock, StopAbortsTheRequestInFlightAndLeavesTheRow) {
  FillNormal(3);
  api.Hold("102");
  BatchShareWorker worker(api, queue, options, clock, recorder.Batch());
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(clock.AwaitIdle(1));
  clock.Advance(6s);
  ASSERT_TRUE(api.AwaitShareCalls(2));
  const QueueRow before = queue.Row(1);
  worker.Stop();
  EXPECT_EQ(worker.State(), BatchState::Idle);
  worker.Join();  // returns: the held request was aborted
  EXPECT_TRUE(api.Shares()[1].cancelled);
  EXPECT_EQ(queue.Row(1), before);
  EXPECT_EQ(api.Shares().size(), 2u);
  EXPECT_TRUE(recorder.Ends().empty());
  EXPECT_EQ(recorder.Events().back(), "state:idle");

  // A new run starts over and shares what is still unshared.
  api.Release("102");
  clock.SetAutoAdvance(true);
  recorder.Clear();
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(recorder.AwaitEnding(), "done");
  EXPECT_THAT(api.SharedFids(), ElementsAre("101", "102", "102", "103"));
}

// The answer to the request in flight was already on its way when the user stopped: the link
// exists at the service, so the row records it (all six cells), and nothing else is sent.
TEST_F(BatchShareManualClock, SuccessArrivingJustAfterAStopIsRecorded) {
  FillNormal(2);
  api.Hold("101");
  api.IgnoreCancel("101");
  BatchShareWorker worker(api, queue, options, clock, recorder.Batch());
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(api.AwaitShareCalls(1));
  worker.Stop();
  api.Release("101");
  worker.Join();
  const QueueRow row = queue.Row(0);
  EXPECT_EQ(row[kStatus], "成功");
  EXPECT_EQ(row[kLink], "https://pan.example/s/101-1");
  EXPECT_EQ(row[kValidity], "永久");
  // Even with a success recorded after the stop, nothing more is sent and no ending is reported.
  EXPECT_EQ(api.Shares().size(), 1u);
  EXPECT_TRUE(recorder.Ends().empty());
}

// Click starts an idle worker and pauses a running one. Stop while paused goes to Idle with no
// ending message. After that, Stop does nothing and Pause and Continue return false.
TEST_F(BatchShareManualClock, StopWhilePausedEndsWithoutAMessage) {
  FillNormal(3);
  BatchShareWorker worker(api, queue, options, clock, recorder.Batch());
  worker.Click();  // start
  ASSERT_TRUE(clock.AwaitIdle(1));
  worker.Click();  // pause
  EXPECT_EQ(worker.State(), BatchState::Paused);
  worker.Stop();
  worker.Join();
  EXPECT_EQ(worker.State(), BatchState::Idle);
  EXPECT_TRUE(recorder.Ends().empty());
  EXPECT_THAT(recorder.Events(),
              ElementsAre("state:running", "started", "state:paused", "state:idle"));
  EXPECT_EQ(api.Shares().size(), 1u);
  worker.Stop();  // nothing runs: harmless
  EXPECT_FALSE(worker.Pause());
  EXPECT_FALSE(worker.Continue());
}

// Start is refused both while running and while paused. Only the first row was shared before the
// stop.
TEST_F(BatchShareManualClock, SecondStartWhileActiveIsRefused) {
  FillNormal(2);
  BatchShareWorker worker(api, queue, options, clock, recorder.Batch());
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(clock.AwaitIdle(1));
  EXPECT_FALSE(worker.Start());
  worker.Pause();
  EXPECT_FALSE(worker.Start());
  worker.Stop();
  worker.Join();
  EXPECT_EQ(api.Shares().size(), 1u);
}

// --- Rows that move or go while a run is on them ---------------------------------------------

TEST_F(BatchShareManualClock, ResultLandsInTheSentRowAfterRowsAboveAreDeleted) {
  FillNormal(5);
  api.Hold("103");
  BatchShareWorker worker(api, queue, options, clock, recorder.Batch());
  SetOptions([](ShareOptionValues& o) { o.waitText = "0"; });
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(api.AwaitShareCalls(3));
  queue.DeleteRow(0);  // rows above the one in flight
  queue.DeleteRow(0);
  api.Release("103");
  clock.SetAutoAdvance(true);
  EXPECT_EQ(recorder.AwaitEnding(), "done");

  ASSERT_EQ(queue.RowCount(), 3);
  EXPECT_EQ(queue.Cell(0, kFid), "103");
  EXPECT_EQ(queue.Cell(0, kLink), "https://pan.example/s/103-1");
  EXPECT_EQ(queue.Cell(1, kLink), "https://pan.example/s/104-1");
  // No row skipped and none shared twice although the indices moved.
  EXPECT_THAT(api.SharedFids(), ElementsAre("101", "102", "103", "104", "105"));
}

// The answer for a row deleted while its request was out is dropped. The remaining rows get their
// own links.
TEST_F(BatchShareManualClock, ResultOfADeletedRowIsDropped) {
  FillNormal(3);
  api.Hold("102");
  SetOptions([](ShareOptionValues& o) { o.waitText = "0"; });
  BatchShareWorker worker(api, queue, options, clock, recorder.Batch());
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(api.AwaitShareCalls(2));
  queue.DeleteRow(1);
  const auto after = queue.Snapshot();
  api.Release("102");
  clock.SetAutoAdvance(true);
  EXPECT_EQ(recorder.AwaitEnding(), "done");
  ASSERT_EQ(queue.RowCount(), 2);
  EXPECT_EQ(queue.Cell(0, kLink), "https://pan.example/s/101-1");
  EXPECT_EQ(queue.Cell(1, kLink), "https://pan.example/s/103-1");
  EXPECT_THAT(api.SharedFids(), ElementsAre("101", "102", "103"));
}

// A row deleted before its turn is never visited, and a row appended mid-run is not picked up, so
// only 101 and 103 are sent.
TEST_F(BatchShareManualClock, RowsDeletedOrAddedBeforeTheirTurnAreNotVisited) {
  FillNormal(3);
  api.Hold("101");
  SetOptions([](ShareOptionValues& o) { o.waitText = "0"; });
  BatchShareWorker worker(api, queue, options, clock, recorder.Batch());
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(api.AwaitShareCalls(1));
  queue.DeleteRow(1);  // fid 102
  QueueRow extra;
  extra[kFid] = "999";
  queue.Append(extra);
  api.Release("101");
  clock.SetAutoAdvance(true);
  EXPECT_EQ(recorder.AwaitEnding(), "done");
  EXPECT_THAT(api.SharedFids(), ElementsAre("101", "103"));
}

// --- Manual share ----------------------------------------------------------------------------

TEST_F(BatchShare, ManualShareResharesAndWaitsTheFixedWait) {
  Fill({"成功", "正常"});
  SetOptions([](ShareOptionValues& o) {
    o.randomWait = true;  // not used by the manual share
    o.waitLowerText = "50";
    o.waitUpperText = "60";
    o.onlyFailed = true;  // not read either
  });
  const ManualShareResult result = ShareRowNow(api, queue, options, clock, queue.IdAt(0));
  EXPECT_EQ(result.outcome, netdisk::ShareOutcome::Success);
  ASSERT_TRUE(result.result.has_value());
  EXPECT_EQ(result.result->kind, RowResult::Kind::Shared);
  EXPECT_EQ(*result.result, *queue.Result(0));
  EXPECT_EQ(queue.Cell(0, kLink), "https://pan.example/s/101-1");
  EXPECT_EQ(clock.Now(), At(12, 0, 19));  // returns six seconds after the answer
}

// The outcome singles out only the rate limit. The other error is Failed, with ServiceErrno 2 in
// its result, and neither attempt changes the queue.
TEST_F(BatchShare, ManualShareTellsOnlyTheRateLimit) {
  Fill({"正常", "正常"});
  api.shareAnswer = [](const std::string& fid, int) {
    return fid == "101" ? kRateLimited : kOtherError;
  };
  const auto before = queue.Snapshot();
  auto limited = ShareRowNow(api, queue, options, clock, queue.IdAt(0));
  EXPECT_EQ(limited.outcome, netdisk::ShareOutcome::RateLimited);
  auto failed = ShareRowNow(api, queue, options, clock, queue.IdAt(1));
  EXPECT_EQ(failed.outcome, netdisk::ShareOutcome::Failed);
  ASSERT_TRUE(failed.result.has_value());
  EXPECT_EQ(FailureKey::Of(failed.result->failure), (FailureKey{FailureKind::ServiceErrno, 2}));
  EXPECT_EQ(queue.Snapshot(), before);
}

// The share runs on its own thread and reports through the callback, and a second Start is refused
// while it runs. Deleting the row above moves the shared row to index 0 with its 成功 status. Cancel
// cuts the 6 s wait, so the clock stays at 12:00:13.
TEST_F(BatchShareManualClock, ManualShareOnItsThreadReportsAndCanBeCancelled) {
  Fill({"正常", "正常"});
  const RowId second = queue.IdAt(1);
  std::mutex m;
  std::optional<ManualShareResult> got;
  ManualShare manual(api, queue, options, clock);
  ASSERT_TRUE(manual.Start(second, [&](const ManualShareResult& r) {
    std::lock_guard lock(m);
    got = r;
  }));
  EXPECT_FALSE(manual.Start(second, nullptr));  // one manual share at a time
  ASSERT_TRUE(clock.AwaitIdle(1));              // shared, now in its 6 s wait
  queue.DeleteRow(0);                           // the result stays with its row
  EXPECT_EQ(queue.Cell(0, kStatus), "成功");
  manual.Cancel();
  manual.Join();
  std::lock_guard lock(m);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->outcome, netdisk::ShareOutcome::Success);
  EXPECT_EQ(clock.Now(), At(12, 0, 13));  // the wait was cut short
}

}  // namespace
}  // namespace corvina::queue::testing

namespace corvina::queue::testing {
namespace {

using Kind = netdisk::Failure::Kind;

// The result each kind of answer leaves beside the row: a lost answer after the request went
// out is neither a success nor a failure.
TEST_F(BatchShare, EachAttemptLeavesItsOutcomeAsTheRowsResult) {
  using ResultKind = RowResult::Kind;
  struct Case {
    std::optional<netdisk::Failure> failure;
    std::string body;  // used when no failure
    ResultKind kind;
    FailureKey key;  // Failed, Unknown
  };
  // A transport failure whose third field is true and that had no answer ends as Unknown: the sent
  // Timeout and the BrokenOff. A 502 status or an off-origin answer is still Failed, since an
  // answer came back.
  const std::vector<Case> cases = {
      {netdisk::Failure{Kind::Connect, 0, false, {}}, "", ResultKind::Failed, {Kind::Connect, 0}},
      {netdisk::Failure{Kind::Timeout, 0, false, {}}, "", ResultKind::Failed, {Kind::Timeout, 0}},
      {netdisk::Failure{Kind::Timeout, 0, true, {}}, "", ResultKind::Unknown, {Kind::Timeout, 0}},
      {netdisk::Failure{Kind::BrokenOff, 0, true, {}},
       "",
       ResultKind::Unknown,
       {Kind::BrokenOff, 0}},
      {netdisk::Failure{Kind::Certificate, 0, false, {}},
       "",
       ResultKind::Failed,
       {Kind::Certificate, 0}},
      {netdisk::Failure{Kind::HttpStatus, 502, true, {}},
       "",
       ResultKind::Failed,
       {Kind::HttpStatus, 502}},
      {std::nullopt, "<html>502</html>", ResultKind::Failed, {Kind::NotJson, 0}},
      {std::nullopt, R"({"errno":108})", ResultKind::Failed, {Kind::ServiceErrno, 108}},
      {std::nullopt, R"({"errno":112})", ResultKind::Failed, {Kind::ServiceErrno, 112}},
      {std::nullopt, R"({"errno":777})", ResultKind::Failed, {Kind::ServiceErrno, 777}},
      // Answered, but not by the service's host, or with a link that is not one of its own:
      // nothing made is known, so the row failed.
      {netdisk::Failure{Kind::OffOrigin, 0, true, "evil.test"},
       "",
       ResultKind::Failed,
       {Kind::OffOrigin, 0}},
      {std::nullopt, ShareOk("http://pan.example/s/1"), ResultKind::Failed, {Kind::BadLink, 0}},
      {std::nullopt, ShareOk(LinkOf("L")), ResultKind::Shared, {}},
  };
  // Thirteen rows, one per case, with no wait, so every result is stamped 12:00:13.
  FillNormal(static_cast<int>(cases.size()));
  SetOptions([](ShareOptionValues& o) { o.waitText = "0"; });
  // Session-ending errnos are left out here; each row gets its own case by fid.
  api.shareFailure = [&](const std::string& fid, int) {
    // fid 101 + i picks case i. A nullopt failure sends that case's body instead.
    return cases[std::stoi(fid) - 101].failure;
  };
  api.shareAnswer = [&](const std::string& fid, int) { return cases[std::stoi(fid) - 101].body; };
  BatchShareWorker worker(api, queue, options, clock, recorder.Batch());
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(recorder.AwaitEnding(), "done with failures");
  worker.Join();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::optional<RowResult> result = queue.Result(static_cast<int>(i));
    ASSERT_TRUE(result.has_value()) << i;
    EXPECT_EQ(result->kind, cases[i].kind) << i;
    EXPECT_EQ(result->at, At(12, 0, 13)) << i;
    if (cases[i].kind != ResultKind::Shared) {
      EXPECT_EQ(FailureKey::Of(result->failure), cases[i].key) << i;
    }
  }
  EXPECT_EQ(queue.Result(12)->link, LinkOf("L"));
  EXPECT_EQ(queue.Cell(12, kStatus), "成功");
  EXPECT_EQ(queue.Cell(2, kStatus), "正常");  // unknown is not shared: only-failed takes it again
  const std::vector<RunEnd> ends = recorder.Ends();
  ASSERT_EQ(ends.size(), 1u);
  // Of 13 rows, one is shared, two are Unknown and ten failed. Unknowns stay out of the failure
  // map, which holds each of the ten failed keys once.
  EXPECT_EQ(ends[0].counts.shared, 1);
  EXPECT_EQ(ends[0].counts.unknown, 2);
  EXPECT_EQ(ends[0].counts.failed, 10);
  // Failures counted by kind and number: three errnos apart, the one status, and so on.
  const std::map<FailureKey, int> byFailure = {
      {{Kind::Connect, 0}, 1},        {{Kind::Timeout, 0}, 1},
      {{Kind::Certificate, 0}, 1},    {{Kind::HttpStatus, 502}, 1},
      {{Kind::NotJson, 0}, 1},        {{Kind::ServiceErrno, 108}, 1},
      {{Kind::ServiceErrno, 112}, 1}, {{Kind::ServiceErrno, 777}, 1},
      {{Kind::OffOrigin, 0}, 1},      {{Kind::BadLink, 0}, 1}};
  EXPECT_EQ(ends[0].counts.failures, byFailure);
  EXPECT_EQ(ends[0].counts.NotAttempted(), 0);
}

// A run of successes only ends Done, untroubled and with no failure. The row passed over as 成功 is
// left out of total, so total and shared are both 2.
TEST_F(BatchShare, OnlySuccessesEndWithDoneAndTheCounts) {
  Fill({"成功", "正常", "正常"});
  BatchShareWorker worker(api, queue, options, clock, recorder.Batch());
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(recorder.AwaitEnding(), "done");
  worker.Join();
  const std::vector<RunEnd> ends = recorder.Ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_FALSE(ends[0].Troubled());
  EXPECT_EQ(ends[0].kind, RunEnd::Kind::Done);
  EXPECT_EQ(ends[0].counts.shared, 2);
  EXPECT_EQ(ends[0].counts.total, 2);  // the row passed over as shared is not counted
  EXPECT_EQ(ends[0].counts.NotAttempted(), 0);
  EXPECT_FALSE(ends[0].failure.has_value());
}

// Errno -1 ends the session. The run stops at once with that failure and no wait after it, and the
// two rows never reached count as not attempted.
TEST_F(BatchShare, AccountThatCannotShareEndsTheRunAtOnce) {
  FillNormal(4);
  api.shareAnswers = {ShareOk(LinkOf("a")), R"({"errno":-1})"};
  BatchShareWorker worker(api, queue, options, clock, recorder.Batch());
  ASSERT_TRUE(worker.Start());
  const RunEnd end = recorder.AwaitEnd();
  EXPECT_EQ(Ending(end), "session ended");
  ASSERT_TRUE(end.failure.has_value());
  EXPECT_EQ(FailureKey::Of(*end.failure), (FailureKey{Kind::ServiceErrno, -1}));
  worker.Join();
  EXPECT_THAT(api.SharedFids(), ElementsAre("101", "102"));
  EXPECT_THAT(Waits(), ElementsAre(6s));  // no wait after the ending answer
  EXPECT_EQ(worker.Progress().counts.NotAttempted(), 2);
}

// Row 1 is shared at the start without using clock time, so 2 s into its 6 s wait elapsed is 2 s
// and 4 s are left. position is 1 after the first row and 2 after the second, whose errno 2 fails
// it. After pause and stop, the counts stay readable: one shared, one failed, one not attempted,
// errno 2 the most frequent failure, and no ending.
TEST_F(BatchShareManualClock, ProgressDuringAWaitAndAfterAStop) {
  FillNormal(3);
  api.shareAnswers = {ShareOk(LinkOf("a")), R"({"errno":2})"};
  BatchShareWorker worker(api, queue, options, clock, recorder.Batch());
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(api.AwaitShareCalls(1));
  ASSERT_TRUE(clock.AwaitIdle(1));  // waiting after row 1
  clock.Advance(2s);
  ASSERT_TRUE(clock.AwaitIdle(1));
  RunProgress p = worker.Progress();
  EXPECT_TRUE(p.active);
  EXPECT_EQ(p.position, 1);
  EXPECT_EQ(p.counts.total, 3);
  EXPECT_EQ(p.counts.shared, 1);
  EXPECT_EQ(p.waitLeft, 4s);
  EXPECT_EQ(p.elapsed, 2s);

  clock.Advance(4s);  // row 2 fails, then its wait
  ASSERT_TRUE(api.AwaitShareCalls(2));
  ASSERT_TRUE(clock.AwaitIdle(1));
  worker.Pause();
  p = worker.Progress();
  EXPECT_EQ(p.position, 2);
  EXPECT_EQ(p.counts.failed, 1);
  EXPECT_TRUE(p.paused);
  worker.Stop();
  worker.Join();
  p = worker.Progress();
  EXPECT_FALSE(p.active);
  EXPECT_EQ(p.counts.shared, 1);
  EXPECT_EQ(p.counts.failed, 1);
  EXPECT_EQ(p.counts.MostFrequentFailure(), (FailureKey{Kind::ServiceErrno, 2}));
  EXPECT_EQ(p.counts.NotAttempted(), 1);
  EXPECT_TRUE(recorder.Ends().empty());
}

}  // namespace
}  // namespace corvina::queue::testing
