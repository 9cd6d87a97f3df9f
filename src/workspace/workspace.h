// The share workspace: everything a user works on for one signed-in account, without a
// window. It holds the netdisk session, the share queue, the share options, the runs over the
// queue (batch, timed, folder sizes, the manual share of one row) and the store the queue is
// kept in, and it reports what the runs do as values. The main window shows it and turns
// clicks into calls on it; the command line drives the same object without a display.
//
// Threads: every member may be called from any thread, but the calls that change the queue's
// rows (imports, deletions, clearing, restoring) are meant for one thread, the one that shows
// the queue. The listener is called on the runs' threads, except the state changes a call
// makes itself (Start, Pause, Continue, Stop), which it hears on the caller's thread before
// the call returns. A listener must not call back into the workspace synchronously; a window
// posts each report to its own thread.
//
// Lifetime: the runs go first (stopped and joined), then the store (detached, so that what the
// runs wrote is flushed), then the queue; the listener must outlive the workspace.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "netdisk/netdisk.h"
#include "netdisk/share_records.h"
#include "netdisk/tree_listing.h"
#include "queue/clock.h"
#include "queue/results.h"
#include "queue/run_checks.h"
#include "queue/run_control.h"
#include "queue/share_options.h"
#include "queue/share_queue.h"
#include "queue/share_workers.h"
#include "queue/size_runs.h"
#include "store/store.h"
#include "workspace/choices.h"
#include "workspace/data_folder.h"

