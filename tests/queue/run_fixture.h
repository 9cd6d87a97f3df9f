// What the share-run tests have in common: a queue, options, a fake clock, the scripted
// service and a recorder for the workers' callbacks.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "queue/clock.h"
#include "queue/share_options.h"
#include "queue/share_queue.h"
#include "queue/share_workers.h"
#include "fake_clock.h"
#include "scripted_netdisk.h"

namespace corvina::queue::testing {

using corvina::testing::kOtherError;
using corvina::testing::kRateLimited;
using corvina::testing::ShareCall;
using corvina::testing::ShareOk;
// The share engine's tests follow cookies from answer to answer.
struct ScriptedApi : corvina::testing::ScriptedNetdisk {
  explicit ScriptedApi(const Clock& clock) : ScriptedNetdisk(clock) { shareSetsSeenCookie = true; }
};

using namespace std::chrono_literals;

inline WallTime At(int h, int mi, int s) {
  using namespace std::chrono;
  return sys_days{year{2026} / December / 13} + hours{h} + minutes{mi} + seconds{s};
}

// Everything the workers report, in order, with the fake time of each report.
class Recorder {
 public:
  explicit Recorder(const Clock& clock) : clock_(clock) {}

  BatchCallbacks Batch() {
    return {[this](BatchState s) { Add(std::string("state:") + BatchButtonCaption(s)); },
            [this] { Add("started"); },
            [this](const std::string& m) { Finish(m); }};
  }
  TimedCallbacks Timed() {
    return {[this](TimedState s) {
              Add(std::string("state:") + (s == TimedState::PausedForCycle ? "paused"
                                           : s == TimedState::Sharing    ? "sharing"
                                                                         : "idle"));
            },
            [this](const std::string& m) { Finish(m); }};
  }

  // The finished message, or "(none)" when none came within 10 s of real time.
  std::string AwaitMessage() {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, 10s, [&] { return !messages_.empty(); })) return "(none)";
    return messages_.front();
  }
  std::vector<std::string> Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<std::string> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  WallTime FinishedAt() const {
    std::lock_guard lock(mutex_);
    return finishedAt_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
    messages_.clear();
  }

 private:
  void Add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  void Finish(const std::string& message) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back("finished:" + message);
      messages_.push_back(message);
      finishedAt_ = clock_.Now();
    }
    cv_.notify_all();
  }

  const Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
  std::vector<std::string> messages_;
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

  void SetOptions(const std::function<void(ShareOptionValues&)>& change) {
    options.Update(change);
  }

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
