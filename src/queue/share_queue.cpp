/*
 * Keeps the share queue as a vector of slots. Each slot has a RowId that stays valid as rows move,
 * its twelve cells packed into one heap block, and an optional RowResult. A shared_mutex guards
 * the slots: readers unpack copies, and writers repack the whole block. Changes are queued in
 * structure_ and changed_ for the view, and the observer is called once per drain by TakeChanges.
 * An optional journal hears each change under the lock. An optional keeper, under its own mutex,
 * is asked before a share begins and before its answer is written.
 */
#include "queue/share_queue.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace corvina::queue {

namespace {

// A row's block: kColumnCount end offsets (uint32, into the text area), then the texts.
constexpr std::size_t kHeaderBytes = sizeof(std::uint32_t) * kColumnCount;

// memcpy reads the offset without accessing the char block through a uint32 pointer.
std::uint32_t EndOf(const char* data, int column) {
  std::uint32_t end;
  std::memcpy(&end, data + sizeof(std::uint32_t) * column, sizeof end);
  return end;
}

// A null block stands for a row whose cells are all empty, so every column reads as empty. Column
// 0 starts at offset 0, and each later column starts where the previous one ends: ends {3, 3, 8,
// ...} give column 1 empty and column 2 the five bytes from 3 to 8.
std::string_view CellView(const char* data, int column) {
  if (!data) return {};
  const std::uint32_t begin = column == 0 ? 0 : EndOf(data, column - 1);
  const std::uint32_t end = EndOf(data, column);
  return {data + kHeaderBytes + begin, end - begin};
}

// Packs twelve texts into one block; null when all are empty.
std::unique_ptr<char[]> Pack(const std::array<std::string_view, kColumnCount>& cells) {
  std::size_t total = 0;
  for (const auto& c : cells) total += c.size();
  // An all-empty row needs no allocation; CellView and Unpack read the null block back as twelve
  // empty texts.
  if (total == 0) return nullptr;
  // The bytes start uninitialised, but the loop writes all of them: the header through the twelve
  // offsets, and the text area through cells whose sizes add up to total.
  auto data = std::make_unique_for_overwrite<char[]>(kHeaderBytes + total);
  std::uint32_t end = 0;
  for (int i = 0; i < kColumnCount; ++i) {
    // An empty view may carry a null pointer, which memcpy must not be given even for 0 bytes.
    if (!cells[i].empty()) {
      std::memcpy(data.get() + kHeaderBytes + end, cells[i].data(), cells[i].size());
    }
    // End offsets are cumulative: cells "ab", "", "xyz" store ends 2, 2, 5.
    end += static_cast<std::uint32_t>(cells[i].size());
    std::memcpy(data.get() + sizeof(std::uint32_t) * i, &end, sizeof end);
  }
  return data;
}

std::unique_ptr<char[]> PackRow(const QueueRow& row) {
  std::array<std::string_view, kColumnCount> views;
  // The views point into `row`, which outlives the Pack call that copies them.
  for (int i = 0; i < kColumnCount; ++i) views[i] = row[i];
  return Pack(views);
}

QueueRow Unpack(const char* data) {
  QueueRow row;
  if (data) {
    for (int i = 0; i < kColumnCount; ++i) row[i] = std::string(CellView(data, i));
  }
  return row;
}

bool ValidColumn(int column) { return column >= 0 && column < kColumnCount; }

}  // namespace

std::vector<std::pair<int, int>> QueueChanges::ChangedRanges() const {
  std::vector<std::pair<int, int>> ranges;
  for (int row : changedRows) {
    // changedRows comes sorted from TakeChanges, so consecutive indices merge: 3, 4, 5, 9 gives
    // {3, 5} and {9, 9}.
    if (!ranges.empty() && ranges.back().second + 1 == row) {
      ranges.back().second = row;
    } else {
      ranges.emplace_back(row, row);
    }
  }
  return ranges;
}

ShareQueue::ShareQueue() = default;
ShareQueue::~ShareQueue() = default;

int ShareQueue::RowCount() const {
  std::shared_lock lock(mutex_);
  return static_cast<int>(rows_.size());
}

