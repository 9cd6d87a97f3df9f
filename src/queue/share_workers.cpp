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

// Sends one row and writes a success into the row that was sent, all six cells at once.
// Returns the outcome; `written` tells whether the row still existed for the result.
netdisk::ShareResult ShareRow(netdisk::NetdiskApi& api, ShareQueue& queue, Clock& clock,
                              std::string& cookies, RowId id, const QueueRow& row,
                              const RowInputs& in, const std::atomic<bool>* cancel,
                              bool* written = nullptr) {
  auto result = netdisk::ShareOne(api, cookies, row[kFid], in.code, in.options.period, cancel);
  bool ok = false;
  if (result.outcome == ShareOutcome::Success) {
    // Even when a stop came while the answer was on its way: the link exists, so the row
    // says so.
    const SuccessCells c = CellsForSuccess(result.link, in.code, in.options.period,
                                           in.options.accountName, clock.Now());
    ok = queue.SetCellsOf(id, {{kStatus, c.status},
                               {kLink, c.link},
                               {kCode, c.code},
                               {kShareTime, c.time},
                               {kAccount, c.account},
                               {kValidity, c.validity}});
  }
  if (written) *written = ok;
  return result;
}

SteadyTime After(Clock& clock, std::int64_t seconds) {
  return clock.Steady() + std::chrono::seconds(seconds);
}

const char* EndMessage(std::optional<ShareOutcome> latest) {
  return latest == ShareOutcome::RateLimited ? kRateLimitMessage : kShareDoneMessage;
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
  explicit Run(Clock& clock) : control(clock) {}
  RunControl control;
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
  return runs_.Start(
      std::make_shared<Run>(clock_), [this](std::shared_ptr<Run> run) { Body(std::move(run)); },
      [this] { Call(callbacks_.stateChanged, BatchState::Running); });
}

bool BatchShareWorker::Pause() {
  const auto run = runs_.Active();
  bool running = false;
  if (!run || !run->paused.compare_exchange_strong(running, true)) return false;
  run->control.Pause();
  Call(callbacks_.stateChanged, BatchState::Paused);
  return true;
}

bool BatchShareWorker::Continue() {
  const auto run = runs_.Active();
  bool paused = true;
  if (!run || !run->paused.compare_exchange_strong(paused, false)) return false;
  run->control.Continue();
  Call(callbacks_.stateChanged, BatchState::Running);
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
  if (runs_.Stop()) Call(callbacks_.stateChanged, BatchState::Idle);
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
  if (control.Stopped()) return;
  Call(callbacks_.started);
  auto engine = SeededEngine();
  std::optional<ShareOutcome> latest;

  for (RowId id : ids) {
    if (!control.Checkpoint()) return;
    const RowInputs in = ReadRowInputs(options_, engine);
    const std::optional<QueueRow> row = queue_.RowOf(id);
    if (!row) continue;
    if (in.options.onlyFailed && IsShared(*row)) continue;  // skipped rows cost no wait

    const auto result =
        ShareRow(api_, queue_, clock_, cookies, id, *row, in, control.CancelFlag());
    if (control.Stopped()) return;
    latest = result.outcome;
    if (result.outcome == ShareOutcome::RateLimited) break;

    // A pause asked for during the request holds here, before the wait begins.
    if (!control.Checkpoint()) return;
    if (!control.WaitUntil(After(clock_, in.waitSeconds))) return;
  }

  if (!runs_.Finish(run)) return;  // stopped meanwhile: no message
  Call(callbacks_.stateChanged, BatchState::Idle);
  Call(callbacks_.finished, std::string(EndMessage(latest)));
}

// --- Timed run -----------------------------------------------------------------------------

struct TimedShareWorker::Run {
  explicit Run(Clock& clock) : control(clock) {}
  RunControl control;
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
  auto run = std::make_shared<Run>(clock_);
  return runs_.Start(
      run, [this](std::shared_ptr<Run> r) { Body(std::move(r)); },
      [this, run] {
        {
          std::lock_guard lock(lastMutex_);
          last_ = run;
        }
        Call(callbacks_.stateChanged, TimedState::Sharing);
      });
}

void TimedShareWorker::Stop() {
  if (runs_.Stop()) Call(callbacks_.stateChanged, TimedState::Idle);
}

TimedState TimedShareWorker::State() const {
  const auto run = runs_.Active();
  return run ? run->state.load() : TimedState::Idle;
}

void TimedShareWorker::Join() { runs_.Join(); }

int TimedShareWorker::VisitedCount() const {
  std::lock_guard lock(lastMutex_);
  return last_ ? last_->visited.load() : 0;
}

int TimedShareWorker::CycleCount() const {
  std::lock_guard lock(lastMutex_);
  return last_ ? last_->cycle.load() : 0;
}

WallTime TimedShareWorker::ResumeMinute() const {
  std::lock_guard lock(lastMutex_);
  return WallTime(WallTime::duration(last_ ? last_->resumeMinute.load() : 0));
}

bool TimedShareWorker::SetState(const std::shared_ptr<Run>& run, TimedState state) {
  if (!runs_.IsActive(run)) return false;
  run->state = state;
  Call(callbacks_.stateChanged, state);
  return true;
}

void TimedShareWorker::Body(std::shared_ptr<Run> run) {
  RunControl& control = run->control;
  std::string cookies = api_.BrowserCookies();
  const std::vector<RowId> ids = queue_.Ids();
  auto engine = SeededEngine();
  std::optional<ShareOutcome> latest;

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
    if (!row) continue;  // deleted before its turn: not visited
    ++run->visited;

    if (!in.options.onlyFailed || !IsShared(*row)) {
      ++run->cycle;
      const auto result =
          ShareRow(api_, queue_, clock_, cookies, ids[k], *row, in, control.CancelFlag());
      if (control.Stopped()) return;
      latest = result.outcome;
      if (result.outcome == ShareOutcome::RateLimited) break;

      const std::optional<std::int64_t> m = TimedCycleRows(in.options);
      if (m && run->cycle == *m) {
        // The cycle's last row was the run's last row: end without a pause.
        if (!rowsRemainAfter(k)) break;
        const std::int64_t minutes =
            std::clamp(TimedCycleMinutes(in.options), -kMaxCycleMinutes, kMaxCycleMinutes);
        const WallTime resume = FloorToMinute(clock_.Now() + std::chrono::minutes(minutes));
        run->resumeMinute = resume.time_since_epoch().count();
        run->cycle = 0;
        if (!SetState(run, TimedState::PausedForCycle)) return;
        // The resume check runs every 5 seconds from the moment of the pause and lets the run
        // go on at the first check whose minute has reached the resume minute.
        SteadyTime check = clock_.Steady();
        do {
          check += kResumeCheckInterval;
          if (!control.WaitUntil(check)) return;
        } while (FloorToMinute(clock_.Now()) < resume);
        if (!SetState(run, TimedState::Sharing)) return;
      }
    }

    // Every visited row is followed by the wait, skipped rows too.
    if (!control.WaitUntil(After(clock_, in.waitSeconds))) return;
  }

  if (!runs_.Finish(run)) return;  // stopped meanwhile: no message
  Call(callbacks_.stateChanged, TimedState::Idle);
  Call(callbacks_.finished, std::string(EndMessage(latest)));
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
