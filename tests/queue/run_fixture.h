// What the share-run tests have in common: a queue, options, a fake clock, the scripted
// service and a recorder for the workers' callbacks.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fake_clock.h"
#include "queue/clock.h"
#include "queue/share_options.h"
#include "queue/share_queue.h"
#include "queue/share_workers.h"
#include "scripted_netdisk.h"

namespace corvina::queue {
// Failures named in test messages by kind and number.
inline void PrintTo(const FailureKey& key, std::ostream* os) {
  *os << "{kind " << static_cast<int>(key.kind) << ", number " << key.number << "}";
}
}  // namespace corvina::queue

namespace corvina::queue::testing {

using corvina::testing::kOtherError;
using corvina::testing::kRateLimited;
using corvina::testing::LinkOf;
using corvina::testing::ShareCall;
using corvina::testing::ShareOk;
using ScriptedApi = corvina::testing::ScriptedNetdisk;

using namespace std::chrono_literals;

inline WallTime At(int h, int mi, int s) {
  using namespace std::chrono;
  return sys_days{year{2026} / December / 13} + hours{h} + minutes{mi} + seconds{s};
}

using FailureKind = netdisk::Failure::Kind;

// What row `row`'s latest attempt failed with (kind and number); none when it has no result or
// its result is not a failure (shared, unknown).
inline std::optional<FailureKey> FailedWith(const ShareQueue& queue, int row) {
  const std::optional<RowResult> result = queue.Result(row);
  if (!result || result->kind != RowResult::Kind::Failed) return std::nullopt;
  return FailureKey::Of(result->failure);
}

// How a run ended, in short, for assertions that read like the run: "done" (every row
// visited, nothing failed or left unknown), "done, nothing shared", "done with failures",
// "rate limited", "session ended", "not saved".
inline std::string Ending(const RunEnd& end) {
  switch (end.kind) {
    case RunEnd::Kind::RateLimited: return "rate limited";
    case RunEnd::Kind::SessionEnded: return "session ended";
    case RunEnd::Kind::NotSaved: return "not saved";
    case RunEnd::Kind::Done: break;
  }
  if (end.Troubled()) return "done with failures";
  return end.counts.shared > 0 ? "done" : "done, nothing shared";
}

// Everything the workers report, in order, with the fake time of each report.
class Recorder {
 public:
  explicit Recorder(const Clock& clock) : clock_(clock) {}

  BatchCallbacks Batch() {
    BatchCallbacks callbacks;
    callbacks.stateChanged = [this](BatchState s) {
      Add(std::string("state:") + (s == BatchState::Running  ? "running"
                                   : s == BatchState::Paused ? "paused"
                                                             : "idle"));
    };
    callbacks.started = [this] { Add("started"); };
    callbacks.ended = [this](const RunEnd& end) { Finish(end); };
    callbacks.rowDone = [this](RowId id, const RowResult& result) { Row(id, result); };
    return callbacks;
  }
  TimedCallbacks Timed() {
    TimedCallbacks callbacks;
    callbacks.stateChanged = [this](TimedState s) {
      Add(std::string("state:") + (s == TimedState::PausedForCycle ? "paused"
                                   : s == TimedState::Sharing      ? "sharing"
                                                                   : "idle"));
    };
    callbacks.ended = [this](const RunEnd& end) { Finish(end); };
    callbacks.rowDone = [this](RowId id, const RowResult& result) { Row(id, result); };
    return callbacks;
  }

  // The end of the run, once it came; a test failure (and an empty ending) when none came
  // within 10 s of real time.
  RunEnd AwaitEnd() {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, 10s, [&] { return !ends_.empty(); })) {
      ADD_FAILURE() << "the run did not end";
      return {};
    }
    return ends_.front();
  }
  // Ending(AwaitEnd()), or "(none)" when no end came.
  std::string AwaitEnding() {
    {
      std::unique_lock lock(mutex_);
      if (!cv_.wait_for(lock, 10s, [&] { return !ends_.empty(); })) return "(none)";
    }
    return Ending(AwaitEnd());
  }
  std::vector<RunEnd> Ends() const {
    std::lock_guard lock(mutex_);
    return ends_;
  }
  std::vector<std::string> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The rows' reports, in order.
  std::vector<std::pair<RowId, RowResult>> Rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
  }
  WallTime FinishedAt() const {
    std::lock_guard lock(mutex_);
    return finishedAt_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
    ends_.clear();
    rows_.clear();
  }

 private:
  void Add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  void Row(RowId id, const RowResult& result) {
    std::lock_guard lock(mutex_);
    rows_.emplace_back(id, result);
  }
  void Finish(const RunEnd& end) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back("ended:" + Ending(end));
      ends_.push_back(end);
      finishedAt_ = clock_.Now();
    }
    cv_.notify_all();
  }

  const Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
  std::vector<RunEnd> ends_;
  std::vector<std::pair<RowId, RowResult>> rows_;
  WallTime finishedAt_{};
};

class RunTest : public ::testing::Test {
 protected:
  explicit RunTest(bool autoAdvance = true) : clock(At(12, 0, 13), autoAdvance) {}

  // One row per status: fids 101, 102, ... and numbers 1, 2, ...
  void Fill(const std::vector<std::string>& statuses) {
    std::vector<QueueRow> rows;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      QueueRow row;
      row[kNumber] = std::to_string(i + 1);
      row[kName] = "item" + std::to_string(i + 1);
      row[kStatus] = statuses[i];
      row[kFid] = std::to_string(101 + i);
      rows.push_back(row);
    }
    queue.ReplaceAll(std::move(rows));
  }
  void FillNormal(int n) { Fill(std::vector<std::string>(n, "正常")); }

  void SetOptions(const std::function<void(ShareOptionValues&)>& change) { options.Update(change); }

  std::vector<std::chrono::nanoseconds> Waits() const { return clock.WaitLog(); }

  FakeClock clock;
  ScriptedApi api{clock};
  ShareQueue queue;
  ShareOptions options{[] {
    ShareOptionValues v;
    v.accountName = "tester";
    return v;
  }()};
  Recorder recorder{clock};
};

}  // namespace corvina::queue::testing
