/*
 * Tests SizeRunner, which measures the folder rows of a queue. For each chosen folder it starts a
 * size task through the API and polls that task with paced clock waits. It stops when a size
 * comes, when a time limit runs out, or when a skip or stop gives the folder up, and it writes the
 * size or "跳过" into the row's size cell. The fixture builds rows with Rows, scripts poll answers
 * through api.taskAnswer, and collects the run ends that the callbacks report, so AwaitEnd can
 * hand them out one at a time. Runs end on their own, so each test waits through AwaitEnd,
 * api.AwaitDirSizeCalls or clock.AwaitIdle before it reads cells.
 */
#include "queue/size_runs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run_fixture.h"

namespace corvina::queue::testing {
namespace {

using ::testing::ElementsAre;

// One reported run end. Only its kind is kept, which is enough to tell which of MeasureAll,
// MeasureMissing or MeasureSelected finished.
struct Ended {
  SizeRunKind kind;
};

// Size runs get a clock that jumps to each deadline: the pauses between polls cost no real
// time, and the time limit runs out only as far as those pauses take the clock.
class SizeRuns : public RunTest {
 protected:
  // autoAdvance makes each clock wait return at once and be logged in clock.WaitLog, which is what
  // the pacing tests compare against.
  SizeRuns() : RunTest(/*autoAdvance=*/true) {
    // Every second poll brings the size.
    api.taskAnswer = [](int n) {
      // n is the 1-based count of task queries. In PollsArePaced it reaches 2 while the first
      // folder is still measured. Odd counts answer an empty list and even counts answer 1536
      // bytes, which the runner writes as "1.5 KB" (1536 / 1024 = 1.5). So with this default, a
      // folder that is not held gets its size on its second poll.
      return n % 2 == 0 ? std::string(R"({"errno":0,"list":[{"size":1536}]})")
                        : std::string(R"({"errno":0,"list":[]})");
    };
  }

  // One row per (type, size); paths /r1, /r2, ...
  void Rows(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::vector<QueueRow> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      QueueRow row;
      // Row numbers count from 1, matching the paths /r1, /r2, and so on.
      row[kNumber] = std::to_string(i + 1);
      row[kFid] = std::to_string(201 + i);
      row[kPath] = "/r" + std::to_string(i + 1);
      row[kType] = rows[i].first;
      row[kSize] = rows[i].second;
      out.push_back(row);
    }
    // ReplaceAll swaps the whole queue, so calling Rows again, as the limit loop does, starts from
    // fresh rows rather than appending.
    queue.ReplaceAll(std::move(out));
  }
  // The size column of every row, in queue order, read from one snapshot so a test can compare the
  // whole column at once.
  std::vector<std::string> Sizes() const {
    std::vector<std::string> sizes;
    for (const auto& row : queue.Snapshot()) sizes.push_back(row[kSize]);
    return sizes;
  }
  // The run-end handler appends the kind under mutex_ and wakes AwaitEnd. The second member is
  // left empty, and a test may fill in its own folder-failure handler afterwards.
  SizeCallbacks Callbacks() {
    return {[this](SizeRunKind kind) {
              {
                // The lock covers only the push and is released before notify_all, so the woken
                // AwaitEnd can take it at once.
                std::lock_guard lock(mutex_);
                ended_.push_back({kind});
              }
              cv_.notify_all();
            },
            {}};
  }
  // The end of the next run, waiting up to 10 s of real time.
  std::optional<Ended> AwaitEnd() {
    std::unique_lock lock(mutex_);
    // taken_ counts the ends already handed out, so each call returns the next one not yet
    // returned. If none arrives within 10 s of real time, nullopt comes back and the caller's
    // ASSERT fails instead of hanging.
    if (!cv_.wait_for(lock, 10s, [&] { return ended_.size() > taken_; })) return std::nullopt;
    return ended_[taken_++];
  }

