// The share queue: rows of twelve text cells (columns in row.h), each with an identity that
// survives deletions of other rows.
//
// Threads: every operation is safe from any thread. By convention structural changes (append,
// delete, clear, replace) come from the window's thread, cell writes from anywhere.
//
// Change notification: the observer is called "changes pending" once, from whichever thread
// made the first change, and not again until TakeChanges() has been called. A window posts one
// queued call to its own thread from the observer and calls TakeChanges() there, so a burst of
// thousands of cell writes costs it one call.
//
// Journal: a second, optional listener that hears every change with row identities, for a
// store that writes the queue through to disk. It is called while the queue holds its write
// lock, so it hears the changes exactly in the order the queue applied them, whichever
// threads made them; it must only record what it is told (no disk, no calls back into the
// queue) and return quickly.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "queue/results.h"
#include "queue/row.h"

namespace corvina::queue {

// Never reused within one queue; 0 is never a row.
using RowId = std::uint64_t;
inline constexpr RowId kNoRow = 0;

struct QueueEntry {
  RowId id = kNoRow;
  QueueRow cells;
};

struct CellWrite {
  int column;
  std::string_view text;
};

class QueueJournal {
 public:
  virtual ~QueueJournal() = default;
  // Every row, in order: the queue as it is when the journal is set, then after each
  // ReplaceAll or Clear (an empty vector).
  virtual void Replaced(std::vector<QueueEntry> rows) = 0;
  virtual void Appended(RowId id, const QueueRow& cells) = 0;
  virtual void Deleted(RowId id) = 0;
  // The cells one write changed, in the order given (a later write to a column wins; a
  // column outside the row is passed on as given and changed nothing).
  virtual void CellsWritten(RowId id, std::span<const CellWrite> cells) = 0;
  // The row's result (the outcome of its latest share attempt, beside the twelve cells) was
  // set to `result`.
  virtual void ResultWritten(RowId /*id*/, const RowResult& /*result*/) {}
};

// Where a share attempt is made durable before it counts (the store). Unlike the journal it
// is called outside the queue's lock and blocks until the disk has what it was given, so a
// share request goes out only after its row is marked as being shared, and a row shows an
// answer only after the answer is on disk. Called from the runs' threads.
class ShareKeeper {
 public:
  virtual ~ShareKeeper() = default;
  // Row `id` is about to be shared (its request goes out next). Nothing when kept.
  virtual std::optional<SaveFault> SharingBegins(RowId id, WallTime at) = 0;
  // The request never went out after all: the mark is taken back (need not wait).
  virtual void SharingAbandoned(RowId id) = 0;
  // The answer: the cells it writes into the row (none for a failure) and the row's result.
  // Nothing when kept, and then the journal does not hear these writes again.
  virtual std::optional<SaveFault> ShareAnswered(RowId id, std::span<const CellWrite> cells,
                                                 const RowResult& result) = 0;
};

// What became of a share answer handed to WriteShareAnswer.
struct AnswerWrite {
  std::optional<SaveFault> notKept;  // the keeper could not keep it: nothing was written
  bool written = false;              // kept (or no keeper) and the row was still there
};

// What happened since the last TakeChanges(), for a view that follows the queue.
struct StructureChange {
  enum class Kind { Reset, Inserted, Removed };
  Kind kind;
  int first = 0;  // Inserted/Removed: index of the first row, as it was at that step
  int count = 0;  // Inserted/Removed: number of rows
};
struct QueueChanges {
  // In the order they happened; consecutive appends are merged into one Inserted.
  std::vector<StructureChange> structure;
  // Indices (as of TakeChanges) of rows whose cells were written, ascending, each once.
  // After a Reset only writes made after it are listed; rows deleted since are left out.
  std::vector<int> changedRows;
  // changedRows folded into inclusive [first, last] runs.
  std::vector<std::pair<int, int>> ChangedRanges() const;
  bool Empty() const { return structure.empty() && changedRows.empty(); }
};

class ShareQueue {
 public:
  ShareQueue();
  ~ShareQueue();
  ShareQueue(const ShareQueue&) = delete;
  ShareQueue& operator=(const ShareQueue&) = delete;

  int RowCount() const;
  // How many rows there are, and how many of them have the given text in `column`, counted
  // without copying a row.
  std::pair<int, int> CountWhere(int column, std::string_view text) const;

  // Appends a row (empty by default) and returns its index.
  int Append(const QueueRow& cells = {});
  // Appends a row and returns its identity.
  RowId AppendRow(const QueueRow& cells = {});

