// The store: one SQLite file that keeps each account's share queue across runs and a ledger
// of every share link the program ever created.
//
// Use:
//   StoreOpening opened = Store::Open(DefaultStorePath());
//   if (opened.store) {                                     // otherwise: run without a store
//     QueueLoad load = opened.store->LoadQueue(account);
//     queue.ReplaceAll(CellsOf(std::move(load.rows)));
//     opened.store->Attach(queue, account);                 // from now on written through
//   }
//
// Writing: once attached, every change of the queue (imports, appends, deletions, clear,
// cell writes) is recorded by the queue's journal hook and written by the store's own writer
// thread, one transaction per batch, so the threads that change the queue never wait for the
// disk. A change is in the file within a second. Flush(), LoadQueue(), LedgerRows() and
// Detach() do wait: they first let the writer finish what was reported before.
//
// Shares: the store is also the queue's ShareKeeper. A share run keeps two steps per row
// before it goes on: the row marked as being shared (with the time) before its request goes
// out, and the answer (the result cells, the result) before the row shows it. Each step is
// copied into the share log beside the file (share_log.h), which the writer then puts into
// the file with its next batch (the ledger entry with it); a killed program's logged steps
// are put in when the store is opened next. While the log cannot be used (rows not yet
// committed, a write failing, the log due to be emptied) a step is committed to the file
// and waited for instead. A row found marked when the queue is read back restores as unknown
// (Interrupted): the program stopped while sharing it. A failed step is reported to the run
// (SaveFault), which stops. Steps and commits reach the kernel at once; the disk itself gets
// them at a checkpoint, at least once a second (synchronous=NORMAL): a killed program loses
// nothing kept, a power cut at most the last second of it.
//
// Results: each row's latest share result (queue::RowResult) is kept beside its cells as codes,
// not as words. The file carries its layout's number; a file of the first layout, whose
// results were sentences, is brought up to date when it is opened (ReadStoredResultText), and
// one of a later layout than this program knows is not opened at all.
//
// Ledger: whenever a cell write leaves a row with status "成功" and a link, the row is copied
// into the ledger (once per account and link); the share's id comes with the row's result
// (Shared, written after its cells) and is kept beside the link. Clearing or replacing the
// queue never removes ledger entries; a link the program cancelled keeps its entry, with the
// time of the cancel.
//
// Threads: every member may be called from any thread. The writer reads cell texts back from
// the attached queue, so the queue must stay alive until Detach() (or the store's destructor)
// has returned; both write what is pending first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "queue/results.h"
#include "queue/row.h"
#include "queue/share_queue.h"

namespace corvina::store {

// $XDG_DATA_HOME/corvina/corvina.db, else $HOME/.local/share/corvina/corvina.db; empty when
// neither variable is set.
std::filesystem::path DefaultStorePath();

// A stored queue row: the twelve cells and the result of its latest share attempt (none
// until one was made).
struct StoredRow {
  QueueRow cells;
  std::optional<queue::RowResult> result;
};
std::vector<QueueRow> CellsOf(const std::vector<StoredRow>& rows);
std::vector<QueueRow> CellsOf(std::vector<StoredRow>&& rows);  // moves the texts out

struct QueueLoad {
  bool ok = false;
  queue::SaveFault fault;  // why the rows could not be read, when !ok
  std::vector<StoredRow> rows;
};

struct LedgerLoad {
  bool ok = false;
  queue::SaveFault fault;  // why not, when !ok
  // Oldest first, as twelve-column rows the export builders take: column 0 numbered 1, 2,
  // 3 ..., the other cells as the row held them when its link was recorded.
  std::vector<QueueRow> rows;
  // For each row, the id of its link's share (what cancels it); 0 for a link recorded before
  // the ids were kept.
  std::vector<std::uint64_t> shareIds;
  // For each row, when the program cancelled its link (seconds since 1970); none while it
  // has not (a link cancelled elsewhere, in the service's web page, has none either).
  std::vector<std::optional<std::int64_t>> cancelledAt;
};

// A result as an older program kept it, a sentence ("<date-time> 成功", "<date-time> 失败：
// <reason>", "<date-time> 结果未知：<reason>，…"), read back into a value: the reason's kind
// where it is one the program wrote (an "（errno N）" ending, "HTTP 状态 N", the fixed
// reasons), else kept as the failure's message. Nothing when the text is of none of these
// forms; such a text is kept as it was (RowResult::AsStored). A file of the older layout is
// read back this way once, when it is opened.
std::optional<queue::RowResult> ReadStoredResultText(std::string_view text);

class Store;

// When a commit reaches the disk itself (it reaches the file's log at once either way, so a
// killed program loses nothing committed).
enum class Durability {
  Checkpointed,  // the log is synced at a checkpoint, at least once a second: a power cut
                 // may cost the last second of commits
  EveryCommit,   // each commit is synced before it returns (an fsync per commit)
};

struct StoreOpening {
  std::unique_ptr<Store> store;  // null when the file could not be opened
  // Why not, when store is null. A file that opened but could not be written (a write made
  // to try it failed) says Write.
  queue::SaveFault fault;
  // A damaged file found at the path was renamed to this name (kept, never deleted) and a
  // fresh file was created in its place; empty otherwise.
  std::filesystem::path setAside;
};

class Store {
 public:
  // Opens or creates the file (mode 0600; a missing folder is created with mode 0700), in WAL
  // mode, and puts in what its share log holds beyond what the file has. Never throws.
  static StoreOpening Open(const std::filesystem::path& file,
                           Durability durability = Durability::Checkpointed);

  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // The rows stored for `account`, in queue order. Writes pending for it are flushed first.
  // A size cell left at "获取中..." (the program ended during a measurement) reads "跳过".
  QueueLoad LoadQueue(std::string_view account);
  // Every ledger entry (all accounts when `account` is empty).
  LedgerLoad LedgerRows(std::string_view account = {});

  // Follows `queue` for `account`: the queue's present rows replace the stored ones, and every
  // later change is written through. Detaches from a queue attached before.
  void Attach(queue::ShareQueue& queue, std::string_view account);
  void Detach();

  // Sets the result of an attached queue row (written through like a cell write).
  void WriteResult(queue::RowId id, const queue::RowResult& result);
  // Notes that `account`'s links were cancelled at `at` (seconds since 1970), written by the
  // writer like the queue's changes. A link not in the ledger (not made by this program) is
  // passed over; one already noted keeps its first time.
  void NoteCancelled(std::string_view account, std::vector<std::string> links, std::int64_t at);

  // Waits until everything reported so far is committed. False, with the fault in
  // LastFault(), when the last write failed (the changes are kept and tried again).
  bool Flush();
  // Why the last write failed; nothing when it went through.
  std::optional<queue::SaveFault> LastFault() const;
  // Transactions committed since the store was opened.
  std::uint64_t Commits() const;

  // Called on the writer's thread when a write or commit fails after the one before it went
  // through (the changes are kept and tried again every second). It must not wait for the
  // store. Set it before the runs start; replacing it (or clearing it) waits for a call in
  // progress, so what the old one refers to may go once this returns.
  void SetFaultListener(std::function<void(queue::SaveFault)> listener);

 private:
  struct Impl;
  explicit Store(std::filesystem::path path, std::unique_ptr<Impl> impl);
  std::filesystem::path path_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvina::store
