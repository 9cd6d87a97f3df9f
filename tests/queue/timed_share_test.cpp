/*
 * Tests TimedShareWorker, which goes once through the queue's rows, shares the rows it should, and
 * waits after them. After every m counted shares it pauses until the minute that lies n minutes
 * after the cycle's last share, checking the clock every 5 seconds. The TimedShare fixture writes
 * m, n and the wait as option text and reads the share times that the fake API noted. The Recorder
 * turns state changes and the run's ending into event strings and notes when the run finished.
 * With the auto-advancing clock every time is exact. TimedShareManualClock keeps the clock still,
 * so a test can inspect the worker during a pause and then move time itself with Advance.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_clock.h"
#include "run_fixture.h"

namespace corvina::queue::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class TimedShare : public RunTest {
 protected:
  // m is the number of shares per cycle, n the minutes of the pause, and wait the seconds after
  // each row. All three go in as text, so the tests can feed values that do not parse. The wait
  // defaults to "6".
  void Cycle(const char* m, const char* n, const char* wait = "6") {
    SetOptions([&](ShareOptionValues& o) {
      o.timedCountText = m;
      o.timedMinutesText = n;
      o.waitText = wait;
    });
  }
  // The times at which the fake API received each share call, in call order.
  std::vector<WallTime> ShareTimes() const {
    std::vector<WallTime> times;
    for (const auto& call : api.Shares()) times.push_back(call.at);
    return times;
  }
};

class TimedShareManualClock : public TimedShare {
 protected:
  // Each clock wait now blocks until the test advances the clock, and clock.AwaitIdle tells when
  // the worker has reached one.
  TimedShareManualClock() { clock.SetAutoAdvance(false); }
};

TEST_F(TimedShare, TenRowsFourPerCycleEveryThirtyMinutes) {
  FillNormal(10);
  Cycle("4", "30");
  std::vector<WallTime> resumeMinutes;
  TimedShareWorker* self = nullptr;
  TimedCallbacks callbacks = recorder.Timed();
  auto record = callbacks.stateChanged;
  // The state handler reads ResumeMinute from the worker at the moment the pause begins. self is
  // set before Start, so the pointer is valid whenever the handler runs.
  callbacks.stateChanged = [&](TimedState s) {
    if (s == TimedState::PausedForCycle) resumeMinutes.push_back(self->ResumeMinute());
    record(s);
  };
  TimedShareWorker worker(api, queue, options, clock, callbacks);
  self = &worker;
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(recorder.AwaitEnding(), "done");
  worker.Join();

  // Each cycle resumes at the first 5-second check inside the minute 30 minutes after its
  // last share; the wait after that share comes after the pause.
  EXPECT_THAT(ShareTimes(),
              ElementsAreArray({At(12, 0, 13), At(12, 0, 19), At(12, 0, 25), At(12, 0, 31),
                                At(12, 30, 7), At(12, 30, 13), At(12, 30, 19), At(12, 30, 25),
                                At(13, 0, 6), At(13, 0, 12)}));
  // ResumeMinute gives the whole minute the pause waits for, not the moment of the check. The
  // second pause starts at 12:30:25, and its 5 s checks land exactly on 13:00:00, so the next
  // share follows 6 s later at 13:00:06.
  EXPECT_THAT(resumeMinutes, ElementsAre(At(12, 30, 0), At(13, 0, 0)));
  // The tenth row is only the second of its cycle, so its 6 s wait still runs: 13:00:12 + 6 s =
  // 13:00:18.
  EXPECT_EQ(recorder.FinishedAt(), At(13, 0, 18));
  EXPECT_THAT(recorder.Events(),
              ElementsAre("state:sharing", "state:paused", "state:sharing", "state:paused",
                          "state:sharing", "state:idle", "ended:done"));
  // Every row is visited, shared or not.
  EXPECT_EQ(worker.VisitedCount(), 10);
  EXPECT_EQ(worker.State(), TimedState::Idle);
}

TEST_F(TimedShare, LastRowEndingACycleFinishesWithoutPauseOrWait) {
  // Eight rows at four per cycle, and five rows at five per cycle, both end exactly on a cycle
  // boundary. "4.0" shows that a whole count written with a fraction still counts as 4.
  for (auto [rows, m] : {std::pair{8, "4"}, {8, "4.0"}, {5, "5"}}) {
    // Each case gets its own clock starting at 12:00:13, its own API and its own recorder, so
    // share times and events do not carry over from the case before.
    FakeClock fresh(At(12, 0, 13), true);
    ScriptedApi freshApi(fresh);
    Recorder rec(fresh);
    FillNormal(rows);
    Cycle(m, "30");
    TimedShareWorker worker(freshApi, queue, options, fresh, rec.Timed());
    ASSERT_TRUE(worker.Start());
    ASSERT_EQ(rec.AwaitEnding(), "done");
    worker.Join();
    ASSERT_EQ(freshApi.Shares().size(), static_cast<std::size_t>(rows)) << m;
    // The run ends at the time of the last share itself: a row that both ends the run and closes a
    // cycle gets neither a pause nor a wait.
    EXPECT_EQ(rec.FinishedAt(), freshApi.Shares().back().at) << rows << "/" << m;
    const auto events = rec.Events();
    // Eight rows pause once, between the two cycles. Five rows at five per cycle close their only
    // cycle on the last row and never pause.
    EXPECT_EQ(std::count(events.begin(), events.end(), "state:paused"), rows == 8 ? 1 : 0);
  }
}

TEST_F(TimedShare, CountsNoCycleCanReachNeverPause) {
  // Zero, negative, fractional, empty and non-numeric counts all mean that no cycle is ever
  // completed.
  for (const char* m : {"0", "-4", "2.5", "", "abc"}) {
    FakeClock fresh(At(12, 0, 13), true);
    ScriptedApi freshApi(fresh);
    Recorder rec(fresh);
    FillNormal(5);
    Cycle(m, "30");
    TimedShareWorker worker(freshApi, queue, options, fresh, rec.Timed());
    ASSERT_TRUE(worker.Start());
    ASSERT_EQ(rec.AwaitEnding(), "done");
    worker.Join();
    EXPECT_EQ(freshApi.Shares().size(), 5u) << m;
    EXPECT_EQ(rec.FinishedAt(), At(12, 0, 43)) << m;  // five rows, five 6 s waits, no pause
    EXPECT_THAT(rec.Events(), ElementsAre("state:sharing", "state:idle", "ended:done"));
  }
}

TEST_F(TimedShare, SkippedRowsAreWaitedButNotCounted) {
  // The two rows marked "成功" are visited and waited over but not shared, so fids 101 and 103 never
  // reach the API.
  Fill({"成功", "正常", "成功", "正常", "正常"});
  Cycle("2", "30");
  TimedShareWorker worker(api, queue, options, clock, recorder.Timed());
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(recorder.AwaitEnding(), "done");
  worker.Join();
  EXPECT_THAT(api.SharedFids(), ElementsAre("102", "104", "105"));
  // Row 1 is passed at 12:00:13 and waited 6 s. 102 shares at 12:00:19, row 3 is passed at
  // 12:00:25, and 104 at 12:00:31 closes the two-share cycle. The checks from 12:00:31 reach
  // 12:30:01, and 105 follows its 6 s wait at 12:30:07.
  EXPECT_THAT(ShareTimes(), ElementsAre(At(12, 0, 19), At(12, 0, 31), At(12, 30, 7)));
  EXPECT_EQ(recorder.FinishedAt(), At(12, 30, 13));
  EXPECT_EQ(worker.VisitedCount(), 5);
}

TEST_F(TimedShare, RateLimitEndsTheRunWithItsMessage) {
  FillNormal(5);
  Cycle("2", "30");
  api.shareAnswer = [](const std::string& fid, int) {
    // Only the third share is rate limited; every other fid gets a link.
    return fid == "103" ? kRateLimited : ShareOk(LinkOf("link-" + fid));
  };
  const auto before = queue.Snapshot();
  TimedShareWorker worker(api, queue, options, clock, recorder.Timed());
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(recorder.AwaitEnding(), "rate limited");
  worker.Join();
  EXPECT_THAT(api.SharedFids(), ElementsAre("101", "102", "103"));
  EXPECT_EQ(ShareTimes().back(), At(12, 30, 10));    // after one pause and its wait
  EXPECT_EQ(recorder.FinishedAt(), At(12, 30, 10));  // no wait after the rate limit
  // Rows from the rate-limited one onwards keep their cells exactly as they were before the run.
  for (int i : {2, 3, 4}) EXPECT_EQ(queue.Row(i), before[i]);
}

TEST_F(TimedShare, MinutesWithLettersResumeAtTheNextCheck) {
  FillNormal(3);
  // One share per cycle and no wait, so a pause with unreadable minutes follows every share at
  // once.
  Cycle("1", "abc", "0");
  TimedShareWorker worker(api, queue, options, clock, recorder.Timed());
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(recorder.AwaitEnding(), "done");
  // Unreadable minutes resume at the first 5 s check, so the shares fall 5 s apart.
  EXPECT_THAT(ShareTimes(), ElementsAre(At(12, 0, 13), At(12, 0, 18), At(12, 0, 23)));
}

TEST_F(TimedShareManualClock, StopWhilePausedThenAFreshStart) {
  FillNormal(6);
  Cycle("2", "30", "0");
  // With onlyFailed off, the fresh start below shares 101 and 102 again although they already
  // succeeded.
  SetOptions([](ShareOptionValues& o) { o.onlyFailed = false; });
  TimedShareWorker worker(api, queue, options, clock, recorder.Timed());
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(clock.AwaitIdle(1));
  // Two rows shared at m = 2 put the worker into its first pause.
  EXPECT_EQ(worker.State(), TimedState::PausedForCycle);
  EXPECT_EQ(worker.VisitedCount(), 2);
  worker.Stop();
  // Stop during a pause sets the state to Idle at once, before Join returns.
  EXPECT_EQ(worker.State(), TimedState::Idle);
  worker.Join();
  // A stopped run reports no ending; the events show only the state changes.
  EXPECT_TRUE(recorder.Ends().empty());
  EXPECT_THAT(recorder.Events(), ElementsAre("state:sharing", "state:paused", "state:idle"));

  clock.Advance(1h);  // nothing left to resume
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(clock.AwaitIdle(1));
  EXPECT_EQ(worker.State(), TimedState::PausedForCycle);
  EXPECT_EQ(worker.VisitedCount(), 2);
  // The fresh start counts from scratch: two rows visited again and no completed cycles.
  EXPECT_EQ(worker.CycleCount(), 0);
  EXPECT_THAT(api.SharedFids(), ElementsAre("101", "102", "101", "102"));
  worker.Stop();
  worker.Join();
  EXPECT_TRUE(recorder.Ends().empty());
}

TEST_F(TimedShareManualClock, StopAbortsTheRequestInFlight) {
  FillNormal(2);
  // Holding 101 keeps the first share call open, so Stop meets a request in flight.
  api.Hold("101");
  TimedShareWorker worker(api, queue, options, clock, recorder.Timed());
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(api.AwaitShareCalls(1));
  const QueueRow before = queue.Row(0);
  // Start is refused while a run is active.
  EXPECT_FALSE(worker.Start());
  worker.Stop();
  worker.Join();
  // Stop cancels the held call. Its row keeps its old cells and no ending is reported.
  EXPECT_TRUE(api.Shares()[0].cancelled);
  EXPECT_EQ(queue.Row(0), before);
  EXPECT_TRUE(recorder.Ends().empty());
}

TEST_F(TimedShareManualClock, RowsAddedDuringTheRunCauseNoExtraPause) {
  FillNormal(4);
  Cycle("2", "30", "0");
  // 104 is held so a row can be appended while the run is still going.
  api.Hold("104");
  TimedShareWorker worker(api, queue, options, clock, recorder.Timed());
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(clock.AwaitIdle(1));  // paused after rows 1 and 2
  // Thirty minutes reach the resume minute, so the second cycle shares 103 and 104.
  clock.Advance(30min);
  ASSERT_TRUE(api.AwaitShareCalls(4));
  QueueRow extra;
  extra[kFid] = "999";
  queue.Append(extra);  // not part of this run
  api.Release("104");
  EXPECT_EQ(recorder.AwaitEnding(), "done");
  EXPECT_THAT(api.SharedFids(), ElementsAre("101", "102", "103", "104"));
  const auto events = recorder.Events();
  // Only one pause: 104 is the last row of the run and closes the second cycle, so no pause
  // follows. The appended row would have made a third cycle if it had counted.
  EXPECT_EQ(std::count(events.begin(), events.end(), "state:paused"), 1);
}

}  // namespace
}  // namespace corvina::queue::testing

namespace corvina::queue::testing {
namespace {

TEST_F(TimedShareManualClock, ProgressShowsTheCycleAndTheResumeMinuteWhilePaused) {
  FillNormal(3);
  Cycle("2", "30", "0");
  TimedShareWorker worker(api, queue, options, clock, recorder.Timed());
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(api.AwaitShareCalls(2));
  ASSERT_TRUE(clock.AwaitIdle(1));  // paused after the cycle
  RunProgress p = worker.Progress();
  EXPECT_TRUE(p.active);
  EXPECT_TRUE(p.pausedForCycle);
  // While the first pause lasts, cycle reads 1.
  EXPECT_EQ(p.cycle, 1);
  EXPECT_EQ(p.resumeMinute, At(12, 30, 0));
  EXPECT_EQ(p.counts.shared, 2);
  // position counts the rows passed so far: two.
  EXPECT_EQ(p.position, 2);

  // Advancing by the full thirty minutes reaches the resume minute, and the third row is shared.
  clock.Advance(std::chrono::minutes(30));
  ASSERT_TRUE(api.AwaitShareCalls(3));
  EXPECT_EQ(recorder.AwaitEnding(), "done");
  p = worker.Progress();
  EXPECT_FALSE(p.active);
  // After the run, cycle reads 2: the third row began a second cycle.
  EXPECT_EQ(p.cycle, 2);
  EXPECT_FALSE(p.pausedForCycle);
  EXPECT_EQ(p.counts.shared, 3);
}

}  // namespace
}  // namespace corvina::queue::testing