namespace corvina::workspace {

// Which share run a report is about.
enum class ShareRun { Batch, Timed };

// What the runs report. Every member has an empty default, so a listener takes what it shows.
class Listener {
 public:
  virtual ~Listener() = default;
  // The batch run's state, with the run's number so that a report that arrives after its run
  // was stopped or ended (and another began) can be told apart.
  virtual void BatchStateChanged(std::uint64_t run, queue::BatchState state) {}
  // The batch run has taken its rows (the stop button may be offered from now on).
  virtual void BatchStarted() {}
  virtual void TimedStateChanged(std::uint64_t run, queue::TimedState state) {}
  // A share run ended by itself (every row visited, the rate limit, the session gone); never
  // after a stop. The state change to idle comes first.
  virtual void RunEnded(ShareRun which, const queue::RunEnd& end) {}
  // A row visited by a share run and what came of it (Skipped: passed over as shared).
  virtual void RowDone(ShareRun which, queue::RowId row, const queue::RowResult& result) {}
  // A size run ended by itself (not after StopSizeRun).
  virtual void SizeRunEnded(queue::SizeRunKind kind) {}
  // A size run could not measure this folder for a reason of its own (the service's answer
  // could not be used); its size reads "跳过".
  virtual void FolderSizeFailed(queue::RowId row, const netdisk::Failure& failure) {}
  // The manual share of one row is over, its wait included (or cut short).
  virtual void ManualShareDone(const queue::ManualShareResult& result) {}
  // The store could not save a change (heard on the store's thread): a size run has been
  // stopped, a share run stops at its next commit (its end says NotSaved); the rest is the
  // listener's: StopAll(), then UnsavedLinks() and the words for it.
  virtual void StoreFailed(queue::SaveFault fault) {}
};

// What attaching the store came to: whether the queue is kept from now on, and what was
// restored. The words for it are the caller's.
struct StoreAttachment {
  // Another running program holds the data folder: nothing in it was opened or read, and this
  // one should end (OpenDataFolder only).
  bool elsewhere = false;
  bool kept = false;  // the queue is written through to the store from now on
  // !kept: why the store could not be opened (Write: it opened, but the write made to try it
  // failed).
  queue::SaveFault notOpened;
  std::filesystem::path setAside;  // a damaged file was renamed to this and a new one made
  // The rows stored for the account could not be read (the queue starts empty); why.
  std::optional<queue::SaveFault> unreadable;
  int restoredRows = 0;    // rows restored for the account (0: nothing was stored)
  int restoredShared = 0;  // of those, rows whose status says shared
};

// What an import does with the rows already queued: drop them, or keep them and add the new
// rows after them.
enum class ImportMode { Replace, Append };

// What an import added: `added` rows; `skipped` rows left out because their fid was queued
// already (appending only).
struct ImportCount {
  int added = 0;
  int skipped = 0;
};

// The queue at one moment, as a question about replacing it shows it.
struct QueueTally {
  int rows = 0;
  int shared = 0;  // rows whose status says shared
};

// Why a share run did not start.
struct RunStart {
  bool started = false;
  // The options the run would use are wrong (it did not start for that reason).
  std::optional<queue::RunProblem> problem;
  explicit operator bool() const { return started; }
};

// What looking at the account's share records before a run came to. Nothing in the queue
// changes unless the records were read whole.
struct RecordsCheck {
  bool looked = false;  // there was something to check, so the records were asked for
  netdisk::RecordsEnd end = netdisk::RecordsEnd::Complete;
  std::optional<netdisk::Failure> failure;  // end Failed: why
  int unknownRows = 0;                      // 结果未知 rows found in the queue
  int linkFound = 0;                        // of those, now shared with the link the records hold
  int noLink = 0;                           // of those, now unshared again: no link was made
  int hasLink = 0;  // unshared rows passed over: their file already has a working link
  bool RecordsRead() const { return looked && end == netdisk::RecordsEnd::Complete; }
};

// What has to be decided before a share run, once the share records have settled what they
// could (PrepareShareRun).
struct BeforeRun {
  enum class Next {
    Start,                // nothing to decide: start the run
    AskAboutUnknownRows,  // the records could not be read and the queue holds 结果未知 rows:
                          // the user answers (UnknownRowsAnswer)
    CannotSkipShared,     // the options say to skip files already shared, and the records
                          // that tell which are could not be read: the run does not start
    Stopped,              // the reading was given up through the cancel flag
  };
  Next next = Next::Start;
  RecordsCheck check;
};

// What a cancel came to, by share: cancelled, refused by the service (`failures`, one per
// failed call), or left out unsent because it was stopped or ended early.
struct CancelCount {
  int cancelled = 0;
  int failed = 0;
  int notSent = 0;
  std::vector<netdisk::Failure> failures;
};
CancelCount CountCancels(const std::vector<netdisk::CancelOutcome>& outcomes);

// Whether a run leaves out the 结果未知 rows, for the user's answer; nothing for Cancel.
std::optional<bool> PassOverUnknownFor(UnknownRowsAnswer answer);

// Whether a workspace opened on a data folder takes the share options kept there (and keeps
// its own there as runs start and when it goes), or leaves them alone (the command line, whose
// options are those it is given).
enum class KeptOptions { Use, Leave };

// Where every run stands, read at one moment.
struct Progress {
  queue::RunProgress batch;
  queue::RunProgress timed;
  queue::SizeProgress sizes;
  bool manualShare = false;  // a manual share (its request or its wait) is going
  bool SharingGoing() const { return batch.active || timed.active || manualShare; }
  bool AnyActive() const { return SharingGoing() || sizes.active; }
};

class Workspace {
 public:
  // Works for the account `session` is signed in to (the account is taken now). `clock` and
  // `listener` must outlive the workspace; without a clock the system clock is used.
  Workspace(std::shared_ptr<netdisk::NetdiskApi> session, Listener* listener = nullptr,
            queue::Clock* clock = nullptr);
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  const std::string& Account() const { return account_; }
  netdisk::NetdiskApi& Session() const { return *session_; }
  queue::Clock& Clock() const { return clock_; }
  // The queue, for reading and following (a view). Change its rows through the calls below.
  queue::ShareQueue& Queue() { return queue_; }
  const queue::ShareQueue& Queue() const { return queue_; }

