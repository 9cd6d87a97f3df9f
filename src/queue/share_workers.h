// The share runs over the queue: the batch run (button 创建链接 / 暂停 / 继续, 停止), the timed
// run (开始 / 停止, every N minutes M rows) and the manual share of one row.
//
// A run visits the rows present when it starts, in queue order, each at most once, following
// each row by its identity: rows deleted before their turn are not visited, rows added later
// are not visited, and a result always lands in the row whose fid was sent (dropped when that
// row has been deleted meanwhile). The six result cells of a success are one update.
//
// Pause, continue and stop take effect at once, also during a wait. A stop aborts the request
// in flight (the row stays as it was) and ends the run without a message. A pause lets the
// request in flight finish and write its row, then holds before the next step; after
// Continue() the wait goes on to its original deadline. No row is ever shared twice in a run.
//
// Callbacks run on the worker's thread, except the state changes made by Start/Pause/
// Continue/Stop, which run on the caller's thread before it returns. The window marshals them
// to its own thread. Callbacks must not call back into the same worker synchronously.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "netdisk/netdisk.h"
#include "queue/clock.h"
#include "queue/results.h"
#include "queue/run_owner.h"
#include "queue/share_options.h"
#include "queue/share_queue.h"

namespace corvina::queue {

// How a batch or timed run ended by itself.
struct RunEnd {
  enum class Kind {
    Done,          // every row of the run visited
    RateLimited,   // errno 110
    SessionEnded,  // the sign-in or the account cannot share any more (EndsSession)
    NotSaved,      // the store could not keep a row's share (saveFault says why)
  };
  std::uint64_t run = 0;  // the run's number (RunProgress::run)
  Kind kind = Kind::Done;
  RunCounts counts;
  // The answer that ended the run early (RateLimited, SessionEnded).
  std::optional<netdisk::Failure> failure;
  std::optional<SaveFault> saveFault;  // NotSaved
  // Something failed or was left unknown, or the service cut the run short: not a success.
  bool Troubled() const { return kind != Kind::Done || counts.failed > 0 || counts.unknown > 0; }
};

// Called on a run's thread for each row it visits: the row and what came of it (Skipped for a
// row passed over as already shared, which keeps its latest result in the queue).
using RowDone = std::function<void(RowId, const RowResult&)>;

// Where a run stands: a snapshot, taken from any thread at any time (the window polls it).
struct RunProgress {
  bool active = false;
  std::uint64_t run = 0;  // numbered from 1 per worker; 0 before the first run
  int position = 0;       // the row being shared or last visited, from 1 (k of counts.total)
  RunCounts counts;
  bool paused = false;                    // the batch run's pause
  std::chrono::milliseconds waitLeft{0};  // until the next row, while waiting
  std::chrono::milliseconds elapsed{0};   // since the run started
  int cycle = 0;                          // timed run: the cycle under way, from 1
  bool pausedForCycle = false;
  WallTime resumeMinute{};  // while pausedForCycle
};

// --- Batch run -----------------------------------------------------------------------------

// 按钮20 reads "创建链接" while idle, "暂停" while running, "继续" while paused.
enum class BatchState { Idle, Running, Paused };

struct BatchCallbacks {
  std::function<void(BatchState)> stateChanged;
  // The run has taken its rows: enable 按钮23.
  std::function<void()> started;
  // The same state reports with the number of the run they belong to, so that a report that
  // arrives after its run has ended (and another began) can be told apart.
  std::function<void(std::uint64_t run, BatchState)> runStateChanged;
  // The run ended by itself: disable 按钮23, caption "创建链接" (stateChanged(Idle) comes
  // first). Never called after Stop().
  std::function<void(const RunEnd&)> ended;
  RowDone rowDone;
};

class BatchShareWorker {
 public:
  BatchShareWorker(netdisk::NetdiskApi& api, ShareQueue& queue, const ShareOptions& options,
                   Clock& clock, BatchCallbacks callbacks = {});
  ~BatchShareWorker();  // stops a run and joins its thread
  BatchShareWorker(const BatchShareWorker&) = delete;
  BatchShareWorker& operator=(const BatchShareWorker&) = delete;

  // Starts a run on a new thread; false when a run is active (running or paused). With
  // `passOverUnknown` the run passes over rows whose latest result is unknown (结果未知).
  bool Start(bool passOverUnknown = false);
  bool Pause();     // Running -> Paused; false otherwise
  bool Continue();  // Paused -> Running; false otherwise
  // 按钮20: start, pause or continue by the current state.
  void Click();
  // Ends the run at once (running or paused); no message follows. Harmless when idle.
  void Stop();
  BatchState State() const;
  // The active run, or the latest one (active false) with its counts as they stand.
  RunProgress Progress() const;
  // Blocks until the run's thread has ended (tests, shutdown).
  void Join();

 private:
  struct Run;
  void Body(std::shared_ptr<Run> run);
  void Report(const std::shared_ptr<Run>& run, BatchState state);

