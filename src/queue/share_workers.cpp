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
  in.waitSeconds = std::min(kMaxWaitSeconds,
                            WaitSeconds(in.options, [&](std::int64_t lo, std::int64_t hi) {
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

// Sends one row and writes a success into the row that was sent, all six cells at once.
// Returns the outcome; `written` tells whether the row still existed for the result.
netdisk::ShareResult ShareRow(netdisk::NetdiskApi& api, ShareQueue& queue, Clock& clock,
                              std::string& cookies, RowId id, const QueueRow& row,
                              const RowInputs& in, const std::atomic<bool>* cancel,
                              bool* written = nullptr) {
  auto result = netdisk::ShareOne(api, cookies, row[kFid], in.code, in.options.validity, cancel);
  bool ok = false;
  if (result.outcome == ShareOutcome::Success) {
    // Even when a stop came while the answer was on its way: the link exists, so the row
    // says so.
    const SuccessCells c = CellsForSuccess(result.link, in.code, in.options.validity,
                                           in.options.accountName, clock.Now());
    ok = queue.SetCellsOf(id, {{kStatus, c.status},
                               {kLink, c.link},
                               {kCode, c.code},
                               {kShareTime, c.time},
                               {kAccount, c.account},
                               {kValidity, c.validity}});
  }
  // Every attempt leaves its outcome beside the cells; a request given up before it went out
  // was no attempt.
  if (!NotAttempted(result)) queue.SetResultOf(id, ResultCellText(clock.Now(), result.failure));
  if (written) *written = ok;
  return result;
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
  void Record(const netdisk::ShareResult& result) {
    if (NotAttempted(result)) return;
    std::lock_guard lock(mutex_);
    if (!result.failure) {
      ++counts_.shared;
    } else if (ResultUnknown(*result.failure)) {
      ++counts_.unknown;
    } else {
      ++counts_.failed;
      ++counts_.reasons[FailureReason(*result.failure)];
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
               const std::optional<netdisk::Failure>& sessionFailure) {
  RunEnd end;
  end.run = progress.run;
  end.kind = kind;
  end.counts = progress.counts;
  const RunCounts& c = end.counts;
  if (kind == RunEnd::Kind::RateLimited) {
    end.headline = kRateLimitMessage;
    end.troubled = true;
  } else if (kind == RunEnd::Kind::SessionEnded && sessionFailure) {
    end.headline = SessionEndText(*sessionFailure);
    end.troubled = true;
  } else if (c.failed > 0 || c.unknown > 0) {
    end.headline = kSomeFailedHeadline;
    end.troubled = true;
  } else if (c.shared > 0) {
    end.headline = kShareDoneMessage;
  } else {
    end.headline = kNothingToShareMessage;
  }
  end.message = end.headline + "\n" + c.Text();
  return end;
}

template <typename F, typename... Args>
void Call(const F& callback, Args&&... args) {
  if (callback) callback(std::forward<Args>(args)...);
}

}  // namespace

const char* BatchButtonCaption(BatchState state) {
  switch (state) {
    case BatchState::Running: return "暂停";
    case BatchState::Paused: return "继续";
    case BatchState::Idle: break;
  }
  return "创建链接";
}

const char* TimedStateLabel(TimedState state) {
  return state == TimedState::Idle ? "空闲" : "运行";
}

// --- Batch run -----------------------------------------------------------------------------

struct BatchShareWorker::Run {
  Run(Clock& clock, std::uint64_t serial) : control(clock), board(serial, clock.Steady()), serial(serial) {}
  RunControl control;
  RunBoard board;
  const std::uint64_t serial;
  std::atomic<bool> paused{false};
};

BatchShareWorker::BatchShareWorker(netdisk::NetdiskApi& api, ShareQueue& queue,
                                   const ShareOptions& options, Clock& clock,
                                   BatchCallbacks callbacks)
    : api_(api), queue_(queue), options_(options), clock_(clock),
      callbacks_(std::move(callbacks)) {}

BatchShareWorker::~BatchShareWorker() {
  Stop();
  Join();
}

bool BatchShareWorker::Start() {
  // The caption changes before anything the run reports.
  auto run = std::make_shared<Run>(clock_, serial_ + 1);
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
  run->control.Continue();
  Report(run, BatchState::Running);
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
  std::string cookies = api_.BrowserCookies();
  // The rows present now, followed by identity: rows added later are not visited, and a row
  // deleted before its turn is passed over.
  const std::vector<RowId> ids = queue_.Ids();
  RunBoard& board = run->board;
  board.Begin(static_cast<int>(ids.size()));
  if (control.Stopped()) return;
  Call(callbacks_.started);
  auto engine = SeededEngine();
  RunEnd::Kind endKind = RunEnd::Kind::Done;
  std::optional<netdisk::Failure> sessionFailure;

  for (std::size_t k = 0; k < ids.size(); ++k) {
    const RowId id = ids[k];
    if (!control.Checkpoint()) return;
    const RowInputs in = ReadRowInputs(options_, engine);
    const std::optional<QueueRow> row = queue_.RowOf(id);
    board.Visit(static_cast<int>(k + 1));
    if (!row) continue;
    if (in.options.onlyFailed && IsShared(*row)) {  // skipped rows cost no wait
      board.Passed();
      continue;
    }

    const auto result =
        ShareRow(api_, queue_, clock_, cookies, id, *row, in, control.CancelFlag());
    board.Record(result);
    if (control.Stopped()) return;
    if (result.outcome == ShareOutcome::RateLimited) {
      endKind = RunEnd::Kind::RateLimited;
      break;
    }
    if (result.failure && EndsSession(*result.failure)) {
      endKind = RunEnd::Kind::SessionEnded;
      sessionFailure = result.failure;
      break;
    }

    // A pause asked for during the request holds here, before the wait begins.
    if (!control.Checkpoint()) return;
    const SteadyTime until = After(clock_, in.waitSeconds);
    board.Waiting(until);
    if (!control.WaitUntil(until)) return;
  }

  if (!runs_.Finish(run)) return;  // stopped meanwhile: no message
  const RunEnd end = MakeEnd(board.Snapshot(clock_), endKind, sessionFailure);
  Report(run, BatchState::Idle);
  Call(callbacks_.ended, end);
  Call(callbacks_.finished, end.headline);
}

// --- Timed run -----------------------------------------------------------------------------

struct TimedShareWorker::Run {
  Run(Clock& clock, std::uint64_t serial) : control(clock), board(serial, clock.Steady()), serial(serial) {}
  RunControl control;
  RunBoard board;
  const std::uint64_t serial;
  std::atomic<TimedState> state{TimedState::Sharing};
  std::atomic<int> visited{0};
  std::atomic<int> cycle{0};
  std::atomic<WallTime::rep> resumeMinute{0};
};

TimedShareWorker::TimedShareWorker(netdisk::NetdiskApi& api, ShareQueue& queue,
                                   const ShareOptions& options, Clock& clock,
                                   TimedCallbacks callbacks)
    : api_(api), queue_(queue), options_(options), clock_(clock),
      callbacks_(std::move(callbacks)) {}

TimedShareWorker::~TimedShareWorker() {
  Stop();
  Join();
}

bool TimedShareWorker::Start() {
  auto run = std::make_shared<Run>(clock_, serial_ + 1);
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
  std::string cookies = api_.BrowserCookies();
  const std::vector<RowId> ids = queue_.Ids();
  auto engine = SeededEngine();
  RunBoard& board = run->board;
  board.Begin(static_cast<int>(ids.size()));
  int cycleNumber = 1;
  board.Cycle(cycleNumber, false, {});
  RunEnd::Kind endKind = RunEnd::Kind::Done;
  std::optional<netdisk::Failure> sessionFailure;

  // Whether a row of this run is still there to visit after position k.
  auto rowsRemainAfter = [&](std::size_t k) {
    for (std::size_t j = k + 1; j < ids.size(); ++j) {
      if (queue_.IndexOf(ids[j]) >= 0) return true;
    }
    return false;
  };

  for (std::size_t k = 0; k < ids.size(); ++k) {
    if (!control.Checkpoint()) return;
    const RowInputs in = ReadRowInputs(options_, engine);
    const std::optional<QueueRow> row = queue_.RowOf(ids[k]);
    board.Visit(static_cast<int>(k + 1));
    if (!row) continue;  // deleted before its turn: not visited
    ++run->visited;

    if (!in.options.onlyFailed || !IsShared(*row)) {
      ++run->cycle;
      const auto result =
          ShareRow(api_, queue_, clock_, cookies, ids[k], *row, in, control.CancelFlag());
      board.Record(result);
      if (control.Stopped()) return;
      if (result.outcome == ShareOutcome::RateLimited) {
        endKind = RunEnd::Kind::RateLimited;
        break;
      }
      if (result.failure && EndsSession(*result.failure)) {
        endKind = RunEnd::Kind::SessionEnded;
        sessionFailure = result.failure;
        break;
      }

      const std::optional<std::int64_t> m = TimedCycleRows(in.options);
      if (m && run->cycle == *m) {
        // The cycle's last row was the run's last row: end without a pause.
        if (!rowsRemainAfter(k)) break;
        const std::int64_t minutes =
            std::clamp(TimedCycleMinutes(in.options), -kMaxCycleMinutes, kMaxCycleMinutes);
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
      board.Passed();
    }

    // Every visited row is followed by the wait, skipped rows too.
    const SteadyTime until = After(clock_, in.waitSeconds);
    board.Waiting(until);
    if (!control.WaitUntil(until)) return;
  }

  if (!runs_.Finish(run)) return;  // stopped meanwhile: no message
  const RunEnd end = MakeEnd(board.Snapshot(clock_), endKind, sessionFailure);
  Call(callbacks_.stateChanged, TimedState::Idle);
  Call(callbacks_.runStateChanged, run->serial, TimedState::Idle);
  Call(callbacks_.ended, end);
  Call(callbacks_.finished, end.headline);
}

// --- Manual share --------------------------------------------------------------------------

ManualShareResult ShareRowNow(netdisk::NetdiskApi& api, ShareQueue& queue,
                              const ShareOptions& options, Clock& clock, RowId id,
                              RunControl* control) {
  ManualShareResult out;
  std::string cookies = api.BrowserCookies();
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
  bool written = false;
  const auto result = ShareRow(api, queue, clock, cookies, id, *row, in,
                               control ? control->CancelFlag() : nullptr, &written);
  out.outcome = result.outcome;
  out.rowGone = result.outcome == ShareOutcome::Success && !written;
  if (out.outcome == ShareOutcome::RateLimited) out.message = kRateLimitMessage;

  RunControl own(clock);
  (control ? *control : own).WaitUntil(After(clock, in.waitSeconds));
  return out;
}

struct ManualShare::Run {
  explicit Run(Clock& clock) : control(clock) {}
  RunControl control;
};

ManualShare::ManualShare(netdisk::NetdiskApi& api, ShareQueue& queue,
                         const ShareOptions& options, Clock& clock)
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