  // --- Options ---
  // The share options as the user set them. The account written into the 分享账号 cells is
  // always the session's, whatever `values` says.
  queue::ShareOptionValues Options() const;
  void SetOptions(queue::ShareOptionValues values);
  void UpdateOptions(const std::function<void(queue::ShareOptionValues&)>& change);

  // --- Store ---
  // The one way a front end opens what is kept: claims `folder` (another program holding it
  // opens nothing: `elsewhere`), takes the share options kept there (KeptOptions::Use), opens
  // the store in it and goes on as UseStore. `folder` must outlive the workspace.
  StoreAttachment OpenDataFolder(DataFolder& folder, KeptOptions options = KeptOptions::Use);
  // Restores the queue stored for the account, then keeps the queue in the store from now
  // on (every change written through). A store that could not be opened leaves the queue
  // unkept; the result says so. Call once, before the runs start.
  StoreAttachment UseStore(store::StoreOpening opening);
  // Null while no store is in use.
  store::Store* DiskStore() const { return store_.get(); }
  // Every link ever made for the account (none without a store).
  store::LedgerLoad Ledger() const;
  // Waits until every change so far is on disk; nothing when it is (or no store is used),
  // else why not. An import, deletion or clearing is told of as done only after this.
  std::optional<queue::SaveFault> SaveNow();
  // Rows holding a link the store could not keep (to be exported elsewhere at once).
  int UnsavedLinks() const;

  // --- The queue's rows ---
  // The imports either replace the whole queue (numbering from 1) or append what the queue
  // does not hold yet (same fid), numbering on from the highest number.
  ImportCount ImportFiles(const std::vector<netdisk::ListingRow>& files,
                          ImportMode mode = ImportMode::Replace);
  ImportCount ImportFolders(const std::vector<netdisk::ListingRow>& folders,
                            ImportMode mode = ImportMode::Replace);
  // The files of a tree listing, taken out of `tree` (its other fields stay for the words
  // about it); a cancelled listing changes nothing. A window may call it from the worker that
  // listed the tree, while a modal dialog holds the user off the queue: turning 100,000 files
  // into rows takes longer than a window may stand still.
  ImportCount ImportTree(netdisk::TreeListing& tree, ImportMode mode = ImportMode::Replace);
  // A data package's rows.
  ImportCount ImportRows(std::vector<QueueRow> rows, ImportMode mode = ImportMode::Replace);
  void ReplaceRows(std::vector<QueueRow> rows);
  // Adds the listed files the queue does not hold yet (same fid); how many were added.
  int AddFiles(const std::vector<netdisk::ListingRow>& files);
  void DeleteRow(queue::RowId row);
  void Clear();
  QueueTally Tally() const;
  // The rows a share run started now would share: with the options' "only unshared" every row
  // not shared yet, else every row; less the 结果未知 rows when `passOverUnknown`.
  int RowsToShare(bool passOverUnknown = false) const;

  // --- The account, read through the session (blocking; run them off a window's thread) ---
  netdisk::Listing ListFolder(const std::string& path, const std::atomic<bool>* cancel = nullptr);
  netdisk::Capacity ReadCapacity(const std::atomic<bool>* cancel = nullptr);
  // `path` and every folder below it (see netdisk::ListTree); `progress` is called on the
  // caller's thread.
  netdisk::TreeListing ListTree(const std::string& path, const netdisk::TreeLimits& limits = {},
                                const netdisk::TreeProgressCallback& progress = {},
                                const std::atomic<bool>* cancel = nullptr);

