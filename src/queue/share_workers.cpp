#include "queue/share_workers.h"

#include <algorithm>
#include <random>

#include "queue/share_cells.h"

namespace corvina::queue {

namespace {

using netdisk::ShareOutcome;

// Waits and resume minutes are held to ranges a time point can carry (a wait box may hold
// any number of digits).
constexpr std::int64_t kMaxWaitSeconds = std::int64_t{1} << 31;
constexpr std::int64_t kMaxCycleMinutes = 100'000'000;  // about 190 years

std::mt19937_64 SeededEngine() {
  std::random_device device;
  std::seed_seq seq{device(), device(), device(), device()};
  return std::mt19937_64(seq);
}

// The options, code and wait one row is shared with; read together when the row's turn comes.
struct RowInputs {
  ShareOptionValues options;
  std::string code;
  std::int64_t waitSeconds = 0;
};

RowInputs ReadRowInputs(const ShareOptions& options, std::mt19937_64& engine) {
  RowInputs in;
  in.options = options.Get();
  in.waitSeconds =
      std::min(kMaxWaitSeconds, WaitSeconds(in.options, [&](std::int64_t lo, std::int64_t hi) {
                 return std::uniform_int_distribution<std::int64_t>(lo, hi)(engine);
               }));
  in.code = in.options.customCode ? in.options.codeText : netdisk::RandomCode();
  return in;
}

// A request aborted by a stop before it had gone out whole.
bool NotAttempted(const netdisk::ShareResult& result) {
  return result.failure && result.failure->kind == netdisk::Failure::Kind::Cancelled &&
         !result.failure->requestSent;
}

struct SharedRow {
  netdisk::ShareResult share;
  std::optional<RowResult> result;  // none when the request never went out
  bool written = false;             // a success found its row still there
  // The store could not keep the attempt: before the request (none went out) or after the
  // answer (a link made but not kept, when the answer was a success).
  std::optional<SaveFault> notSaved;
};

// Sends one row and writes what came of it into the row that was sent: a success's six cells
// at once, and the result beside the cells. The row is marked as being shared on disk before
// its request goes out, and the answer is on disk before the row shows it.
SharedRow ShareRow(netdisk::NetdiskApi& api, ShareQueue& queue, Clock& clock, RowId id,
                   const QueueRow& row, const RowInputs& in, const std::atomic<bool>* cancel) {
  SharedRow out;
  if ((out.notSaved = queue.BeginShare(id, clock.Now()))) return out;
  out.share = netdisk::ShareOne(api, row[kFid], in.code, in.options.validity, cancel);
  const WallTime at = clock.Now();
  if (out.share.outcome == ShareOutcome::Success) {
    // Even when a stop came while the answer was on its way: the link exists, so the row
    // says so.
    const SuccessCells c =
        CellsForSuccess(out.share.link, in.code, in.options.validity, in.options.accountName, at);
    out.result = RowResult::Shared(at, out.share.link, in.code, out.share.shareId);
    const AnswerWrite write = queue.WriteShareAnswer(id,
                                                     {{kStatus, c.status},
                                                      {kLink, c.link},
                                                      {kCode, c.code},
                                                      {kShareTime, c.time},
                                                      {kAccount, c.account},
                                                      {kValidity, c.validity}},
                                                     *out.result);
    out.written = write.written;
    if (write.notKept) {
      // Not on disk, so not counted as shared: the status stays, while the link goes into
      // the row so that it can be exported at once.
      out.notSaved = write.notKept;
      out.result->unsaved = true;
      out.written = queue.SetCellsOf(id, {{kLink, c.link},
                                          {kCode, c.code},
                                          {kShareTime, c.time},
                                          {kAccount, c.account},
                                          {kValidity, c.validity}});
      queue.SetResultOf(id, *out.result);
    }
  } else if (!NotAttempted(out.share)) {
    out.result = RowResult::FromFailure(at, *out.share.failure);
    if ((out.notSaved = queue.WriteShareAnswer(id, {}, *out.result).notKept)) {
      queue.SetResultOf(id, *out.result);
    }
  } else {
    // A request given up before it went out was no attempt: the row keeps its result.
    queue.AbandonShare(id);
  }
  return out;
}

SteadyTime After(Clock& clock, std::int64_t seconds) {
  return clock.Steady() + std::chrono::seconds(seconds);
}

std::chrono::milliseconds Millis(SteadyTime::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d);
}

}  // namespace