// Gives the total row count and how many rows have `column` exactly equal to `text`, both read
// under one lock so they agree. An invalid column gives zero matches.
std::pair<int, int> ShareQueue::CountWhere(int column, std::string_view text) const {
  std::shared_lock lock(mutex_);
  int matching = 0;
  if (column >= 0 && column < kColumnCount) {
    for (const Slot& slot : rows_) matching += CellView(slot.data.get(), column) == text ? 1 : 0;
  }
  return {static_cast<int>(rows_.size()), matching};
}

int ShareQueue::IndexOfLocked(RowId id) const {
  // Rows are only ever added at the end with a fresh, larger id, so the vector stays sorted.
  auto it = std::lower_bound(rows_.begin(), rows_.end(), id,
                             [](const Slot& slot, RowId key) { return slot.id < key; });
  // lower_bound finds the first id not less than `id`; only an exact match counts, so the id of a
  // deleted row gives -1.
  if (it == rows_.end() || it->id != id) return -1;
  return static_cast<int>(it - rows_.begin());
}

// The observer is copied under the lock and called outside it, so it may call back into the queue,
// for example TakeChanges, without deadlocking.
void ShareQueue::Notify(bool notify) {
  if (!notify) return;
  std::function<void()> observer;
  {
    std::shared_lock lock(mutex_);
    observer = observer_;
  }
  if (observer) observer();
}

void ShareQueue::AddStructureLocked(StructureChange change, bool& notify) {
  if (change.kind == StructureChange::Kind::Reset) {
    structure_.clear();
    changed_.clear();  // the view reloads everything anyway
  } else if (change.kind == StructureChange::Kind::Inserted && !structure_.empty()) {
    StructureChange& last = structure_.back();
    // An insert that starts where the previous insert ends extends it: appends at rows 5 and 6
    // give one Inserted{5, 2}. The merged change's count is zeroed so it is not pushed again.
    if (last.kind == StructureChange::Kind::Inserted && last.first + last.count == change.first) {
      last.count += change.count;
      change.count = 0;
    }
  }
  if (change.kind == StructureChange::Kind::Reset || change.count > 0) {
    structure_.push_back(change);
  }
  // notified_ stays set until TakeChanges, so only the first change after a drain asks the caller
  // to notify; later changes just accumulate.
  if (!notified_) {
    notified_ = true;
    notify = true;
  }
}

void ShareQueue::MarkChangedLocked(Slot& slot, bool& notify) {
  // The dirty flag keeps each row in changed_ at most once per drain.
  if (!slot.dirty) {
    slot.dirty = true;
    changed_.push_back(slot.id);
  }
  if (!notified_) {
    notified_ = true;
    notify = true;
  }
}

// The index is looked up under a second, shared lock; a delete by another thread in between can
// shift it or make it -1.
int ShareQueue::Append(const QueueRow& cells) {
  const RowId id = AppendRow(cells);
  std::shared_lock lock(mutex_);
  return IndexOfLocked(id);
}

RowId ShareQueue::AppendRow(const QueueRow& cells) {
  // Packing is done before the lock is taken, which keeps the exclusive section short.
  auto data = PackRow(cells);
  bool notify = false;
  RowId id;
  {
    std::unique_lock lock(mutex_);
    id = nextId_++;
    rows_.push_back(Slot{id, false, std::move(data), nullptr});
    // The journal hears the append under the same lock that assigns the id, so its entries come in
    // the queue's order.
    if (journal_) journal_->Appended(id, cells);
    AddStructureLocked({StructureChange::Kind::Inserted, static_cast<int>(rows_.size()) - 1, 1},
                       notify);
  }
  Notify(notify);
  return id;
}

// Out-of-range rows or columns give an empty string, the same as an empty cell.
std::string ShareQueue::Cell(int row, int column) const {
  if (!ValidColumn(column)) return {};
  std::shared_lock lock(mutex_);
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  return std::string(CellView(rows_[row].data.get(), column));
}

std::string ShareQueue::CellOf(RowId id, int column) const {
  if (!ValidColumn(column)) return {};
  std::shared_lock lock(mutex_);
  const int row = IndexOfLocked(id);
  if (row < 0) return {};
  return std::string(CellView(rows_[row].data.get(), column));
}

QueueRow ShareQueue::Row(int row) const {
  std::shared_lock lock(mutex_);
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  return Unpack(rows_[row].data.get());
}