  // "" for a row or column that does not exist.
  std::string Cell(int row, int column) const;
  std::string CellOf(RowId id, int column) const;
  // Empty cells for a row that does not exist.
  QueueRow Row(int row) const;
  // The identity and cells of row `row`, read together; nullopt past the end.
  std::optional<QueueEntry> EntryAt(int row) const;
  std::optional<QueueRow> RowOf(RowId id) const;

  RowId IdAt(int row) const;       // kNoRow past the end
  int IndexOf(RowId id) const;     // -1 when the row is gone
  std::vector<RowId> Ids() const;  // every row's identity, in queue order

  // Ignored for a row or column that does not exist (false).
  bool SetCell(int row, int column, std::string_view text);
  bool SetCellOf(RowId id, int column, std::string_view text);
  // Writes several cells of one row as one update: a reader sees all of them or none.
  bool SetCellsOf(RowId id, std::initializer_list<CellWrite> cells);

  // The result of a row's latest share attempt (none before any): shown beside the twelve
  // cells, never part of them (exports and packages keep their columns). Reported like a cell
  // write in the change notes and to the journal (ResultWritten). False when the row is gone.
  bool SetResultOf(RowId id, const RowResult& result);
  std::optional<RowResult> ResultOf(RowId id) const;
  std::optional<RowResult> Result(int row) const;  // none past the end

  // --- Share attempts, through the keeper when one is set ---
  // Before a row's share request goes out. Nothing without a keeper.
  std::optional<SaveFault> BeginShare(RowId id, WallTime at);
  // The request did not go out after all.
  void AbandonShare(RowId id);
  // Whether the row's share request is out: from a BeginShare that went through until its
  // answer is written or the attempt abandoned.
  bool BeingShared(int row) const;
  // The answer: kept first, then `cells` and `result` written into the row as one update.
  // When the keeper fails nothing is written (the caller decides what the row shows).
  AnswerWrite WriteShareAnswer(RowId id, std::initializer_list<CellWrite> cells,
                               const RowResult& result);
  // Sets or (null) removes the keeper; once this returns with null, the old keeper is not
  // called again (a call in progress has finished).
  void SetKeeper(ShareKeeper* keeper);

  // Rows below move up; nothing is renumbered. Ignored past the end.
  void DeleteRow(int row);
  void DeleteRowOf(RowId id);
  void Clear();
  // Replaces every row (imports). The new rows get new identities.
  void ReplaceAll(std::vector<QueueRow> rows);

  std::vector<QueueRow> Snapshot() const;
  std::vector<QueueEntry> SnapshotWithIds() const;

  // `changesPending` may be called on any thread; it must not call back into the queue
  // synchronously (post to the window's thread instead). Setting it clears nothing pending.
  void SetObserver(std::function<void()> changesPending);
  QueueChanges TakeChanges();

  // Sets or (null) removes the journal; a new journal first hears Replaced() with every row.
  // Once this returns with null, the old journal is not called again.
  void SetJournal(QueueJournal* journal);

 private:
  // One row: its identity and its twelve texts packed into one block (twelve end offsets,
  // then the bytes); no block while every cell is empty.
  struct Slot {
    RowId id = kNoRow;
    bool dirty = false;  // listed in changed_ since the last TakeChanges
    std::unique_ptr<char[]> data;
    std::unique_ptr<RowResult> result;  // null until a share attempt sets it
  };
  int IndexOfLocked(RowId id) const;
  void EndSharing(RowId id);
  bool WriteLocked(Slot& slot, std::initializer_list<CellWrite> cells);
  void MarkChangedLocked(Slot& slot, bool& notify);
  void AddStructureLocked(StructureChange change, bool& notify);
  void Notify(bool notify);

  mutable std::shared_mutex mutex_;
  std::vector<RowId> sharing_;  // rows whose share request is out, guarded by mutex_
  std::vector<Slot> rows_;      // always in ascending id order
  RowId nextId_ = 1;
  std::vector<StructureChange> structure_;
  std::vector<RowId> changed_;
  bool notified_ = false;
  std::function<void()> observer_;
  QueueJournal* journal_ = nullptr;
  // Held shared while the keeper is called (outside mutex_), exclusive to change it.
  mutable std::shared_mutex keeperMutex_;
  ShareKeeper* keeper_ = nullptr;
};

}  // namespace corvina::queue