// What a run has done so far, shared between its thread and whoever asks for its progress.
class RunBoard {
 public:
  RunBoard(std::uint64_t serial, SteadyTime started) : serial_(serial), started_(started) {}

  void Begin(int total) {
    std::lock_guard lock(mutex_);
    counts_.total = total;
  }
  void Visit(int position) {
    std::lock_guard lock(mutex_);
    position_ = position;
  }
  void Passed() {  // a row skipped as already shared
    std::lock_guard lock(mutex_);
    ++skipped_;
  }
  void Record(const RowResult& result) {
    std::lock_guard lock(mutex_);
    switch (result.kind) {
      case RowResult::Kind::Shared:
        ++counts_.shared;
        if (result.unsaved) ++counts_.unsaved;
        break;
      case RowResult::Kind::Unknown: ++counts_.unknown; break;
      case RowResult::Kind::Failed:
        ++counts_.failed;
        ++counts_.failures[FailureKey::Of(result.failure)];
        break;
      case RowResult::Kind::Skipped:
      case RowResult::Kind::AsStored: break;
    }
  }
  void Waiting(SteadyTime until) {
    std::lock_guard lock(mutex_);
    waitUntil_ = until;
  }
  void Cycle(int cycle, bool paused, WallTime resume) {
    std::lock_guard lock(mutex_);
    cycle_ = cycle;
    pausedForCycle_ = paused;
    resume_ = resume;
  }

  RunProgress Snapshot(const Clock& clock) const {
    std::lock_guard lock(mutex_);
    RunProgress p;
    p.run = serial_;
    p.position = position_;
    p.counts = counts_;
    // Rows passed over as already shared count as not needing an attempt.
    p.counts.total = counts_.total - skipped_;
    const SteadyTime now = clock.Steady();
    if (waitUntil_ > now) p.waitLeft = Millis(waitUntil_ - now);
    p.elapsed = Millis(now - started_);
    p.cycle = cycle_;
    p.pausedForCycle = pausedForCycle_;
    p.resumeMinute = resume_;
    return p;
  }

 private:
  mutable std::mutex mutex_;
  const std::uint64_t serial_;
  const SteadyTime started_;
  RunCounts counts_;
  int skipped_ = 0;
  int position_ = 0;
  SteadyTime waitUntil_{};
  int cycle_ = 0;
  bool pausedForCycle_ = false;
  WallTime resume_{};
};

namespace {

RunEnd MakeEnd(const RunProgress& progress, RunEnd::Kind kind,
               std::optional<netdisk::Failure> failure, std::optional<SaveFault> saveFault) {
  RunEnd end;
  end.saveFault = saveFault;
  end.run = progress.run;
  end.kind = kind;
  end.counts = progress.counts;
  end.failure = std::move(failure);
  return end;
}

template <typename F, typename... Args>
void Call(const F& callback, Args&&... args) {
  if (callback) callback(std::forward<Args>(args)...);
}

// One row's turn in a batch or timed run: the options, code and wait it is visited with, and
// whether it is passed over.
struct RowTurn {
  RowId id = kNoRow;
  QueueRow cells;
  RowInputs in;
  bool passOver = false;  // only-failed mode and the row is already shared
};

// What sharing a row meant for its run.
struct RowAttempt {
  bool stopped = false;                 // the run was stopped meanwhile: it ends, silently
  std::optional<RunEnd::Kind> endsRun;  // the answer ends the run (rate limit, session gone)
  std::optional<netdisk::Failure> failure;
  std::optional<SaveFault> saveFault;  // endsRun NotSaved
};

// The per-row step the batch and the timed run share: each visited row is read with the
// options of that moment, passed over or shared, counted on the run's board and reported.
class RowSteps {
 public:
  RowSteps(netdisk::NetdiskApi& api, ShareQueue& queue, const ShareOptions& options, Clock& clock,
           RunControl& control, RunBoard& board, const RowDone& rowDone, bool passOverUnknown)
      : api_(api),
        queue_(queue),
        options_(options),
        clock_(clock),
        control_(control),
        board_(board),
        rowDone_(rowDone),
        passOverUnknown_(passOverUnknown),
        engine_(SeededEngine()) {}