std::optional<QueueEntry> ShareQueue::EntryAt(int row) const {
  std::shared_lock lock(mutex_);
  if (row < 0 || row >= static_cast<int>(rows_.size())) return std::nullopt;
  return QueueEntry{rows_[row].id, Unpack(rows_[row].data.get())};
}

std::optional<QueueRow> ShareQueue::RowOf(RowId id) const {
  std::shared_lock lock(mutex_);
  const int row = IndexOfLocked(id);
  if (row < 0) return std::nullopt;
  return Unpack(rows_[row].data.get());
}

RowId ShareQueue::IdAt(int row) const {
  std::shared_lock lock(mutex_);
  if (row < 0 || row >= static_cast<int>(rows_.size())) return kNoRow;
  return rows_[row].id;
}

int ShareQueue::IndexOf(RowId id) const {
  std::shared_lock lock(mutex_);
  return IndexOfLocked(id);
}

std::vector<RowId> ShareQueue::Ids() const {
  std::shared_lock lock(mutex_);
  std::vector<RowId> ids;
  ids.reserve(rows_.size());
  for (const Slot& slot : rows_) ids.push_back(slot.id);
  return ids;
}

// Views of all twelve current cells are taken, and each valid write replaces its column's view; a
// later write to the same column wins. The whole row is then repacked. Returns false, with the
// block untouched, when no write names a valid column.
bool ShareQueue::WriteLocked(Slot& slot, std::initializer_list<CellWrite> cells) {
  std::array<std::string_view, kColumnCount> views;
  for (int i = 0; i < kColumnCount; ++i) views[i] = CellView(slot.data.get(), i);
  bool any = false;
  for (const CellWrite& write : cells) {
    if (!ValidColumn(write.column)) continue;
    views[write.column] = write.text;
    any = true;
  }
  if (!any) return false;
  // The views still point into the old block, so the new one is built before it goes.
  slot.data = Pack(views);
  return true;
}

// SetCell addresses a row by its current index; the Of variants use the RowId, which still finds
// the row after earlier rows are deleted.
bool ShareQueue::SetCell(int row, int column, std::string_view text) {
  bool notify = false;
  bool written = false;
  {
    std::unique_lock lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
    Slot& slot = rows_[row];
    written = WriteLocked(slot, {{column, text}});
    // Only a write naming a valid column marks the row for the view and reaches the journal.
    if (written) {
      MarkChangedLocked(slot, notify);
      if (journal_) {
        const CellWrite write{column, text};
        journal_->CellsWritten(slot.id, {&write, 1});
      }
    }
  }
  Notify(notify);
  return written;
}

bool ShareQueue::SetCellOf(RowId id, int column, std::string_view text) {
  return SetCellsOf(id, {{column, text}});
}

bool ShareQueue::SetCellsOf(RowId id, std::initializer_list<CellWrite> cells) {
  bool notify = false;
  bool written = false;
  {
    std::unique_lock lock(mutex_);
    const int row = IndexOfLocked(id);
    if (row < 0) return false;
    Slot& slot = rows_[row];
    written = WriteLocked(slot, cells);
    if (written) {
      MarkChangedLocked(slot, notify);
      if (journal_) journal_->CellsWritten(id, {cells.begin(), cells.size()});
    }
  }
  Notify(notify);
  return written;
}

bool ShareQueue::SetResultOf(RowId id, const RowResult& result) {
  bool notify = false;
  {
    std::unique_lock lock(mutex_);
    const int row = IndexOfLocked(id);
    if (row < 0) return false;
    Slot& slot = rows_[row];
    // An existing result is overwritten in place; otherwise one is allocated.
    if (slot.result) {
      *slot.result = result;
    } else {
      slot.result = std::make_unique<RowResult>(result);
    }
    MarkChangedLocked(slot, notify);
    if (journal_) journal_->ResultWritten(id, result);
  }
  Notify(notify);
  return true;
}

