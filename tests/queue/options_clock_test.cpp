/*
 * Tests how share options are read from text and how the queue's clocks wait. WholeNumber and
 * Number read a leading number from option text, and TimedCycleRows, SizeLimitMs and WaitSeconds
 * build row counts, milliseconds and seconds on top of them. ShareOptions is checked to hand a
 * reader only snapshots with every field of an Update applied. The clock tests pin TZ to UTC to
 * check the date text and minute flooring, then check that FakeClock and SystemClock return at a
 * deadline or on a WakeSignal notification, including one sent before the wait.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>

#include "fake_clock.h"
#include "queue/clock.h"
#include "queue/share_options.h"

namespace corvina::queue {
namespace {

using namespace std::chrono_literals;

TEST(ShareOptionsText, WholeNumbers) {
  // Only a leading integer is read: trailing text and any fraction are dropped, a leading space or
  // sign is accepted, and no leading digit (including a full-width one) gives 0. Values past the
  // 32-bit range clamp, so "99999999999999999999" gives 2147483647.
  for (auto [text, value] : std::initializer_list<std::pair<const char*, std::int64_t>>{
           {"6", 6},
           {"", 0},
           {"abc", 0},
           {"12abc", 12},
           {" 7", 7},
           {"-3", -3},
           {"+4", 4},
           {"6.5", 6},
           {"０", 0},
           {"99999999999999999999", 2147483647},
           {"-99999999999999999999", -2147483648LL}}) {
    EXPECT_EQ(WholeNumber(text), value) << "[" << text << "]";
  }
}

TEST(ShareOptionsText, Numbers) {
  // "1.5s" giving 1.5 shows a trailing unit is ignored, and ".5" shows no digit is needed before
  // the dot.
  for (auto [text, value] : std::initializer_list<std::pair<const char*, double>>{{"60.0", 60},
                                                                                  {"1.5", 1.5},
                                                                                  {"1.5s", 1.5},
                                                                                  {"", 0},
                                                                                  {"abc", 0},
                                                                                  {".5", 0.5},
                                                                                  {"-2", -2}}) {
    EXPECT_DOUBLE_EQ(Number(text), value) << "[" << text << "]";
  }
}

// A row count comes only from a positive text whose value is whole; "60.0" counts, "4.5", zero,
// negatives and unreadable text give none.
TEST(ShareOptionsText, TimedCycleRowsOnlyForCountsAWholeNumberCanEqual) {
  for (auto [text, rows] : std::initializer_list<std::pair<const char*, std::int64_t>>{
           {"60", 60}, {"60.0", 60}, {"4", 4}, {"1", 1}}) {
    ShareOptionValues o;
    o.timedCountText = text;
    EXPECT_EQ(TimedCycleRows(o), std::optional<std::int64_t>(rows)) << text;
  }
  for (const char* text : {"0", "-4", "4.5", "", "abc", "0.0"}) {
    ShareOptionValues o;
    o.timedCountText = text;
    EXPECT_EQ(TimedCycleRows(o), std::nullopt) << text;
  }
}

// Seconds become milliseconds with the fraction dropped: 0.0015 s gives 1 ms, 0.0005 s gives 0.
// Negative text gives 0, and a huge value clamps to 2147483647.
TEST(ShareOptionsText, SizeLimitInWholeMilliseconds) {
  for (auto [text, ms] :
       std::initializer_list<std::pair<const char*, std::int64_t>>{{"6", 6000},
                                                                   {"1.5", 1500},
                                                                   {"0.0015", 1},
                                                                   {"0", 0},
                                                                   {"", 0},
                                                                   {"abc", 0},
                                                                   {"-3", 0},
                                                                   {"0.0000001", 0},
                                                                   {"0.0005", 0},
                                                                   {"99999999999", 2147483647}}) {
    ShareOptionValues o;
    o.sizeLimitText = text;
    EXPECT_EQ(SizeLimitMs(o), ms) << "[" << text << "]";
  }
}

TEST(ShareOptionsText, WaitSecondsFixedOrDrawnWithOrderedBounds) {
  ShareOptionValues o;
  std::vector<std::pair<std::int64_t, std::int64_t>> asked;
  // The draw records the bounds it was asked for and returns the upper one, so the test can see
  // which range WaitSeconds asked for.
  auto draw = [&](std::int64_t lo, std::int64_t hi) {
    asked.emplace_back(lo, hi);
    return hi;
  };
  o.waitText = "abc";
  EXPECT_EQ(WaitSeconds(o, draw), 0);
  o.waitText = "-5";
  EXPECT_EQ(WaitSeconds(o, draw), 0);
  o.waitText = "7";
  EXPECT_EQ(WaitSeconds(o, draw), 7);
  // A fixed wait never draws; unreadable or negative text gives 0.
  EXPECT_TRUE(asked.empty());

  o.randomWait = true;
  o.waitLowerText = "8";
  o.waitUpperText = "3";
  // Bounds given as 8 and 3 are asked for as {3, 8}, so WaitSeconds orders them before drawing;
  // the draw then returns 8.
  EXPECT_EQ(WaitSeconds(o, draw), 8);
  o.waitLowerText = "x";
  o.waitUpperText = "-4";
  EXPECT_EQ(WaitSeconds(o, draw), 0);  // a negative draw means no wait
  EXPECT_EQ(asked, (std::vector<std::pair<std::int64_t, std::int64_t>>{{3, 8}, {-4, 0}}));
  EXPECT_EQ(FixedWaitSeconds(o), 7);  // the manual share ignores the range
}

TEST(ShareOptionsStore, ReadersSeeWholeUpdates) {
  ShareOptions options;
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0};
  std::thread reader([&] {
    while (!done) {
      const ShareOptionValues v = options.Get();
      // Each Update sets both texts to the same number, so a snapshot where they differ would be
      // one taken midway through an update.
      if (v.waitLowerText != v.waitUpperText && v.waitLowerText != "6") ++mixed;
    }
  });
  for (int i = 0; i < 5000; ++i) {
    options.Update([&](ShareOptionValues& v) {
      v.waitLowerText = std::to_string(i);
      v.waitUpperText = std::to_string(i);
    });
  }
  done = true;
  reader.join();
  EXPECT_EQ(mixed.load(), 0);
}

// --- Clock ---------------------------------------------------------------------------------

class LocalTimeIsUtc : public ::testing::Test {
 protected:
  // Local-time formatting then yields the same fields as the UTC instants Utc builds; tzset makes
  // the C library reread TZ.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // Puts back the saved zone, or removes TZ if it was unset, so later tests run in the process's
  // own zone.
  void TearDown() override {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> saved_;
};

WallTime Utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  using namespace std::chrono;
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

TEST_F(LocalTimeIsUtc, DateTimeTextToTheSecondWithoutFileNameBreakers) {
  // The extra 999 ms shows the text cuts to the whole second instead of rounding up.
  const std::string text = DateTimeText(Utc(2026, 12, 13, 13, 30, 7) + 999ms);
  EXPECT_EQ(text, "2026年12月13日13时30分07秒");
  EXPECT_EQ(DateTimeText(Utc(2027, 1, 2, 3, 4, 5)), "2027年01月02日03时04分05秒");
  // Characters that break file names, and the space, must be absent from the text.
  for (char bad : std::string("\\/:*?\"<>| ")) {
    EXPECT_EQ(text.find(bad), std::string::npos) << bad;
  }
  EXPECT_EQ(FloorToMinute(Utc(2026, 12, 13, 13, 30, 59) + 500ms), Utc(2026, 12, 13, 13, 30, 0));
}

TEST(FakeClock, AutoAdvanceJumpsToTheDeadlineAndLogsIt) {
  // With auto advance, WaitUntil jumps fake time straight to the deadline, logs the 90 s and
  // returns true.
  FakeClock clock(WallTime{}, /*autoAdvance=*/true);
  WakeSignal wake;
  EXPECT_TRUE(clock.WaitUntil(clock.Steady() + 90s, wake));
  EXPECT_EQ(clock.Now(), WallTime{} + 90s);
  EXPECT_EQ(clock.WaitLog(), (std::vector<std::chrono::nanoseconds>{90s}));
}