  // Guards ended_ and taken_, which the runner's callback and the test thread both touch.
  std::mutex mutex_;
  std::condition_variable cv_;
  // Every reported run end, in the order the runner reported them.
  std::vector<Ended> ended_;
  // Index of the next end AwaitEnd will return.
  std::size_t taken_ = 0;
};

TEST_F(SizeRuns, MeasureAllMeasuresEveryFolderAndNothingElse) {
  // The fourth type has a trailing blank, so it is not taken as a folder, and its empty size
  // stays. The third row is a folder that already has a size, and MeasureAll measures it again
  // anyway.
  Rows({{"文件夹", "待获取"}, {"文件", "3 B"}, {"文件夹", "1 KB"}, {"文件夹 ", ""}});
  // Holding /r3 keeps its size call open, so the in-progress mark can be read while the run waits.
  api.Hold("/r3");
  SizeRunner runner(api, queue, options, clock, Callbacks());
  ASSERT_TRUE(runner.MeasureAll());
  ASSERT_TRUE(api.AwaitDirSizeCalls(2));
  // By the time the second size call is made, the first folder already has its size written.
  // Folders are measured one after another, not side by side.
  EXPECT_EQ(queue.Cell(2, kSize), "获取中...");
  EXPECT_EQ(queue.Cell(0, kSize), "1.5 KB");
  api.Release("/r3");
  // Releasing the call lets /r3 poll twice more (queries 3 and 4) and take 1536 bytes as well.
  const auto end = AwaitEnd();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->kind, SizeRunKind::All);
  EXPECT_THAT(Sizes(), ElementsAre("1.5 KB", "3 B", "1.5 KB", ""));
  // Only the two folder rows reached the size call, in queue order. The file row and the row with
  // the blank-ended type were passed over.
  EXPECT_THAT(api.DirSizePaths(), ElementsAre("/r1", "/r3"));
}

TEST_F(SizeRuns, MeasureMissingTakesEmptySkippedAndPendingFoldersOnly) {
  // A folder counts as missing only when its size is exactly empty, "跳过" or "待获取". The fifth size
  // has a trailing blank and the sixth row is a file, so neither is measured, and "2 KB" is kept.
  Rows({{"文件夹", ""},
        {"文件夹", "跳过"},
        {"文件夹", "待获取"},
        {"文件夹", "2 KB"},
        {"文件夹", "跳过 "},
        {"文件", ""}});
  SizeRunner runner(api, queue, options, clock, Callbacks());
  ASSERT_TRUE(runner.MeasureMissing());
  const auto end = AwaitEnd();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->kind, SizeRunKind::Missing);
  EXPECT_THAT(api.DirSizePaths(), ElementsAre("/r1", "/r2", "/r3"));
  // Each of the three measured folders took two polls, so the queries ran 1 to 6 and every even
  // one brought 1536 bytes.
  EXPECT_THAT(Sizes(), ElementsAre("1.5 KB", "1.5 KB", "1.5 KB", "2 KB", "跳过 ", ""));
}

TEST_F(SizeRuns, FilesOnlyQueueChangesNothingAndStillReportsTheEnd) {
  Rows({{"文件", "1 MB"}, {"文件", "2 MB"}});
  const auto before = queue.Snapshot();
  SizeRunner runner(api, queue, options, clock, Callbacks());
  ASSERT_TRUE(runner.MeasureAll());
  // A run with nothing to measure still reports its end, with the kind of the call that started
  // it.
  const auto end = AwaitEnd();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->kind, SizeRunKind::All);
  // The snapshot is equal row for row, so the run wrote nothing, not even an in-progress mark.
  EXPECT_EQ(queue.Snapshot(), before);
  EXPECT_TRUE(api.DirSizePaths().empty());
}