// The keeper is asked first. The row is listed in sharing_, where BeingShared finds it, only when
// the keeper returns no fault. keeperMutex_ is held across both steps, so SetKeeper cannot swap
// keepers between them.
std::optional<SaveFault> ShareQueue::BeginShare(RowId id, WallTime at) {
  std::shared_lock keeping(keeperMutex_);
  std::optional<SaveFault> fault = keeper_ ? keeper_->SharingBegins(id, at) : std::nullopt;
  if (!fault) {
    std::unique_lock lock(mutex_);
    sharing_.push_back(id);
  }
  return fault;
}

// std::erase removes every occurrence of the id, so one end clears a row that was begun twice.
void ShareQueue::EndSharing(RowId id) {
  std::unique_lock lock(mutex_);
  std::erase(sharing_, id);
}

void ShareQueue::AbandonShare(RowId id) {
  // The row leaves sharing_ before the keeper is told the share was abandoned.
  EndSharing(id);
  std::shared_lock keeping(keeperMutex_);
  if (keeper_) keeper_->SharingAbandoned(id);
}

bool ShareQueue::BeingShared(int row) const {
  std::shared_lock lock(mutex_);
  // The empty check skips the search when no share is in progress.
  if (sharing_.empty() || row < 0 || row >= static_cast<int>(rows_.size())) return false;
  return std::find(sharing_.begin(), sharing_.end(), rows_[row].id) != sharing_.end();
}

// The row leaves sharing_ first. With a keeper, the answer must be kept there before the queue
// changes: notKept returns with the row untouched. Otherwise the cells and result are written and
// marked for the view. A row deleted meanwhile returns with written false.
AnswerWrite ShareQueue::WriteShareAnswer(RowId id, std::initializer_list<CellWrite> cells,
                                         const RowResult& result) {
  AnswerWrite out;
  EndSharing(id);
  std::shared_lock keeping(keeperMutex_);
  if (keeper_) {
    out.notKept = keeper_->ShareAnswered(id, {cells.begin(), cells.size()}, result);
    if (out.notKept) return out;
  }
  bool notify = false;
  {
    std::unique_lock lock(mutex_);
    const int row = IndexOfLocked(id);
    if (row < 0) return out;
    Slot& slot = rows_[row];
    out.written = true;
    // Cells go to the journal only when WriteLocked changed the block and no keeper holds them.
    if (WriteLocked(slot, cells) && journal_ && !keeper_) {
      journal_->CellsWritten(id, {cells.begin(), cells.size()});
    }
    if (slot.result) {
      *slot.result = result;
    } else {
      slot.result = std::make_unique<RowResult>(result);
    }
    MarkChangedLocked(slot, notify);
    // The keeper has these on disk already; the journal hears them only without one.
    if (journal_ && !keeper_) journal_->ResultWritten(id, result);
  }
  Notify(notify);
  return out;
}

// The exclusive lock waits for any BeginShare, AbandonShare or WriteShareAnswer still talking to
// the old keeper.
void ShareQueue::SetKeeper(ShareKeeper* keeper) {
  std::unique_lock keeping(keeperMutex_);
  keeper_ = keeper;
}

std::optional<RowResult> ShareQueue::ResultOf(RowId id) const {
  std::shared_lock lock(mutex_);
  const int row = IndexOfLocked(id);
  if (row < 0 || !rows_[row].result) return std::nullopt;
  return *rows_[row].result;
}

std::optional<RowResult> ShareQueue::Result(int row) const {
  std::shared_lock lock(mutex_);
  if (row < 0 || row >= static_cast<int>(rows_.size()) || !rows_[row].result) return std::nullopt;
  return *rows_[row].result;
}

// The journal hears the id before the erase, while rows_[row] still holds it. The removal is
// recorded at the old index. sharing_ and changed_ may still hold the id; TakeChanges skips ids it
// can no longer find.
void ShareQueue::DeleteRow(int row) {
  bool notify = false;
  {
    std::unique_lock lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    if (journal_) journal_->Deleted(rows_[row].id);
    rows_.erase(rows_.begin() + row);
    AddStructureLocked({StructureChange::Kind::Removed, row, 1}, notify);
  }
  Notify(notify);
}

void ShareQueue::DeleteRowOf(RowId id) {
  bool notify = false;
  {
    std::unique_lock lock(mutex_);
    const int row = IndexOfLocked(id);
    if (row < 0) return;
    if (journal_) journal_->Deleted(id);
    rows_.erase(rows_.begin() + row);
    AddStructureLocked({StructureChange::Kind::Removed, row, 1}, notify);
  }
  Notify(notify);
}