  // The turn of the run's k-th row (from 0); none when the row has been deleted meanwhile.
  std::optional<RowTurn> Take(std::size_t k, RowId id) {
    RowTurn turn;
    turn.id = id;
    turn.in = ReadRowInputs(options_, engine_);
    std::optional<QueueRow> row = queue_.RowOf(id);
    board_.Visit(static_cast<int>(k + 1));
    if (!row) return std::nullopt;
    turn.cells = std::move(*row);
    turn.passOver = turn.in.options.onlyFailed && IsShared(turn.cells);
    if (passOverUnknown_ && !turn.passOver) {
      const std::optional<RowResult> result = queue_.ResultOf(id);
      turn.passOver = result && result->kind == RowResult::Kind::Unknown;
    }
    return turn;
  }

  void PassOver(const RowTurn& turn) {
    board_.Passed();
    Call(rowDone_, turn.id, RowResult::Skipped(clock_.Now()));
  }

  RowAttempt Share(const RowTurn& turn) {
    const SharedRow shared =
        ShareRow(api_, queue_, clock_, turn.id, turn.cells, turn.in, control_.CancelFlag());
    if (shared.result) {
      board_.Record(*shared.result);
      Call(rowDone_, turn.id, *shared.result);
    }
    RowAttempt attempt;
    attempt.stopped = control_.Stopped();
    if (shared.notSaved) {
      attempt.endsRun = RunEnd::Kind::NotSaved;
      attempt.saveFault = shared.notSaved;
    } else if (shared.share.outcome == ShareOutcome::RateLimited) {
      attempt.endsRun = RunEnd::Kind::RateLimited;
    } else if (shared.share.failure && EndsSession(*shared.share.failure)) {
      attempt.endsRun = RunEnd::Kind::SessionEnded;
    }
    if (attempt.endsRun) attempt.failure = shared.share.failure;
    return attempt;
  }

 private:
  netdisk::NetdiskApi& api_;
  ShareQueue& queue_;
  const ShareOptions& options_;
  Clock& clock_;
  RunControl& control_;
  RunBoard& board_;
  const RowDone& rowDone_;
  const bool passOverUnknown_;
  std::mt19937_64 engine_;
};

}  // namespace

// --- Batch run -----------------------------------------------------------------------------

struct BatchShareWorker::Run {
  Run(Clock& clock, std::uint64_t serial, bool passOverUnknown)
      : control(clock),
        board(serial, clock.Steady()),
        serial(serial),
        passOverUnknown(passOverUnknown) {}
  RunControl control;
  RunBoard board;
  const std::uint64_t serial;
  const bool passOverUnknown;
  std::atomic<bool> paused{false};
};

BatchShareWorker::BatchShareWorker(netdisk::NetdiskApi& api, ShareQueue& queue,
                                   const ShareOptions& options, Clock& clock,
                                   BatchCallbacks callbacks)
    : api_(api),
      queue_(queue),
      options_(options),
      clock_(clock),
      callbacks_(std::move(callbacks)) {}

BatchShareWorker::~BatchShareWorker() {
  Stop();
  Join();
}

bool BatchShareWorker::Start(bool passOverUnknown) {
  // The caption changes before anything the run reports.
  auto run = std::make_shared<Run>(clock_, serial_ + 1, passOverUnknown);
  const bool started = runs_.Start(
      run, [this](std::shared_ptr<Run> r) { Body(std::move(r)); },
      [this, run] {
        ++serial_;
        Report(run, BatchState::Running);
      });
  return started;
}

