#include "queue/size_runs.h"

#include "text/cell_values.h"

namespace corvina::queue {

struct SizeRunner::Run {
  Run(Clock& clock, SizeRunKind kind, RowId row) : control(clock), kind(kind), row(row) {}
  RunControl control;  // stopped: the run ends and its request in flight is aborted
  SizeRunKind kind;
  RowId row;
  WakeSignal wake;                 // cuts a pause between polls short: stop, skip
  SteadyTime deadline = kForever;  // the time limit of the folder being measured
  std::atomic<int> done{0};
  std::atomic<int> total{0};
};

SizeRunner::SizeRunner(netdisk::NetdiskApi& api, ShareQueue& queue, const ShareOptions& options,
                       Clock& clock, SizeCallbacks callbacks)
    : api_(api),
      queue_(queue),
      options_(options),
      clock_(clock),
      callbacks_(std::move(callbacks)) {}

SizeRunner::~SizeRunner() {
  runs_.Stop();
  Join();
}

bool SizeRunner::MeasureAll() { return StartRun(SizeRunKind::All, kNoRow); }
bool SizeRunner::MeasureMissing() { return StartRun(SizeRunKind::Missing, kNoRow); }
bool SizeRunner::MeasureSelected(RowId row) { return StartRun(SizeRunKind::Selected, row); }

bool SizeRunner::Running() const { return runs_.Active() != nullptr; }

void SizeRunner::RequestSkip() {
  flags_.skipRequest = true;
  if (auto run = runs_.Active()) run->wake.Notify();
}

void SizeRunner::Stop() {
  if (auto run = runs_.Stop()) run->wake.Notify();
}

SizeProgress SizeRunner::Progress() const {
  const auto run = runs_.Active();
  if (!run) return {};
  return {true, run->kind, run->done.load(), run->total.load()};
}

bool SizeRunner::PollWait(Run& run, std::chrono::milliseconds pause) {
  const SteadyTime until = std::min(clock_.Steady() + pause, run.deadline);
  while (!run.control.Stopped()) {
    if (clock_.Steady() >= run.deadline) {
      flags_.timedOut = true;  // no further poll: the folder is given up
      return false;
    }
    if (flags_.skipRequest || clock_.Steady() >= until) return true;
    clock_.WaitUntil(until, run.wake);
  }
  return false;
}

void SizeRunner::Join() { runs_.Join(); }

bool SizeRunner::StartRun(SizeRunKind kind, RowId row) {
  return runs_.Start(std::make_shared<Run>(clock_, kind, row),
                     [this](std::shared_ptr<Run> run) { Body(std::move(run)); });
}

netdisk::FolderSize SizeRunner::MeasureWithLimit(const std::string& path, std::int64_t limitMs,
                                                 Run& run) {
  // The time limit covers the size task's start and all its polls. It is checked by the
  // pauses between polls (which end at the limit) and once more at the end, so a size that
  // arrives after the limit has run out still reads "跳过". One thread waits on the clock.
  run.deadline = limitMs > 0 ? clock_.Steady() + std::chrono::milliseconds(limitMs) : kForever;
  const netdisk::PollWait wait = [this, &run](std::chrono::milliseconds pause) {
    return PollWait(run, pause);
  };
  netdisk::FolderSize size =
      netdisk::MeasureFolder(api_, path, flags_, run.control.CancelFlag(), wait);
  if (run.deadline != kForever && clock_.Steady() >= run.deadline) size.bytes.reset();
  // A limit that ran out just as the measurement ended belongs to this folder, not the next.
  flags_.timedOut = false;
  return size;
}

namespace {

bool Wanted(SizeRunKind kind, const QueueRow& row) {
  if (row[kType] != cells::kFolderType) return false;
  if (kind != SizeRunKind::Missing) return true;
  const std::string& size = row[kSize];
  return size.empty() || size == cells::kSizeSkipped || size == cells::kSizePending;
}

}  // namespace

void SizeRunner::Body(std::shared_ptr<Run> run) {
  std::vector<RowId> ids;
  if (run->kind == SizeRunKind::Selected) {
    ids.push_back(run->row);
  } else {
    // The folders the run will measure, for its progress; each is checked again on its turn.
    for (const QueueEntry& entry : queue_.SnapshotWithIds()) {
      if (Wanted(run->kind, entry.cells)) ids.push_back(entry.id);
    }
  }
  run->total = static_cast<int>(ids.size());
  for (RowId id : ids) {
    if (run->control.Stopped()) return;
    const std::optional<QueueRow> row = queue_.RowOf(id);
    if (!row || !Wanted(run->kind, *row)) {
      ++run->done;
      continue;
    }
    queue_.SetCellOf(id, kSize, cells::kSizeMeasuring);
    const std::int64_t limitMs =
        run->kind == SizeRunKind::Selected ? 0 : SizeLimitMs(options_.Get());
    const netdisk::FolderSize size = MeasureWithLimit((*row)[kPath], limitMs, *run);
    if (run->control.Stopped()) {
      queue_.SetCellOf(id, kSize, cells::kSizeSkipped);  // given up, like a skipped folder
      return;
    }
    // Dropped when the row has been deleted meanwhile.
    queue_.SetCellOf(id, kSize,
                     size.bytes ? netdisk::SizeText(static_cast<double>(*size.bytes))
                                : std::string(cells::kSizeSkipped));
    if (size.failure && callbacks_.folderFailed) callbacks_.folderFailed(id, *size.failure);
    ++run->done;
  }
  if (!runs_.Finish(run)) return;
  if (callbacks_.finished) callbacks_.finished(run->kind);
}

}  // namespace corvina::queue