// An empty replacement records a Reset and hands any journal a Replaced with no entries.
void ShareQueue::Clear() { ReplaceAll({}); }

void ShareQueue::ReplaceAll(std::vector<QueueRow> rows) {
  bool journaled;
  {
    // Only the journal's presence is read here; the rows are packed afterwards without holding any
    // lock.
    std::shared_lock lock(mutex_);
    journaled = journal_ != nullptr;
  }
  std::vector<Slot> slots;
  slots.reserve(rows.size());
  for (QueueRow& row : rows) {
    slots.push_back(Slot{kNoRow, false, PackRow(row), nullptr});
    // Without a journal to hand them to, the cells are let go of as soon as they are packed,
    // so a large replacement does not hold every row twice.
    if (!journaled) row = {};
  }
  // The journal's copy is made before the lock; only the identities are filled in under it.
  std::vector<QueueEntry> entries;
  if (journaled) {
    entries.reserve(rows.size());
    for (QueueRow& row : rows) entries.push_back({kNoRow, std::move(row)});
  }
  std::vector<Slot> old;
  bool notify = false;
  {
    std::unique_lock lock(mutex_);
    // Ids are handed out under the lock, so they stay larger than any id AppendRow issued
    // meanwhile, and rows_ stays sorted by id.
    for (Slot& slot : slots) slot.id = nextId_++;
    old.swap(rows_);
    rows_.swap(slots);
    AddStructureLocked({StructureChange::Kind::Reset}, notify);
    if (journal_) {
      if (!journaled) {
        // Set meanwhile: the rows were not copied, so they are read back from the blocks.
        for (const Slot& slot : rows_) entries.push_back({slot.id, Unpack(slot.data.get())});
      } else {
        // With the journal known beforehand, entries line up with rows_ by position, so each entry
        // takes its slot's id.
        for (std::size_t i = 0; i < entries.size(); ++i) entries[i].id = rows_[i].id;
      }
      journal_->Replaced(std::move(entries));
    }
  }
  Notify(notify);
  // `old` is freed here, outside the lock.
}

std::vector<QueueRow> ShareQueue::Snapshot() const {
  std::shared_lock lock(mutex_);
  std::vector<QueueRow> rows;
  rows.reserve(rows_.size());
  for (const Slot& slot : rows_) rows.push_back(Unpack(slot.data.get()));
  return rows;
}

std::vector<QueueEntry> ShareQueue::SnapshotWithIds() const {
  std::shared_lock lock(mutex_);
  std::vector<QueueEntry> rows;
  rows.reserve(rows_.size());
  for (const Slot& slot : rows_) rows.push_back({slot.id, Unpack(slot.data.get())});
  return rows;
}

void ShareQueue::SetObserver(std::function<void()> changesPending) {
  std::unique_lock lock(mutex_);
  observer_ = std::move(changesPending);
}

// A new journal receives the whole current queue as one Replaced, so it starts from the same
// state; a null journal only detaches the old one.
void ShareQueue::SetJournal(QueueJournal* journal) {
  std::unique_lock lock(mutex_);
  journal_ = journal;
  if (!journal_) return;
  std::vector<QueueEntry> entries;
  entries.reserve(rows_.size());
  for (const Slot& slot : rows_) entries.push_back({slot.id, Unpack(slot.data.get())});
  journal_->Replaced(std::move(entries));
}

// Drains the pending changes for the view. The structure list is taken whole. Each changed id
// still present becomes its current index and has its dirty flag cleared, so a later write marks
// it again; ids of deleted rows are dropped. Sorting lets ChangedRanges merge runs, and clearing
// notified_ lets the next change notify again.
QueueChanges ShareQueue::TakeChanges() {
  std::unique_lock lock(mutex_);
  QueueChanges changes;
  changes.structure.swap(structure_);
  for (RowId id : changed_) {
    const int row = IndexOfLocked(id);
    if (row < 0) continue;
    rows_[row].dirty = false;
    changes.changedRows.push_back(row);
  }
  changed_.clear();
  std::sort(changes.changedRows.begin(), changes.changedRows.end());
  notified_ = false;
  return changes;
}

}  // namespace corvina::queue