  netdisk::NetdiskApi& api_;
  ShareQueue& queue_;
  const ShareOptions& options_;
  Clock& clock_;
  BatchCallbacks callbacks_;
  std::atomic<std::uint64_t> serial_{0};
  RunOwner<Run> runs_;  // last: its thread is joined before the members above go
};

// --- Timed run -----------------------------------------------------------------------------

enum class TimedState {
  Idle,     // 标签17 "空闲" blue; 按钮26, 按钮20 enabled, 按钮27 disabled; 时钟4 off
  Sharing,  // 标签17 "运行" green; 按钮26, 按钮20 disabled, 按钮27 enabled
  PausedForCycle,  // as Sharing, and the resume check runs every 5 seconds
};

struct TimedCallbacks {
  std::function<void(TimedState)> stateChanged;
  // As in BatchCallbacks.
  std::function<void(std::uint64_t run, TimedState)> runStateChanged;
  // The run ended by itself (rows done, rate limit, session gone); stateChanged(Idle) comes
  // first. Never called after Stop().
  std::function<void(const RunEnd&)> ended;
  RowDone rowDone;
};

// Shares M rows, pauses until the minute N minutes after the cycle's last share (seconds
// dropped), checked every 5 seconds from the moment of the pause like a window timer, so the
// run resumes at the first 5-second check inside that minute; and so on until the rows are
// done. Every visited row is followed by the wait, also a row skipped as already shared; when
// a row ends a cycle its wait comes after the pause.
class TimedShareWorker {
 public:
  TimedShareWorker(netdisk::NetdiskApi& api, ShareQueue& queue, const ShareOptions& options,
                   Clock& clock, TimedCallbacks callbacks = {});
  ~TimedShareWorker();
  TimedShareWorker(const TimedShareWorker&) = delete;
  TimedShareWorker& operator=(const TimedShareWorker&) = delete;

  // False when a run is active; `passOverUnknown` as for the batch run.
  bool Start(bool passOverUnknown = false);
  void Stop();  // at once, no message; the next Start begins fresh counts
  TimedState State() const;
  void Join();

  // The counters of the latest run.
  int VisitedCount() const;
  int CycleCount() const;
  // The minute a paused run resumes at; meaningful while PausedForCycle.
  WallTime ResumeMinute() const;
  RunProgress Progress() const;

  static constexpr std::chrono::seconds kResumeCheckInterval{5};

 private:
  struct Run;
  void Body(std::shared_ptr<Run> run);
  // Reports a state of `run`; false when that run is no longer the active one (stopped).
  bool SetState(const std::shared_ptr<Run>& run, TimedState state);

  netdisk::NetdiskApi& api_;
  ShareQueue& queue_;
  const ShareOptions& options_;
  Clock& clock_;
  TimedCallbacks callbacks_;
  std::atomic<std::uint64_t> serial_{0};
  RunOwner<Run> runs_;  // last: its thread is joined before the members above go
};

// --- Manual share of one row ------------------------------------------------------------

struct ManualShareResult {
  netdisk::ShareOutcome outcome = netdisk::ShareOutcome::Failed;
  bool rowGone = false;  // the row was deleted before its result could be written
  // What the attempt came to; none when the row was gone or the share was cancelled before
  // its request went out.
  std::optional<RowResult> result;
  // The store could not keep the attempt (the request did not go out, or its answer is not
  // on disk; a link made is in the row, unsaved).
  std::optional<SaveFault> notSaved;
};

// 手动分享此项: the fixed wait only, shares the row whatever its status, writes the result to
// that row, then waits the fixed wait before returning. Blocking; `control`,
// when given, aborts the request and cuts the wait short once stopped.
ManualShareResult ShareRowNow(netdisk::NetdiskApi& api, ShareQueue& queue,
                              const ShareOptions& options, Clock& clock, RowId row,
                              RunControl* control = nullptr);

// The manual share as a run of its own: one at a time, on its own thread.
class ManualShare {
 public:
  ManualShare(netdisk::NetdiskApi& api, ShareQueue& queue, const ShareOptions& options,
              Clock& clock);
  ~ManualShare();  // cancels the share in flight and joins its thread
  ManualShare(const ManualShare&) = delete;
  ManualShare& operator=(const ManualShare&) = delete;

  // Shares `row` on the run's thread; `done` is called there when the share and its wait are
  // over or cut short. False while a manual share is going.
  bool Start(RowId row, std::function<void(const ManualShareResult&)> done);
  // Aborts the request in flight and cuts the wait short; `done` is still called.
  void Cancel();
  bool Running() const;
  void Join();

 private:
  struct Run;
  netdisk::NetdiskApi& api_;
  ShareQueue& queue_;
  const ShareOptions& options_;
  Clock& clock_;
  RunOwner<Run> runs_;
};

}  // namespace corvina::queue
