/*
 * Ties one signed-in session to the queue, its options, the store in the data folder and four
 * workers: batch and timed share runs, folder sizes and the single manual share. Each worker's
 * events go to one Listener. The constructor wires the workers' callbacks to that listener.
 * OpenDataFolder or UseStore then restores the stored queue and attaches the store so that it
 * follows later changes. The destructor keeps the options, stops and joins the workers, then
 * detaches the store while the queue still exists. Each options setter here rewrites the account
 * name to the session's own.
 */
#include "workspace/workspace.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "queue/from_listing.h"

namespace corvina::workspace {
namespace {

// The longest pace between two cancel calls, as the share runs cap their wait.
constexpr std::int64_t kMaxPaceSeconds = std::int64_t{1} << 31;

// Whole seconds since the clock's epoch; the cast truncates toward zero.
std::int64_t SecondsOf(queue::WallTime time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// Hears nothing: a workspace without a listener (a test, a restore) reports to it.
Listener& Nobody() {
  // One shared Listener made on first use, so listener_ can be a reference even when no listener
  // is given.
  static Listener nobody;
  return nobody;
}

}  // namespace

// Maps each period to its days, for example SevenDays to 7; Permanent falls out of the switch to
// 0.
int ValidityDays(netdisk::Validity validity) {
  switch (validity) {
    case netdisk::Validity::OneDay: return 1;
    case netdisk::Validity::SevenDays: return 7;
    case netdisk::Validity::ThirtyDays: return 30;
    case netdisk::Validity::Permanent: break;
  }
  return 0;
}

// The inverse searches kValidityChoices, so only 0, 1, 7 and 30 give a value; 14 or -1 give
// nothing.
std::optional<netdisk::Validity> ValidityOfDays(long long days) {
  for (const netdisk::Validity validity : kValidityChoices) {
    if (ValidityDays(validity) == days) return validity;
  }
  return std::nullopt;
}

// Each outcome's share ids go into one bucket. No failure counts as cancelled. A failure after the
// request was sent counts as failed, and its failure is listed. A failure before sending counts as
// notSent. The counts are of shares, not calls: one outcome for 3 ids that failed adds 3 to
// failed.
CancelCount CountCancels(const std::vector<netdisk::CancelOutcome>& outcomes) {
  CancelCount count;
  for (const netdisk::CancelOutcome& outcome : outcomes) {
    const int shares = static_cast<int>(outcome.shareIds.size());
    if (!outcome.failure) {
      count.cancelled += shares;
    } else if (outcome.sent) {
      count.failed += shares;
      count.failures.push_back(*outcome.failure);
    } else {
      count.notSent += shares;
    }
  }
  return count;
}

// Skip means pass over unknown rows (true), ShareAgain means include them (false), and Cancel
// gives nothing, so no run starts.
std::optional<bool> PassOverUnknownFor(UnknownRowsAnswer answer) {
  switch (answer) {
    case UnknownRowsAnswer::Skip: return true;
    case UnknownRowsAnswer::ShareAgain: return false;
    case UnknownRowsAnswer::Cancel: break;
  }
  return std::nullopt;
}

// session_ is dereferenced at once to read the account, so the session must not be null.
Workspace::Workspace(std::shared_ptr<netdisk::NetdiskApi> session, Listener* listener,
                     queue::Clock* clock)
    : session_(std::move(session)),
      account_(session_->Account()),
      ownClock_(clock ? nullptr : std::make_unique<queue::SystemClock>()),
      clock_(clock ? *clock : *ownClock_),
      listener_(listener ? *listener : Nobody()) {
  // The account written into shared rows is the session's own.
  options_.Update([this](queue::ShareOptionValues& o) { o.accountName = account_; });

  // Each callback captures this and calls listener_, which is why the destructor resets the
  // workers before the Workspace's own members go.
  queue::BatchCallbacks batch;
  batch.runStateChanged = [this](std::uint64_t run, queue::BatchState state) {
    listener_.BatchStateChanged(run, state);
  };
  batch.started = [this] { listener_.BatchStarted(); };
  batch.ended = [this](const queue::RunEnd& end) { listener_.RunEnded(ShareRun::Batch, end); };
  batch.rowDone = [this](queue::RowId row, const queue::RowResult& result) {
    listener_.RowDone(ShareRun::Batch, row, result);
  };
  // Every worker shares the same session, queue, options and clock by reference.
  batch_ = std::make_unique<queue::BatchShareWorker>(*session_, queue_, options_, clock_,
                                                     std::move(batch));

  queue::TimedCallbacks timed;
  timed.runStateChanged = [this](std::uint64_t run, queue::TimedState state) {
    listener_.TimedStateChanged(run, state);
  };
  timed.ended = [this](const queue::RunEnd& end) { listener_.RunEnded(ShareRun::Timed, end); };
  timed.rowDone = [this](queue::RowId row, const queue::RowResult& result) {
    listener_.RowDone(ShareRun::Timed, row, result);
  };
  timed_ = std::make_unique<queue::TimedShareWorker>(*session_, queue_, options_, clock_,
                                                     std::move(timed));

  queue::SizeCallbacks sizes;
  sizes.finished = [this](queue::SizeRunKind kind) { listener_.SizeRunEnded(kind); };
  sizes.folderFailed = [this](queue::RowId row, const netdisk::Failure& failure) {
    listener_.FolderSizeFailed(row, failure);
  };
  sizes_ =
      std::make_unique<queue::SizeRunner>(*session_, queue_, options_, clock_, std::move(sizes));
  manual_ = std::make_unique<queue::ManualShare>(*session_, queue_, options_, clock_);
}

Workspace::~Workspace() {
  // A fault the store meets from now on is nobody's to hear: its listener refers to the runs.
  if (store_) store_->SetFaultListener({});
  // Options are kept before the runs stop, so a folder opened with KeptOptions::Use receives this
  // session's last options.
  if (keptOptions_) keptOptions_->KeepOptions(options_.Get());
  // The runs first: nothing writes the queue once they are gone, so the store detaches with
  // everything they wrote, while the queue still exists.
  StopAll();
  // The workers are reset in the reverse of their construction, after StopAll has joined them.
  manual_.reset();
  sizes_.reset();
  timed_.reset();
  batch_.reset();
  if (store_) store_->Detach();
}

// --- Options ------------------------------------------------------------------------------

queue::ShareOptionValues Workspace::Options() const { return options_.Get(); }

void Workspace::SetOptions(queue::ShareOptionValues values) {
  // Any account name the caller set is overwritten with the session's.
  values.accountName = account_;
  options_.Set(std::move(values));
}

void Workspace::UpdateOptions(const std::function<void(queue::ShareOptionValues&)>& change) {
  // The account is reset after the caller's change, so a change cannot alter it.
  options_.Update([&](queue::ShareOptionValues& o) {
    change(o);
    o.accountName = account_;
  });
}

// --- Store --------------------------------------------------------------------------------

StoreAttachment Workspace::OpenDataFolder(DataFolder& folder, KeptOptions options) {
  // Only a claim held by another program is refused; no store is opened then.
  if (folder.TryClaim() == DataFolder::Claim::Elsewhere) {
    StoreAttachment out;
    out.elsewhere = true;
    return out;
  }
  // A folder that could not be claimed is still tried: opening the store then says why it
  // cannot be used.
  if (options == KeptOptions::Use) {
    // Kept options go through SetOptions, so their account name is replaced too.
    if (std::optional<queue::ShareOptionValues> kept = folder.KeptOptions()) {
      SetOptions(std::move(*kept));
    }
    // keptOptions_ is set even when nothing was kept yet, so the next run start writes the file.
    // The folder must outlive this Workspace, because the destructor writes through this pointer.
    keptOptions_ = &folder;
  }
  return UseStore(store::Store::Open(folder.StoreFile()));
}

StoreAttachment Workspace::UseStore(store::StoreOpening opening) {
  StoreAttachment out;
  // When the store does not open, store_ stays null: nothing is kept, and SaveNow reports no
  // fault.
  if (!opening.store) {
    out.notOpened = std::move(opening.fault);
    return out;
  }
  // kept is true once the store opened, even if its queue proves unreadable below.
  out.kept = true;
  out.setAside = std::move(opening.setAside);
  store_ = std::move(opening.store);
  // When the queue cannot be read, the workspace's queue is left as it was, yet the store is still
  // attached below.
  store::QueueLoad load = store_->LoadQueue(account_);
  if (!load.ok) {
    out.unreadable = std::move(load.fault);
  } else if (!load.rows.empty()) {
    out.restoredRows = static_cast<int>(load.rows.size());
    std::vector<std::optional<queue::RowResult>> results;
    results.reserve(load.rows.size());
    for (store::StoredRow& row : load.rows) {
      out.restoredShared += IsShared(row.cells) ? 1 : 0;
      results.push_back(std::move(row.result));
    }
    // The results were moved out first, so results[i] belongs to the row that had position i in
    // load.rows, and it is applied to the queue row at that position.
    queue_.ReplaceAll(store::CellsOf(std::move(load.rows)));
    // The latest result of each row comes back too, before the store follows the queue, so
    // nothing is written twice.
    for (std::size_t i = 0; i < results.size(); ++i) {
      if (results[i]) queue_.SetResultOf(queue_.IdAt(static_cast<int>(i)), *results[i]);
    }
  }
  // Nothing waits for the store here: the share runs meet the fault at their own next
  // commit; a size run writes without waiting, so it is stopped.
  store_->SetFaultListener([this](queue::SaveFault fault) {
    // A store fault stops the size run before the listener hears of it.
    sizes_->Stop();
    listener_.StoreFailed(fault);
  });
  // The fault listener is set before Attach, so any fault reported from then on reaches it.
  store_->Attach(queue_, account_);
  return out;
}

std::optional<queue::SaveFault> Workspace::SaveNow() {
  // No store, or a flush that succeeds, means no fault. A failed flush with no recorded fault
  // still returns a default SaveFault, so the caller sees a failure.
  if (!store_ || store_->Flush()) return std::nullopt;
  return store_->LastFault().value_or(queue::SaveFault{});
}

int Workspace::UnsavedLinks() const {
  int count = 0;
  for (const queue::RowId id : queue_.Ids()) {
    const std::optional<queue::RowResult> result = queue_.ResultOf(id);
    // Only Shared results flagged unsaved are counted; other kinds count nothing even when
    // flagged.
    count += result && result->kind == queue::RowResult::Kind::Shared && result->unsaved;
  }
  return count;
}

netdisk::ShareRecords Workspace::ReadShareRecords(const std::atomic<bool>* cancel,
                                                  const netdisk::RecordsProgress& progress) {
  return netdisk::ReadAllShareRecords(*session_, SecondsOf(clock_.Now()), cancel, progress);
}

std::vector<netdisk::CancelOutcome> Workspace::CancelShares(
    const std::vector<netdisk::ShareRecord>& shares, queue::RunControl& control,
    const CancelProgress& progress) {
  // ids keeps the order of `shares`. links points into `shares`, so the records must live through
  // the call. For a duplicate id, emplace keeps the first link.
  std::vector<std::uint64_t> ids;
  std::unordered_map<std::uint64_t, const std::string*> links;
  ids.reserve(shares.size());
  for (const netdisk::ShareRecord& share : shares) {
    ids.push_back(share.shareId);
    links.emplace(share.shareId, &share.link);
  }
  // The number of calls is used only as the progress total.
  const int calls = static_cast<int>(netdisk::CancelCalls(ids).size());
  int made = 0;
  if (progress) progress(made, calls);
  std::mt19937_64 engine{std::random_device{}()};
  // goOn runs after each call. It advances the progress and stops on a failure that ends the
  // session; otherwise it waits the pace drawn from the options, capped at kMaxPaceSeconds. The
  // result of WaitUntil decides whether another call follows.
  const auto goOn = [&](const netdisk::CancelOutcome& previous) {
    if (progress) progress(++made, calls);
    if (previous.failure && queue::EndsSession(*previous.failure)) return false;
    const std::int64_t seconds = std::min(
        kMaxPaceSeconds, queue::WaitSeconds(Options(), [&](std::int64_t lo, std::int64_t hi) {
          // The options decide the wait; the lambda only supplies a uniform draw between lo and hi
          // from one engine seeded once for this call.
          return std::uniform_int_distribution<std::int64_t>(lo, hi)(engine);
        }));
    return control.WaitUntil(clock_.Steady() + std::chrono::seconds(seconds));
  };
  std::vector<netdisk::CancelOutcome> outcomes =
      netdisk::CancelShareIds(*session_, ids, control.CancelFlag(), goOn);
  // The final report is calls of calls even after an early stop, so a progress display always
  // reaches its end.
  if (progress) progress(calls, calls);
  if (store_) {
    std::vector<std::string> cancelled;
    for (const netdisk::CancelOutcome& outcome : outcomes) {
      // Only the shares of outcomes without a failure are noted as cancelled in the store.
      if (outcome.failure) continue;
      for (const std::uint64_t id : outcome.shareIds) cancelled.push_back(*links.at(id));
    }
    store_->NoteCancelled(account_, std::move(cancelled), SecondsOf(clock_.Now()));
  }
  return outcomes;
}

store::LedgerLoad Workspace::Ledger() const {
  // Without a store, the ledger reads as a successful load with no rows.
  if (!store_) return {true, {}, {}, {}, {}};
  return store_->LedgerRows(account_);
}

// --- The queue's rows ---------------------------------------------------------------------

ImportCount Workspace::ImportFiles(const std::vector<netdisk::ListingRow>& files, ImportMode mode) {
  return ImportRows(queue::FileQueueRows(files), mode);
}

ImportCount Workspace::ImportFolders(const std::vector<netdisk::ListingRow>& folders,
                                     ImportMode mode) {
  return ImportRows(queue::FolderQueueRows(folders), mode);
}

ImportCount Workspace::ImportTree(netdisk::TreeListing& tree, ImportMode mode) {
  // A cancelled tree listing imports nothing, giving a zero count.
  if (tree.cancelled) return {};
  // Each listed file is let go of once its row is made, so the two lists are not held whole
  // at the same time.
  std::vector<QueueRow> rows;
  rows.reserve(tree.files.size());
  for (netdisk::ListingRow& file : tree.files) {
    // Rows are numbered from 1 by their position in the tree's file list.
    rows.push_back(queue::FileQueueRow(static_cast<int>(rows.size()) + 1, file));
    file = {};
  }
  tree.files = {};
  return ImportRows(std::move(rows), mode);
}

ImportCount Workspace::ImportRows(std::vector<QueueRow> rows, ImportMode mode) {
  const int offered = static_cast<int>(rows.size());
  // Replace counts every offered row as added and none as passed over.
  if (mode == ImportMode::Replace) {
    queue_.ReplaceAll(std::move(rows));
    return {offered, 0};
  }
  // Rows that AppendNewRows does not add make up the second figure: 10 offered and 7 added gives
  // {7, 3}.
  const int added = queue::AppendNewRows(queue_, std::move(rows));
  return {added, offered - added};
}

void Workspace::ReplaceRows(std::vector<QueueRow> rows) { queue_.ReplaceAll(std::move(rows)); }

int Workspace::AddFiles(const std::vector<netdisk::ListingRow>& files) {
  return queue::AddNewFiles(queue_, files);
}

void Workspace::DeleteRow(queue::RowId row) { queue_.DeleteRowOf(row); }

void Workspace::Clear() { queue_.Clear(); }

QueueTally Workspace::Tally() const {
  QueueTally tally;
  // CountWhere gives the total rows and the rows whose status cell equals cells::kShared.
  std::tie(tally.rows, tally.shared) = queue_.CountWhere(kStatus, cells::kShared);
  return tally;
}

// Counts with the same two filters a run uses: with onlyFailed, shared rows are left out; with
// passOverUnknown, rows whose last result is Unknown are left out too.
int Workspace::RowsToShare(bool passOverUnknown) const {
  const bool onlyUnshared = options_.Get().onlyFailed;
  int count = 0;
  for (const queue::QueueEntry& entry : queue_.SnapshotWithIds()) {
    if (onlyUnshared && IsShared(entry.cells)) continue;
    if (passOverUnknown) {
      const std::optional<queue::RowResult> result = queue_.ResultOf(entry.id);
      if (result && result->kind == queue::RowResult::Kind::Unknown) continue;
    }
    ++count;
  }
  return count;
}

// --- The account --------------------------------------------------------------------------

netdisk::Listing Workspace::ListFolder(const std::string& path, const std::atomic<bool>* cancel) {
  return netdisk::ListFolder(*session_, path, cancel);
}

netdisk::Capacity Workspace::ReadCapacity(const std::atomic<bool>* cancel) {
  const netdisk::Reply reply = session_->Quota(cancel);
  // A failed quota reply is read as an empty body, so ReadCapacity decides what no answer means.
  return netdisk::ReadCapacity(reply.ok() ? reply.body : std::string());
}

netdisk::TreeListing Workspace::ListTree(const std::string& path, const netdisk::TreeLimits& limits,
                                         const netdisk::TreeProgressCallback& progress,
                                         const std::atomic<bool>* cancel) {
  return netdisk::ListTree(*session_, path, limits, progress, cancel);
}

// --- Share runs ---------------------------------------------------------------------------

RunStart Workspace::StartBatch(bool passOverUnknown) {
  RunStart out;
  // The options are checked first; a refused run neither starts nor keeps the options.
  out.problem = queue::CheckBeforeShareRun(options_.Get());
  // Options are kept before the run starts, so the next start gets the options a run was last made
  // with.
  if (keptOptions_ && !out.problem) keptOptions_->KeepOptions(options_.Get());
  if (!out.problem) out.started = batch_->Start(passOverUnknown);
  return out;
}

bool Workspace::PauseBatch() { return batch_->Pause(); }
bool Workspace::ContinueBatch() { return batch_->Continue(); }

std::optional<queue::RunProgress> Workspace::StopBatch() {
  // The state is read before Stop, so progress comes back only when a run was actually going.
  const bool going = batch_->State() != queue::BatchState::Idle;
  batch_->Stop();
  if (!going) return std::nullopt;
  return batch_->Progress();
}

queue::BatchState Workspace::BatchState() const { return batch_->State(); }

RunStart Workspace::StartTimed(bool passOverUnknown) {
  RunStart out;
  out.problem = queue::CheckBeforeTimedRun(options_.Get());
  if (keptOptions_ && !out.problem) keptOptions_->KeepOptions(options_.Get());
  if (!out.problem) out.started = timed_->Start(passOverUnknown);
  return out;
}

void Workspace::StopTimed() { timed_->Stop(); }

queue::TimedState Workspace::TimedState() const { return timed_->State(); }

bool Workspace::ShareRowNow(queue::RowId row) {
  // The return says whether the share started; its result arrives later through the listener.
  return manual_->Start(
      row, [this](const queue::ManualShareResult& result) { listener_.ManualShareDone(result); });
}

// --- Folder sizes -------------------------------------------------------------------------

bool Workspace::StartSizeRun(queue::SizeRunKind kind, queue::RowId row) {
  switch (kind) {
    case queue::SizeRunKind::All: return sizes_->MeasureAll();
    case queue::SizeRunKind::Missing: return sizes_->MeasureMissing();
    case queue::SizeRunKind::Selected: return sizes_->MeasureSelected(row);
  }
  // Reached only for a value outside the enum's three kinds.
  return false;
}

void Workspace::SkipSizeItem() { sizes_->RequestSkip(); }
void Workspace::StopSizeRun() { sizes_->Stop(); }

// --- Together -----------------------------------------------------------------------------

Progress Workspace::CurrentProgress() const {
  Progress p;
  p.batch = batch_->Progress();
  p.timed = timed_->Progress();
  p.sizes = sizes_->Progress();
  p.manualShare = manual_->Running();
  return p;
}

// Every worker is signalled before any is joined, so they wind down together rather than one after
// another.
void Workspace::StopAll() {
  // The null checks let StopAll and Join work on whichever workers still exist.
  if (batch_) batch_->Stop();
  if (timed_) timed_->Stop();
  if (sizes_) sizes_->Stop();
  if (manual_) manual_->Cancel();
  Join();
}

void Workspace::Join() {
  if (batch_) batch_->Join();
  if (timed_) timed_->Join();
  if (sizes_) sizes_->Join();
  if (manual_) manual_->Join();
}

}  // namespace corvina::workspace