void BatchShareWorker::Report(const std::shared_ptr<Run>& run, BatchState state) {
  Call(callbacks_.stateChanged, state);
  Call(callbacks_.runStateChanged, run->serial, state);
}

RunProgress BatchShareWorker::Progress() const {
  const std::shared_ptr<Run> run = runs_.Latest();
  if (!run) return {};
  RunProgress p = run->board.Snapshot(clock_);
  p.active = runs_.IsActive(run);
  p.paused = p.active && run->paused;
  return p;
}

bool BatchShareWorker::Pause() {
  const auto run = runs_.Active();
  bool running = false;
  if (!run || !run->paused.compare_exchange_strong(running, true)) return false;
  run->control.Pause();
  Report(run, BatchState::Paused);
  return true;
}

bool BatchShareWorker::Continue() {
  const auto run = runs_.Active();
  bool paused = true;
  if (!run || !run->paused.compare_exchange_strong(paused, false)) return false;
  // Said before the run is let go: a run that then ends at once must not be heard ending
  // before it was heard running again.
  Report(run, BatchState::Running);
  run->control.Continue();
  return true;
}

void BatchShareWorker::Click() {
  const BatchState state = State();
  switch (state) {
    case BatchState::Idle: Start(); break;
    case BatchState::Running: Pause(); break;
    case BatchState::Paused: Continue(); break;
  }
}

void BatchShareWorker::Stop() {
  if (auto run = runs_.Stop()) Report(run, BatchState::Idle);
}

BatchState BatchShareWorker::State() const {
  const auto run = runs_.Active();
  if (!run) return BatchState::Idle;
  return run->paused ? BatchState::Paused : BatchState::Running;
}

void BatchShareWorker::Join() { runs_.Join(); }

void BatchShareWorker::Body(std::shared_ptr<Run> run) {
  RunControl& control = run->control;
  RunBoard& board = run->board;
  RowSteps steps(api_, queue_, options_, clock_, control, board, callbacks_.rowDone,
                 run->passOverUnknown);
  // The rows present now, followed by identity: rows added later are not visited, and a row
  // deleted before its turn is passed over.
  const std::vector<RowId> ids = queue_.Ids();
  board.Begin(static_cast<int>(ids.size()));
  if (control.Stopped()) return;
  Call(callbacks_.started);
  RunEnd::Kind endKind = RunEnd::Kind::Done;
  std::optional<netdisk::Failure> endFailure;
  std::optional<SaveFault> endFault;

  for (std::size_t k = 0; k < ids.size(); ++k) {
    if (!control.Checkpoint()) return;
    const std::optional<RowTurn> turn = steps.Take(k, ids[k]);
    if (!turn) continue;
    if (turn->passOver) {  // passed-over rows cost no wait
      steps.PassOver(*turn);
      continue;
    }
    const RowAttempt attempt = steps.Share(*turn);
    if (attempt.stopped) return;
    if (attempt.endsRun) {
      endKind = *attempt.endsRun;
      endFailure = attempt.failure;
      endFault = attempt.saveFault;
      break;
    }

    // A pause asked for during the request holds here, before the wait begins.
    if (!control.Checkpoint()) return;
    const SteadyTime until = After(clock_, turn->in.waitSeconds);
    board.Waiting(until);
    if (!control.WaitUntil(until)) return;
  }

  if (!runs_.Finish(run)) return;  // stopped meanwhile: no message
  const RunEnd end = MakeEnd(board.Snapshot(clock_), endKind, std::move(endFailure), endFault);
  Report(run, BatchState::Idle);
  Call(callbacks_.ended, end);
}

// --- Timed run -----------------------------------------------------------------------------

struct TimedShareWorker::Run {
  Run(Clock& clock, std::uint64_t serial, bool passOverUnknown)
      : control(clock),
        board(serial, clock.Steady()),
        serial(serial),
        passOverUnknown(passOverUnknown) {}
  RunControl control;
  RunBoard board;
  const std::uint64_t serial;
  const bool passOverUnknown;
  std::atomic<TimedState> state{TimedState::Sharing};
  std::atomic<int> visited{0};
  std::atomic<int> cycle{0};
  std::atomic<WallTime::rep> resumeMinute{0};
};

