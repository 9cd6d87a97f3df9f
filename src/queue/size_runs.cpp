#include "queue/size_runs.h"

namespace corvina::queue {

struct SizeRunner::Run {
  SizeRunKind kind;
  RowId row;
  std::atomic<bool> aborted{false};  // the runner is going away
};

SizeRunner::SizeRunner(netdisk::NetdiskApi& api, ShareQueue& queue, const ShareOptions& options,
                       Clock& clock, std::string accountCookies, SizeCallbacks callbacks)
    : api_(api), queue_(queue), options_(options), clock_(clock),
      callbacks_(std::move(callbacks)), accountCookies_(std::move(accountCookies)) {}

SizeRunner::~SizeRunner() {
  {
    std::lock_guard lock(mutex_);
    if (run_) run_->aborted = true;
  }
  Join();
}

bool SizeRunner::MeasureAll() { return StartRun(SizeRunKind::All, kNoRow); }
bool SizeRunner::MeasureMissing() { return StartRun(SizeRunKind::Missing, kNoRow); }
bool SizeRunner::MeasureSelected(RowId row) { return StartRun(SizeRunKind::Selected, row); }

bool SizeRunner::Running() const {
  std::lock_guard lock(mutex_);
  return run_ != nullptr;
}

void SizeRunner::RequestSkip() { flags_.skipRequest = true; }

void SizeRunner::Join() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    thread = std::move(thread_);
  }
  if (thread.joinable()) thread.join();
}

bool SizeRunner::StartRun(SizeRunKind kind, RowId row) {
  std::thread previous;
  {
    std::lock_guard lock(mutex_);
    if (run_) return false;
    previous = std::move(thread_);
  }
  if (previous.joinable()) previous.join();  // an ended run, at most returning from its callback
  std::lock_guard lock(mutex_);
  if (run_) return false;
  run_ = std::make_shared<Run>();
  run_->kind = kind;
  run_->row = row;
  thread_ = std::thread(&SizeRunner::Body, this, run_);
  return true;
}

std::string SizeRunner::MeasureWithLimit(const std::string& path, std::int64_t limitMs,
                                         Run& run) {
  if (limitMs <= 0) return netdisk::MeasureFolder(api_, accountCookies_, path, flags_, &run.aborted);

  // The time limit covers the size task's start and all its polls: when it runs out the
  // measurement's next poll gives the folder up.
  const SteadyTime deadline = clock_.Steady() + std::chrono::milliseconds(limitMs);
  std::atomic<bool> done{false};
  WakeSignal wake;
  std::thread alarm([&] {
    while (!done) {
      if (clock_.WaitUntil(deadline, wake)) {
        if (!done) flags_.timedOut = true;
        return;
      }
    }
  });
  std::string result = netdisk::MeasureFolder(api_, accountCookies_, path, flags_, &run.aborted);
  done = true;
  wake.Notify();
  alarm.join();
  // A limit that ran out just as the measurement ended belongs to this folder, not the next.
  flags_.timedOut = false;
  return result;
}

void SizeRunner::Body(std::shared_ptr<Run> run) {
  const std::vector<RowId> ids =
      run->kind == SizeRunKind::Selected ? std::vector<RowId>{run->row} : queue_.Ids();
  for (RowId id : ids) {
    if (run->aborted) return;
    const std::optional<QueueRow> row = queue_.RowOf(id);
    if (!row || (*row)[kType] != kFolderType) continue;
    if (run->kind == SizeRunKind::Missing) {
      const std::string& size = (*row)[kSize];
      if (!size.empty() && size != kSkippedText && size != kSizePendingText) continue;
    }
    queue_.SetCellOf(id, kSize, kMeasuringText);
    const std::int64_t limitMs =
        run->kind == SizeRunKind::Selected ? 0 : SizeLimitMs(options_.Get());
    const std::string size = MeasureWithLimit((*row)[kPath], limitMs, *run);
    if (run->aborted) return;
    queue_.SetCellOf(id, kSize, size);  // dropped when the row has been deleted meanwhile
  }
  {
    std::lock_guard lock(mutex_);
    run_.reset();
  }
  if (callbacks_.finished) {
    callbacks_.finished(run->kind,
                        run->kind == SizeRunKind::Selected ? std::string() : kSizeDoneMessage);
  }
}

}  // namespace corvina::queue