TEST(FakeClock, ManualAdvanceWakesAWaiterOnlyAtItsDeadline) {
  FakeClock clock(WallTime{});
  WakeSignal wake;
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    EXPECT_TRUE(clock.WaitUntil(clock.Steady() + 10s, wake));
    returned = true;
  });
  // Advancing before the waiter has blocked would let the time move before its wait began.
  ASSERT_TRUE(clock.AwaitIdle(1));
  clock.Advance(9s);
  ASSERT_TRUE(clock.AwaitIdle(1));  // woke, saw 9 s, slept again
  EXPECT_FALSE(returned.load());
  // The last second reaches the 10 s deadline, so WaitUntil returns true and the join can finish.
  clock.Advance(1s);
  waiter.join();
  EXPECT_TRUE(returned.load());
}

TEST(FakeClock, NotifyBeforeTheWaitIsNotLost) {
  for (Clock* clock : std::initializer_list<Clock*>{new SystemClock, new FakeClock(WallTime{})}) {
    WakeSignal wake;
    // The notice comes before the wait, so even a wait until kForever must find it pending and
    // return false.
    wake.Notify();
    EXPECT_FALSE(clock->WaitUntil(kForever, wake));  // returns at once
    delete clock;
  }
}

TEST(SystemClock, NotifyCutsAWaitShort) {
  SystemClock clock;
  WakeSignal wake;
  const auto begin = std::chrono::steady_clock::now();
  std::thread notifier([&] {
    std::this_thread::sleep_for(20ms);
    wake.Notify();
  });
  // False means Notify ended the wait; the 30 s bound shows it ended long before the 60 s
  // deadline.
  EXPECT_FALSE(clock.WaitUntil(clock.Steady() + 60s, wake));
  notifier.join();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 30s);
}

}  // namespace
}  // namespace corvina::queue