TimedShareWorker::TimedShareWorker(netdisk::NetdiskApi& api, ShareQueue& queue,
                                   const ShareOptions& options, Clock& clock,
                                   TimedCallbacks callbacks)
    : api_(api),
      queue_(queue),
      options_(options),
      clock_(clock),
      callbacks_(std::move(callbacks)) {}

TimedShareWorker::~TimedShareWorker() {
  Stop();
  Join();
}

bool TimedShareWorker::Start(bool passOverUnknown) {
  auto run = std::make_shared<Run>(clock_, serial_ + 1, passOverUnknown);
  return runs_.Start(
      run, [this](std::shared_ptr<Run> r) { Body(std::move(r)); },
      [this, run] {
        ++serial_;
        Call(callbacks_.stateChanged, TimedState::Sharing);
        Call(callbacks_.runStateChanged, run->serial, TimedState::Sharing);
      });
}

void TimedShareWorker::Stop() {
  if (auto run = runs_.Stop()) {
    Call(callbacks_.stateChanged, TimedState::Idle);
    Call(callbacks_.runStateChanged, run->serial, TimedState::Idle);
  }
}

RunProgress TimedShareWorker::Progress() const {
  const std::shared_ptr<Run> run = runs_.Latest();
  if (!run) return {};
  RunProgress p = run->board.Snapshot(clock_);
  p.active = runs_.IsActive(run);
  return p;
}

TimedState TimedShareWorker::State() const {
  const auto run = runs_.Active();
  return run ? run->state.load() : TimedState::Idle;
}

void TimedShareWorker::Join() { runs_.Join(); }

int TimedShareWorker::VisitedCount() const {
  const auto run = runs_.Latest();
  return run ? run->visited.load() : 0;
}

int TimedShareWorker::CycleCount() const {
  const auto run = runs_.Latest();
  return run ? run->cycle.load() : 0;
}

WallTime TimedShareWorker::ResumeMinute() const {
  const auto run = runs_.Latest();
  return WallTime(WallTime::duration(run ? run->resumeMinute.load() : 0));
}

bool TimedShareWorker::SetState(const std::shared_ptr<Run>& run, TimedState state) {
  if (!runs_.IsActive(run)) return false;
  run->state = state;
  Call(callbacks_.stateChanged, state);
  Call(callbacks_.runStateChanged, run->serial, state);
  return true;
}

