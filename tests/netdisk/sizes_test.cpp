/*
 * Checks the netdisk size helpers. SizeText picks a unit and rounds. ReadCapacity turns a quota
 * answer into figures, a bar percent and a SizeText label. MeasureFolder starts a size task with
 * one DirSize call, then polls it with TaskQuery on a ScriptedNetdisk until a size, a stop or a
 * bad task id ends it. The SizeFlags it is given are read while it polls and must be found cleared
 * after every measurement, however it ended.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "netdisk/netdisk.h"
#include "scripted_netdisk.h"

namespace corvina::netdisk {
namespace {

using corvina::testing::ScriptedNetdisk;

// Bytes are divided by 1024 per unit step, rounded to two decimals, and trailing zeros are
// dropped: 1034/1024 = 1.0098 gives 1.01 KB, and 1025/1024 = 1.00098 gives 1.00, written 1 KB. The
// unit is chosen before rounding, so 1048575 B (1023.999 KB) stays 1024 KB. GB is the top unit, so
// 5 TiB reads 5120 GB.
TEST(SizeText, PicksTheUnitRoundsHalvesAwayFromZeroAndWritesTheShortestForm) {
  struct Case {
    double bytes;
    const char* text;
  };
  const double tib = 1024.0 * 1024 * 1024 * 1024;
  // The last two cases show that a fraction of a byte is kept (1.5 B) and that -0.001 rounds to
  // zero and prints without a sign.
  for (const Case& c : {
           Case{0, "0 B"},
           Case{1023, "1023 B"},
           Case{1024, "1 KB"},
           Case{1025, "1 KB"},
           Case{1034, "1.01 KB"},
           Case{1152, "1.13 KB"},  // 1.125: a half, rounded up
           Case{1408, "1.38 KB"},  // 1.375
           Case{1536, "1.5 KB"},
           Case{2048, "2 KB"},
           Case{1048575, "1024 KB"},
           Case{1048576, "1 MB"},
           Case{1234567, "1.18 MB"},
           Case{1073741823, "1024 MB"},
           Case{1073741824, "1 GB"},
           Case{3000000000.0, "2.79 GB"},
           Case{5 * tib, "5120 GB"},
           Case{1.5, "1.5 B"},
           Case{-0.001, "0 B"},
       }) {
    EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
  }
}

// Counts may come as JSON numbers or as numeric strings. A body that is not JSON leaves zeros, a
// non-numeric used reads 0 while total still parses, and a zero total gives 0 percent.
TEST(ReadCapacity, PercentIsUsedOverTotalTimesHundredCutTowardZero) {
  struct Case {
    const char* body;
    std::int64_t used, total;
    int percent;
    const char* label;
  };
  for (const Case& c : {
           // The expected 28 follows the order in the test name: 29/100 as a double is just under
           // 0.29, times 100 is just under 29, and cutting toward zero gives 28.
           Case{R"({"errno":0,"used":29,"total":100})", 29, 100, 28, "29 B/100 B"},
           Case{R"({"errno":0,"used":50,"total":100})", 50, 100, 50, "50 B/100 B"},
           Case{R"({"used":0,"total":0})", 0, 0, 0, "0 B/0 B"},
           Case{R"({"used":"3000000000","total":"5497558138880"})", 3000000000, 5497558138880, 0,
                "2.79 GB/5120 GB"},
           Case{R"({"used":5497558138880,"total":5497558138881})", 5497558138880, 5497558138881, 99,
                "5120 GB/5120 GB"},
           // over quota: the bar stays in its range, the label keeps the true figures
           Case{R"({"used":300,"total":100})", 300, 100, 100, "300 B/100 B"},
           Case{"<html>502</html>", 0, 0, 0, "0 B/0 B"},
           Case{"", 0, 0, 0, "0 B/0 B"},
           Case{R"({"used":"abc","total":100})", 0, 100, 0, "0 B/100 B"},
       }) {
    const Capacity cap = ReadCapacity(c.body);
    EXPECT_EQ(cap.used, c.used) << c.body;
    EXPECT_EQ(cap.total, c.total) << c.body;
    EXPECT_EQ(cap.percent, c.percent) << c.body;
    EXPECT_EQ(cap.label, c.label) << c.body;
  }
}

// Builds a finished-task answer whose one entry has the size spliced in unquoted, so callers pass
// a JSON number as text; \/ is JSON's escaped slash, kept literal by the raw string.
std::string SizeAnswer(const std::string& size) {
  return R"({"errno":0,"list":[{"size":)" + size + R"(,"path":"\/a"}]})";
}

// 123456789012345678 is above 2^53, where a double no longer holds every integer, so the expected
// poll argument shows the id is carried as its digits. Poll 1 is an empty body and polls 2 and 3
// an empty list; none of them ends the measurement, and poll 4 brings the size: one DirSize and
// four TaskQuery calls.
TEST(MeasureFolder, PollsUntilTheSizeArrivesWithTheTasksId) {
  ScriptedNetdisk api;
  api.dirSizeAnswer = R"({"errno":0,"taskid":123456789012345678})";
  api.taskAnswer = [](int n) {
    if (n == 1) return std::string();                           // a failed poll
    if (n < 4) return std::string(R"({"errno":0,"list":[]})");  // not done yet
    return SizeAnswer("3000000000");
  };
  SizeFlags flags;
  EXPECT_EQ(MeasureFolder(api, "/a b", flags).bytes, 3000000000);
  ASSERT_EQ(api.calls.size(), 5u);
  EXPECT_EQ(api.calls[0].name, "DirSize");
  EXPECT_EQ(api.calls[0].args[0], "/a b");
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(api.calls[i].name, "TaskQuery");
    EXPECT_EQ(api.calls[i].args[0], "123456789012345678");  // every digit of a big id
  }
}

// A stop is looked at after the poll in which it arrives, so that poll counts: a skip set in poll
// 5 gives five polls, and a skip pending before the start still costs one poll. When the stopping
// poll also brings a size, the stop wins and the size is dropped.
TEST(MeasureFolder, SkipTimeLimitAndCancelEndTheFolderAsSkippedAndResetTheFlags) {
  struct Case {
    const char* what;
    int stopAtPoll;    // the poll during which the stop happens
    bool pendingSkip;  // skip chosen before the measurement started
    bool skip, timeout, cancel;
    bool sizeOnStopPoll;
    int expectedPolls;
  };
  for (const Case& c : {
           Case{"skip chosen beforehand", 0, true, false, false, false, false, 1},
           Case{"skip while polling", 5, false, true, false, false, false, 5},
           Case{"time limit while polling", 3, false, false, true, false, false, 3},
           Case{"time limit in the poll that brings the size", 2, false, false, true, false, true,
                2},
           Case{"skip in the poll that brings the size", 2, false, true, false, false, true, 2},
           Case{"cancelled by the user", 4, false, false, false, true, false, 4},
       }) {
    ScriptedNetdisk api;
    SizeFlags flags;
    std::atomic<bool> cancel{false};
    flags.skipRequest = c.pendingSkip;
    // Polls are numbered from 1, so a stopAtPoll of 0 never fires and only the pending skip acts.
    api.taskAnswer = [&](int n) {
      if (n == c.stopAtPoll) {
        if (c.skip) flags.skipRequest = true;
        if (c.timeout) flags.timedOut = true;
        if (c.cancel) cancel = true;
        if (c.sizeOnStopPoll) return SizeAnswer("2048");
      }
      // Past poll 50 the answer carries a size, so a measurement that ignores its stop still ends
      // and the case fails instead of hanging.
      if (n > 50) ADD_FAILURE() << c.what << ": still polling";
      return n > 50 ? SizeAnswer("1") : std::string(R"({"errno":0,"list":[]})");
    };
    EXPECT_EQ(MeasureFolder(api, "/a", flags, &cancel).bytes, std::nullopt) << c.what;
    EXPECT_EQ(api.taskQueries, c.expectedPolls) << c.what;
    EXPECT_FALSE(flags.skipRequest.load()) << c.what;
    EXPECT_FALSE(flags.timedOut.load()) << c.what;
  }
}

// A cancel already raised ends the measurement before DirSize is sent, yet the timedOut set
// beforehand is still consumed.
TEST(MeasureFolder, AlreadyCancelledSendsNothing) {
  ScriptedNetdisk api;
  SizeFlags flags;
  flags.timedOut = true;
  std::atomic<bool> cancel{true};
  EXPECT_EQ(MeasureFolder(api, "/a", flags, &cancel).bytes, std::nullopt);
  EXPECT_TRUE(api.calls.empty());
  EXPECT_FALSE(flags.timedOut.load());
}

// An empty DirSize answer gives an empty task id, and polling goes on with it: poll 2 brings 1536,
// so there are three calls in all.
TEST(MeasureFolder, AFailedStartStillPollsWithTheEmptyTaskId) {
  ScriptedNetdisk api;
  api.dirSizeAnswer = "";
  api.taskAnswer = [](int n) { return n < 2 ? std::string() : SizeAnswer("1536"); };
  SizeFlags flags;
  EXPECT_EQ(MeasureFolder(api, "/a", flags).bytes, 1536);
  ASSERT_EQ(api.calls.size(), 3u);
  EXPECT_EQ(api.calls[1].args[0], "");
}

// A taskid is put into the poll's URL: one that is not a plain number ends the measurement
// with its reason before any poll, and the flags are consumed as after any measurement.
TEST(MeasureFolder, ATaskIdThatIsNotANumberFailsWithoutAPoll) {
  for (const char* answer : {R"({"errno":0,"taskid":"1&bdstoken=EVIL&x=@evil.test:1/#frag"})",
                             R"({"errno":0,"taskid":"12 34"})", R"({"errno":0,"taskid":-7})",
                             R"({"errno":0,"taskid":1.5})"}) {
    ScriptedNetdisk api;
    api.dirSizeAnswer = answer;
    api.taskAnswer = [](int) { return SizeAnswer("1"); };
    SizeFlags flags;
    flags.timedOut = true;
    const FolderSize size = MeasureFolder(api, "/a", flags);
    EXPECT_EQ(size.bytes, std::nullopt) << answer;
    ASSERT_TRUE(size.failure.has_value()) << answer;
    EXPECT_EQ(size.failure->kind, Failure::Kind::BadTaskId) << answer;
    EXPECT_EQ(api.TaskQueries(), 0) << answer;
    EXPECT_FALSE(flags.timedOut.load()) << answer;
  }
}

// result starts at 0 so that only a real nullopt passes. The loop waits for the first poll, or for
// the worker to have returned, so it cannot spin forever. The limit raised from this thread must
// then end a task that would otherwise be polled endlessly, and join orders the worker's writes
// before the checks.
TEST(MeasureFolder, ATimeLimitSetFromAnotherThreadEndsAnEndlessTask) {
  ScriptedNetdisk api;  // the task never finishes
  SizeFlags flags;
  std::optional<std::int64_t> result = 0;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    result = MeasureFolder(api, "/never", flags).bytes;
    returned = true;
  });
  // The limit comes while the task is being polled.
  while (api.TaskQueries() == 0 && !returned) std::this_thread::yield();
  flags.timedOut = true;
  worker.join();
  EXPECT_EQ(result, std::nullopt);
  EXPECT_GT(api.TaskQueries(), 0);
  EXPECT_FALSE(flags.timedOut.load());
}

}  // namespace
}  // namespace corvina::netdisk