// A size task whose id could go nowhere in a URL: each folder reads "跳过" at once, without a
// poll, the run says which rows and why, and goes on to its end.
TEST_F(SizeRuns, ATaskIdThatIsNotANumberGivesUpTheFolderWithItsReason) {
  Rows({{"文件夹", "待获取"}, {"文件", "3 B"}, {"文件夹", "1 KB"}});
  // Every size call gets this same answer, so both folders fail in the same way.
  api.dirSizeAnswer = R"({"errno":0,"taskid":"1&bdstoken=EVIL"})";
  std::mutex m;
  std::vector<std::pair<RowId, netdisk::Failure>> failed;
  SizeCallbacks callbacks = Callbacks();
  // The failure handler is called from the runner, hence the separate mutex. It receives the row's
  // id and a netdisk::Failure rather than an index.
  callbacks.folderFailed = [&](RowId row, const netdisk::Failure& failure) {
    std::lock_guard lock(m);
    failed.emplace_back(row, failure);
  };
  SizeRunner runner(api, queue, options, clock, callbacks);
  ASSERT_TRUE(runner.MeasureAll());
  ASSERT_TRUE(AwaitEnd().has_value());
  EXPECT_THAT(Sizes(), ElementsAre("跳过", "3 B", "跳过"));
  // No task query at all: each folder is given up before its id could be put into a poll.
  EXPECT_EQ(api.TaskQueries(), 0);
  std::lock_guard lock(m);
  ASSERT_EQ(failed.size(), 2u);
  // The ids are those of rows 0 and 2, the two folders, in measuring order. The file row between
  // them produced no failure.
  EXPECT_EQ(failed[0].first, queue.IdAt(0));
  EXPECT_EQ(failed[1].first, queue.IdAt(2));
  for (const auto& [row, failure] : failed) {
    EXPECT_EQ(failure.kind, netdisk::Failure::Kind::BadTaskId);
  }
}

TEST_F(SizeRuns, PendingSkipGivesUpTheNextFolderAfterOnePoll) {
  Rows({{"文件夹", "待获取"}, {"文件夹", "待获取"}});
  // Every poll answers a size at once, so a folder that is not skipped needs exactly one poll.
  api.taskAnswer = [](int) { return std::string(R"({"list":[{"size":2048}]})"); };
  SizeRunner runner(api, queue, options, clock, Callbacks());
  runner.RequestSkip();  // nothing is measured yet: it waits for the next folder
  ASSERT_TRUE(runner.MeasureAll());
  ASSERT_TRUE(AwaitEnd().has_value());
  EXPECT_THAT(Sizes(), ElementsAre("跳过", "2 KB"));
  // Two queries: the first folder still made its one poll before the waiting skip gave it up, and
  // the second folder made one poll for its 2048 bytes.
  EXPECT_EQ(api.TaskQueries(), 2);
}

TEST_F(SizeRuns, SkipDuringAMeasurementGivesUpThatFolder) {
  Rows({{"文件夹", "待获取"}, {"文件夹", "待获取"}});
  api.taskAnswer = [](int) { return std::string(R"({"list":[]})"); };  // never a size
  SizeRunner runner(api, queue, options, clock, Callbacks());
  ASSERT_TRUE(runner.MeasureAll());
  // Waiting for the first size call makes sure the skip lands on a measurement already under way.
  ASSERT_TRUE(api.AwaitDirSizeCalls(1));
  runner.RequestSkip();
  // The second size call shows that the skip ended the first folder and the run went on.
  ASSERT_TRUE(api.AwaitDirSizeCalls(2));
  // A second skip is needed, because each request gives up only the folder being measured at that
  // time.
  runner.RequestSkip();
  ASSERT_TRUE(AwaitEnd().has_value());
  EXPECT_THAT(Sizes(), ElementsAre("跳过", "跳过"));
}