void TimedShareWorker::Body(std::shared_ptr<Run> run) {
  RunControl& control = run->control;
  RunBoard& board = run->board;
  RowSteps steps(api_, queue_, options_, clock_, control, board, callbacks_.rowDone,
                 run->passOverUnknown);
  const std::vector<RowId> ids = queue_.Ids();
  board.Begin(static_cast<int>(ids.size()));
  int cycleNumber = 1;
  board.Cycle(cycleNumber, false, {});
  RunEnd::Kind endKind = RunEnd::Kind::Done;
  std::optional<netdisk::Failure> endFailure;
  std::optional<SaveFault> endFault;

  // Whether a row of this run is still there to visit after position k.
  auto rowsRemainAfter = [&](std::size_t k) {
    for (std::size_t j = k + 1; j < ids.size(); ++j) {
      if (queue_.IndexOf(ids[j]) >= 0) return true;
    }
    return false;
  };

  for (std::size_t k = 0; k < ids.size(); ++k) {
    if (!control.Checkpoint()) return;
    const std::optional<RowTurn> turn = steps.Take(k, ids[k]);
    if (!turn) continue;  // deleted before its turn: not visited
    ++run->visited;

    if (!turn->passOver) {
      ++run->cycle;
      const RowAttempt attempt = steps.Share(*turn);
      if (attempt.stopped) return;
      if (attempt.endsRun) {
        endKind = *attempt.endsRun;
        endFailure = attempt.failure;
        endFault = attempt.saveFault;
        break;
      }

      const std::optional<std::int64_t> m = TimedCycleRows(turn->in.options);
      if (m && run->cycle == *m) {
        // The cycle's last row was the run's last row: end without a pause.
        if (!rowsRemainAfter(k)) break;
        const std::int64_t minutes =
            std::clamp(TimedCycleMinutes(turn->in.options), -kMaxCycleMinutes, kMaxCycleMinutes);
        const WallTime resume = FloorToMinute(clock_.Now() + std::chrono::minutes(minutes));
        run->resumeMinute = resume.time_since_epoch().count();
        run->cycle = 0;
        board.Cycle(cycleNumber, true, resume);
        if (!SetState(run, TimedState::PausedForCycle)) return;
        // The resume check runs every 5 seconds from the moment of the pause and lets the run
        // go on at the first check whose minute has reached the resume minute.
        SteadyTime check = clock_.Steady();
        do {
          check += kResumeCheckInterval;
          if (!control.WaitUntil(check)) return;
        } while (FloorToMinute(clock_.Now()) < resume);
        board.Cycle(++cycleNumber, false, {});
        if (!SetState(run, TimedState::Sharing)) return;
      }
    } else {
      steps.PassOver(*turn);
    }

    // Every visited row is followed by the wait, passed-over rows too.
    const SteadyTime until = After(clock_, turn->in.waitSeconds);
    board.Waiting(until);
    if (!control.WaitUntil(until)) return;
  }

  if (!runs_.Finish(run)) return;  // stopped meanwhile: no message
  const RunEnd end = MakeEnd(board.Snapshot(clock_), endKind, std::move(endFailure), endFault);
  Call(callbacks_.stateChanged, TimedState::Idle);
  Call(callbacks_.runStateChanged, run->serial, TimedState::Idle);
  Call(callbacks_.ended, end);
}

// --- Manual share --------------------------------------------------------------------------

ManualShareResult ShareRowNow(netdisk::NetdiskApi& api, ShareQueue& queue,
                              const ShareOptions& options, Clock& clock, RowId id,
                              RunControl* control) {
  ManualShareResult out;
  RowInputs in;
  in.options = options.Get();
  // The fixed wait only: the random range and the row choice are not used here.
  in.waitSeconds = std::min(kMaxWaitSeconds, FixedWaitSeconds(in.options));
  in.code = in.options.customCode ? in.options.codeText : netdisk::RandomCode();

  const std::optional<QueueRow> row = queue.RowOf(id);
  if (!row) {
    out.rowGone = true;
    return out;
  }
  const SharedRow shared =
      ShareRow(api, queue, clock, id, *row, in, control ? control->CancelFlag() : nullptr);
  out.outcome = shared.share.outcome;
  out.rowGone = out.outcome == ShareOutcome::Success && !shared.written;
  out.result = shared.result;
  out.notSaved = shared.notSaved;

  RunControl own(clock);
  (control ? *control : own).WaitUntil(After(clock, in.waitSeconds));
  return out;
}

struct ManualShare::Run {
  explicit Run(Clock& clock) : control(clock) {}
  RunControl control;
};

ManualShare::ManualShare(netdisk::NetdiskApi& api, ShareQueue& queue, const ShareOptions& options,
                         Clock& clock)
    : api_(api), queue_(queue), options_(options), clock_(clock) {}

ManualShare::~ManualShare() {
  Cancel();
  Join();
}

bool ManualShare::Start(RowId row, std::function<void(const ManualShareResult&)> done) {
  return runs_.Start(std::make_shared<Run>(clock_),
                     [this, row, done = std::move(done)](std::shared_ptr<Run> run) {
                       const ManualShareResult result =
                           ShareRowNow(api_, queue_, options_, clock_, row, &run->control);
                       runs_.Finish(run);
                       if (done) done(result);
                     });
}

void ManualShare::Cancel() { runs_.Stop(); }
bool ManualShare::Running() const { return runs_.Active() != nullptr; }
void ManualShare::Join() { runs_.Join(); }

}  // namespace corvina::queue