  // --- The account's share records (blocking; run them off a window's thread) ---
  // Every share link of the account as the service keeps it, page by page; `progress` is
  // told after each page. `cancel` aborts the page in flight and ends the reading.
  netdisk::ShareRecords ReadShareRecords(const std::atomic<bool>* cancel = nullptr,
                                         const netdisk::RecordsProgress& progress = {});
  // Cancels `shares` in calls of at most kCancelIdsPerCall, paced like a share run: the
  // share wait of the options (the fixed wait, or a draw from the random range) between
  // calls. `control`'s stop aborts the call in flight and cuts a wait short; the calls left
  // out come back unsent. A failure that ends a share run (the session is gone, the service
  // wants a security check) ends the cancel too. `progress` is told (calls made, calls).
  // The store's ledger notes the time for the links it holds that were cancelled.
  using CancelProgress = std::function<void(int callsMade, int calls)>;
  std::vector<netdisk::CancelOutcome> CancelShares(const std::vector<netdisk::ShareRecord>& shares,
                                                   queue::RunControl& control,
                                                   const CancelProgress& progress = {});

  // --- Share runs ---
  // Checks the options first (the custom code): a wrong one starts nothing. Not started
  // either while a batch run is going (running or paused). With `passOverUnknown` this run
  // leaves the 结果未知 rows alone.
  RunStart StartBatch(bool passOverUnknown = false);
  bool PauseBatch();     // Running -> Paused
  bool ContinueBatch();  // Paused -> Running
  // Stops the batch run at once (running or paused); no end is reported. The progress of the
  // run it stopped, or nothing when none was going.
  std::optional<queue::RunProgress> StopBatch();
  queue::BatchState BatchState() const;

  // Checks the options (the code, M and N) and starts the timed run.
  RunStart StartTimed(bool passOverUnknown = false);
  void StopTimed();
  queue::TimedState TimedState() const;

  // Shares one row on a thread of its own, whatever its status (the fixed wait follows);
  // false while a manual share is going.
  bool ShareRowNow(queue::RowId row);

  // --- The account's share records (blocking; run them off a window's thread) ---
  // Rows whose latest attempt left it unknown whether a link was made (结果未知).
  int UnknownRows() const;
  // Reads the account's share records once (when there is anything to check) and settles
  // each 结果未知 row by them: a record of its file made no earlier than a minute before the
  // attempt makes the row shared with that link (the newest of several), none makes it
  // unshared again. With `skipAlreadyShared`, every other unshared row whose file has a
  // working link is written as shared with that link and its result says it was skipped.
  // The rows are written the way a share answer is, so the store and its ledger keep them.
  RecordsCheck CheckAgainstShareRecords(bool skipAlreadyShared,
                                        const std::atomic<bool>* cancel = nullptr);
  // Before a share run: when the queue holds 结果未知 rows or the options say to skip files
  // already shared, the records settle the queue first (CheckAgainstShareRecords), and what
  // is left to decide comes back. Blocking: run it off a window's thread.
  BeforeRun PrepareShareRun(const std::atomic<bool>* cancel = nullptr);

  // --- Folder sizes ---
  // One size run at a time: false (nothing started) while one is going. `row` for Selected.
  bool StartSizeRun(queue::SizeRunKind kind, queue::RowId row = queue::kNoRow);
  void SkipSizeItem();  // 跳过此项容量获取
  void StopSizeRun();

  Progress CurrentProgress() const;
  // Stops every run (no end is reported) and waits for their threads.
  void StopAll();
  // Waits for the threads of the runs started so far (tests, shutdown).
  void Join();

 private:
  std::shared_ptr<netdisk::NetdiskApi> session_;
  const std::string account_;
  std::unique_ptr<queue::Clock> ownClock_;
  queue::Clock& clock_;
  queue::ShareQueue queue_;
  queue::ShareOptions options_;
  // Detached (and flushed) after the runs are gone and before the queue goes.
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<queue::BatchShareWorker> batch_;
  std::unique_ptr<queue::TimedShareWorker> timed_;
  std::unique_ptr<queue::SizeRunner> sizes_;
  std::unique_ptr<queue::ManualShare> manual_;
  Listener& listener_;
  // Where the options are kept between starts (OpenDataFolder with KeptOptions::Use).
  DataFolder* keptOptions_ = nullptr;
};

}  // namespace corvina::workspace