TEST_F(SizeRuns, PollsArePacedAndTheTimeLimitEndsTheFolderAtItsMillisecond) {
  Rows({{"文件夹", "待获取"}, {"文件夹", "待获取"}});
  // The limit text is read as seconds and may have a fraction: "1.5" gives 1500 ms.
  SetOptions([](ShareOptionValues& o) { o.sizeLimitText = "1.5"; });
  api.taskAnswer = [this](int n) {
    // The second folder reads its own limit, set while the first is measured.
    if (n == 2) SetOptions([](ShareOptionValues& o) { o.sizeLimitText = "3"; });
    return std::string(R"({"list":[]})");  // never a size
  };
  SizeRunner runner(api, queue, options, clock, Callbacks());
  ASSERT_TRUE(runner.MeasureAll());
  ASSERT_TRUE(AwaitEnd().has_value());
  EXPECT_THAT(Sizes(), ElementsAre("跳过", "跳过"));
  // The first poll after 300 ms, then one a second; the limit cuts the last pause and no poll
  // follows it.
  EXPECT_THAT(clock.WaitLog(), ElementsAre(300ms, 1000ms, 200ms, 300ms, 1000ms, 1000ms, 700ms));
  // Worked through: the first folder waits 300 + 1000 = 1300 ms with a poll after each wait, then
  // 200 ms to reach 1500 ms with no poll. The second waits 300 + 1000 + 1000 = 2300 ms with three
  // polls, then 700 ms to reach 3000 ms. That gives 2 + 3 = 5 queries.
  EXPECT_EQ(api.TaskQueries(), 5);
}

TEST_F(SizeRuns, WithoutALimitPollsStayPacedUntilTheSizeComes) {
  std::vector<std::chrono::nanoseconds> expected;
  // Zero, empty, letters and a negative value each leave the folder without a time limit.
  for (const char* text : {"0", "", "abc", "-2"}) {
    Rows({{"文件夹", "待获取"}});
    api.taskAnswer = [](int n) {
      // Only every fiftieth query brings a size. So each pass polls 50 times: once after 300 ms,
      // then 49 times at one-second steps. No pause is shortened, because no limit applies.
      return n % 50 == 0 ? std::string(R"({"list":[{"size":10}]})") : std::string("{}");
    };
    SetOptions([&](ShareOptionValues& o) { o.sizeLimitText = text; });
    SizeRunner runner(api, queue, options, clock, Callbacks());
    ASSERT_TRUE(runner.MeasureAll());
    ASSERT_TRUE(AwaitEnd().has_value());
    EXPECT_EQ(queue.Cell(0, kSize), "10 B") << text;
    expected.push_back(300ms);
    expected.insert(expected.end(), 49, 1000ms);
  }
  EXPECT_EQ(clock.WaitLog(), expected);  // no limit cut any pause
}

TEST_F(SizeRuns, StopGivesUpTheFolderBeingMeasuredAtOnce) {
  Rows({{"文件夹", "待获取"}, {"文件夹", "待获取"}});
  // A limit of "0" means no limit, so only Stop can end the first folder here.
  SetOptions([](ShareOptionValues& o) { o.sizeLimitText = "0"; });
  api.taskAnswer = [](int) { return std::string(R"({"list":[]})"); };
  // With auto advance off, the runner stays in its first wait until the test moves the clock or
  // stops it.
  clock.SetAutoAdvance(false);
  SizeRunner runner(api, queue, options, clock, Callbacks());
  ASSERT_TRUE(runner.MeasureAll());
  ASSERT_TRUE(clock.AwaitIdle(1));  // in the pause before the first poll
  const SizeProgress during = runner.Progress();
  EXPECT_TRUE(during.active);
  EXPECT_EQ(during.done, 0);
  // total counts the two folders chosen for measuring. done is still 0, because the first one is
  // mid-measurement.
  EXPECT_EQ(during.total, 2);
  runner.Stop();
  runner.Join();
  // The folder being measured is marked "跳过", and the folder not yet reached keeps "待获取".
  EXPECT_THAT(Sizes(), ElementsAre("跳过", "待获取"));
  EXPECT_EQ(api.TaskQueries(), 0);
  // Once Join returns, Progress reports the run as no longer active.
  EXPECT_FALSE(runner.Progress().active);
  std::lock_guard lock(mutex_);
  // A stopped run reports no end, so the end handler was never called.
  EXPECT_TRUE(ended_.empty());
}

TEST_F(SizeRuns, SecondRunIsRefusedWhileOneIsActive) {
  Rows({{"文件夹", "待获取"}, {"文件夹", "待获取"}});
  // Holding /r1's size call keeps the first run active while the other entry points are tried.
  api.Hold("/r1");
  SizeRunner runner(api, queue, options, clock, Callbacks());
  ASSERT_TRUE(runner.MeasureAll());
  ASSERT_TRUE(api.AwaitDirSizeCalls(1));
  EXPECT_TRUE(runner.Running());
  // All three entry points refuse while a run is active, and a refused call starts nothing.
  EXPECT_FALSE(runner.MeasureAll());
  EXPECT_FALSE(runner.MeasureMissing());
  EXPECT_FALSE(runner.MeasureSelected(queue.IdAt(1)));
  api.Release("/r1");
  const auto end = AwaitEnd();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->kind, SizeRunKind::All);
  EXPECT_THAT(api.DirSizePaths(), ElementsAre("/r1", "/r2"));  // nothing from the refused runs
  runner.Join();
  std::lock_guard lock(mutex_);
  // Only the accepted run reported an end.
  EXPECT_EQ(ended_.size(), 1u);
}

TEST_F(SizeRuns, MeasureSelectedTakesOneRowWithoutLimit) {
  Rows({{"文件夹", "1 KB"}, {"文件夹", "待获取"}, {"文件", "5 B"}});
  // A 1 s limit is set, but a selected row is measured without any limit.
  SetOptions([](ShareOptionValues& o) { o.sizeLimitText = "1"; });
  SizeRunner runner(api, queue, options, clock, Callbacks());
  ASSERT_TRUE(runner.MeasureSelected(queue.IdAt(0)));
  auto end = AwaitEnd();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->kind, SizeRunKind::Selected);
  // Only the chosen row changed, even though it already had "1 KB". The pending folder at index 1
  // is left alone.
  EXPECT_THAT(Sizes(), ElementsAre("1.5 KB", "待获取", "5 B"));
  EXPECT_THAT(clock.WaitLog(), ElementsAre(300ms, 1000ms));  // paced, and no limit

  ASSERT_TRUE(runner.MeasureSelected(queue.IdAt(2)));  // a file: nothing to measure
  ASSERT_TRUE(AwaitEnd().has_value());
  // Still only /r1: the run on the file row ended without any size call.
  EXPECT_THAT(api.DirSizePaths(), ElementsAre("/r1"));
}

TEST_F(SizeRuns, ResultForADeletedRowIsDroppedAndOthersStayInPlace) {
  Rows({{"文件夹", "待获取"}, {"文件夹", "待获取"}, {"文件夹", "待获取"}});
  api.Hold("/r2");
  SizeRunner runner(api, queue, options, clock, Callbacks());
  ASSERT_TRUE(runner.MeasureAll());
  // By the second size call the first row has its size, and /r2's call is held open.
  ASSERT_TRUE(api.AwaitDirSizeCalls(2));
  // Deleting the held row leaves its coming answer with no row to land on.
  queue.DeleteRow(1);
  queue.DeleteRow(0);  // the third row is now at index 0
  api.Release("/r2");
  ASSERT_TRUE(AwaitEnd().has_value());
  ASSERT_EQ(queue.RowCount(), 1);
  // The third row moved from index 2 to 0, and its own result still reached it.
  EXPECT_EQ(queue.Cell(0, kPath), "/r3");
  // No result was written into the wrong row, so /r2's dropped answer did not overwrite /r3.
  EXPECT_EQ(queue.Cell(0, kSize), "1.5 KB");
}

}  // namespace
}  // namespace corvina::queue::testing
