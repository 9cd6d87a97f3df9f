/*
 * Unit tests for ShareQueue, the locked table of share rows, and for the import helpers that fill
 * it from a listing. Rows are addressed two ways: by index for reads (Cell, Row, Snapshot), and by
 * RowId for writes (SetCellOf, SetCellsOf), which keep reaching the same row as rows above it are
 * deleted. Several tests run writers, readers and deletes on separate threads and compare the end
 * state, so they depend on every queue call being serialized. A local keeper or journal is always
 * set back to null before it goes out of scope.
 */
#include "queue/share_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "queue/from_listing.h"

namespace corvina::queue {
namespace {

// Every field comes from one number, so Numbered(4) has name "item4" and fid "1004". The default
// status "正常" is one that IsShared rejects.
QueueRow Numbered(int number, const std::string& status = "正常") {
  QueueRow row;
  row[kNumber] = std::to_string(number);
  row[kName] = "item" + std::to_string(number);
  row[kStatus] = status;
  row[kFid] = std::to_string(1000 + number);
  return row;
}

TEST(ShareQueue, MissingRowsAndColumnsReadEmptyAndIgnoreWrites) {
  ShareQueue q;
  EXPECT_EQ(q.Append(Numbered(1)), 0);
  EXPECT_EQ(q.Append(), 1);  // an empty row
  EXPECT_EQ(q.RowCount(), 2);

  EXPECT_EQ(q.Cell(0, kName), "item1");
  EXPECT_EQ(q.Cell(1, kName), "");
  // Row 2 is past the two rows, the negative indices are below range, and column 12 is expected to
  // lie past the last column. Each must read empty and refuse the write.
  for (auto [row, column] : {std::pair{2, 0}, {-1, 0}, {0, 12}, {0, -1}}) {
    EXPECT_EQ(q.Cell(row, column), "") << row << "," << column;
    EXPECT_FALSE(q.SetCell(row, column, "x")) << row << "," << column;
  }
  EXPECT_EQ(q.Row(5), QueueRow{});
  EXPECT_FALSE(q.EntryAt(2).has_value());
  // The row from Append() equals a default QueueRow, so a cell never written and a cell set to
  // empty cannot be told apart.
  EXPECT_EQ(q.Snapshot(), (std::vector<QueueRow>{Numbered(1), QueueRow{}}));
}

TEST(ShareQueue, CellsKeepTheirTextsThroughRewrites) {
  ShareQueue q;
  q.Append();
  // A text far longer than the others checks that shrinking one cell leaves its neighbours intact.
  const std::string longText(70000, 'x');
  q.SetCell(0, kLink, "https://pan.example/s/1");
  q.SetCell(0, kName, "照片 2026/夏天");
  q.SetCell(0, kPath, longText);
  q.SetCell(0, kType, "文件夹");
  q.SetCell(0, kLink, "");  // shrinking one cell keeps the others
  EXPECT_EQ(q.Cell(0, kName), "照片 2026/夏天");
  EXPECT_EQ(q.Cell(0, kPath), longText);
  EXPECT_EQ(q.Cell(0, kType), "文件夹");
  EXPECT_EQ(q.Cell(0, kLink), "");
  for (int c : {kName, kPath, kType}) q.SetCell(0, c, "");
  // Once the last non-empty cells are cleared, the row must equal a fresh one, with nothing left
  // behind.
  EXPECT_EQ(q.Row(0), QueueRow{});
}

TEST(ShareQueue, DeletingKeepsNumbersAndIdentities) {
  ShareQueue q;
  std::vector<RowId> ids;
  // The ids are kept because the indices shift after the delete.
  for (int i = 1; i <= 3; ++i) ids.push_back(q.AppendRow(Numbered(i)));
  q.DeleteRow(0);
  EXPECT_EQ(q.Cell(0, kNumber), "2");
  EXPECT_EQ(q.Cell(1, kNumber), "3");
  // The deleted row's id no longer resolves and writes through it fail. The third row's id now
  // gives index 1.
  EXPECT_EQ(q.IndexOf(ids[0]), -1);
  EXPECT_EQ(q.IndexOf(ids[2]), 1);
  EXPECT_FALSE(q.SetCellOf(ids[0], kStatus, "成功"));
  EXPECT_TRUE(q.SetCellOf(ids[2], kStatus, "成功"));
  EXPECT_EQ(q.Cell(1, kStatus), "成功");
  q.DeleteRow(7);  // past the end: nothing happens
  EXPECT_EQ(q.RowCount(), 2);

  // Identities are never handed out twice, not even after a replace.
  q.ReplaceAll({Numbered(1)});
  EXPECT_EQ(q.IndexOf(ids[1]), -1);
  // The new row's id is larger than any id handed out before, so ids only grow. Clear then leaves
  // no id at index 0.
  EXPECT_GT(q.IdAt(0), ids[2]);
  q.Clear();
  EXPECT_EQ(q.RowCount(), 0);
  EXPECT_EQ(q.IdAt(0), kNoRow);
}

TEST(ShareQueue, SharedMeansExactlySuccess) {
  // Only the exact text "成功" counts as shared. A space on either side fails, so no trimming is
  // done.
  for (auto [status, shared] : {std::pair{"成功", true},
                                {"成功 ", false},
                                {" 成功", false},
                                {"正常", false},
                                {"", false},
                                {"失败", false}}) {
    QueueRow row;
    row[kStatus] = status;
    EXPECT_EQ(IsShared(row), shared) << "[" << status << "]";
  }
}

// A row is being shared from the moment its request may go out until its answer is written
// or the attempt given up; a mark the keeper could not keep never shows, and the mark follows
// the row when rows above it go.
TEST(ShareQueue, BeingSharedLastsFromTheStartOfAnAttemptToItsAnswer) {
  // SharingBegins hands back whatever refuse holds, which lets the test make BeginShare fail with
  // a chosen fault.
  class Keeper final : public ShareKeeper {
   public:
    std::optional<SaveFault> refuse;
    std::optional<SaveFault> SharingBegins(RowId, WallTime) override { return refuse; }
    void SharingAbandoned(RowId) override {}
    std::optional<SaveFault> ShareAnswered(RowId, std::span<const CellWrite>,
                                           const RowResult&) override {
      return std::nullopt;
    }
  } keeper;
  ShareQueue q;
  for (int n = 1; n <= 3; ++n) q.Append(Numbered(n));
  q.SetKeeper(&keeper);
  const RowId second = q.IdAt(1), third = q.IdAt(2);
  const WallTime at{};

  // An empty optional means the keeper accepted. After that, only index 1 reads as being shared.
  EXPECT_FALSE(q.BeginShare(second, at));
  EXPECT_FALSE(q.BeingShared(0));
  EXPECT_TRUE(q.BeingShared(1));
  q.WriteShareAnswer(second, {{kStatus, "成功"}}, RowResult::Shared(at, "l", "c", 1));
  EXPECT_FALSE(q.BeingShared(1));

  EXPECT_FALSE(q.BeginShare(third, at));
  q.DeleteRow(0);
  // The mark follows the RowId, so deleting row 0 moves it from index 2 to index 1.
  EXPECT_TRUE(q.BeingShared(1));  // the third row, now second
  q.AbandonShare(third);
  EXPECT_FALSE(q.BeingShared(1));

  SaveFault full;
  full.cause = SaveFault::Cause::DiskFull;
  keeper.refuse = full;
  // A refused begin returns the keeper's fault and leaves the row unmarked.
  EXPECT_EQ(q.BeginShare(third, at), full);
  EXPECT_FALSE(q.BeingShared(1));
  q.SetKeeper(nullptr);
}

// A reader must never see part of a multi-cell update: either none or all six cells.
TEST(ShareQueue, MultiCellWriteIsSeenWhole) {
  ShareQueue q;
  const RowId id = q.AppendRow(Numbered(1));
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      const QueueRow row = q.Row(0);
      // kLink serves as the tag. An empty tag means no write has landed yet, so nothing is counted
      // for it.
      const std::string& tag = row[kLink];
      for (int c : {kStatus, kCode, kShareTime, kAccount, kValidity}) {
        if (!tag.empty() && row[c] != tag) ++torn;
      }
    }
  });
  // 20000 rounds give the reader many chances to catch a half-applied write. The last tag is
  // "v19999".
  for (int i = 0; i < 20000; ++i) {
    const std::string tag = "v" + std::to_string(i);
    q.SetCellsOf(id, {{kStatus, tag},
                      {kLink, tag},
                      {kCode, tag},
                      {kShareTime, tag},
                      {kAccount, tag},
                      {kValidity, tag}});
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(q.Cell(0, kValidity), "v19999");
}

TEST(ShareQueue, BurstOfWritesNotifiesOnceUntilTaken) {
  ShareQueue q;
  for (int i = 1; i <= 10; ++i) q.Append(Numbered(i));
  std::atomic<int> calls{0};
  q.SetObserver([&] { ++calls; });
  // This take drains the ten appends and re-arms the observer. The count is then reset, so only
  // later writes are counted.
  q.TakeChanges();
  calls = 0;

  std::thread worker([&] {
    for (int round = 0; round < 500; ++round) {
      for (int row : {2, 5, 6, 7}) q.SetCell(row, kStatus, "成功" + std::to_string(round));
    }
  });
  worker.join();
  // 2000 writes with no TakeChanges in between produce a single notification.
  EXPECT_EQ(calls.load(), 1);
  QueueChanges changes = q.TakeChanges();
  EXPECT_TRUE(changes.structure.empty());
  EXPECT_EQ(changes.changedRows, (std::vector<int>{2, 5, 6, 7}));
  // Consecutive indices merge into ranges: 2 stays alone, and 5, 6, 7 become {5,7}.
  EXPECT_EQ(changes.ChangedRanges(), (std::vector<std::pair<int, int>>{{2, 2}, {5, 7}}));

  EXPECT_TRUE(q.TakeChanges().Empty());
  q.SetCell(1, kLink, "x");
  EXPECT_EQ(calls.load(), 2);  // armed again by TakeChanges
}

TEST(ShareQueue, ChangesFollowRowsThroughStructureChanges) {
  ShareQueue q;
  std::atomic<int> calls{0};
  q.SetObserver([&] { ++calls; });
  for (int i = 1; i <= 5; ++i) q.Append(Numbered(i));
  q.SetCell(3, kStatus, "成功");  // row "4"
  q.SetCell(1, kStatus, "成功");  // row "2", deleted below
  q.DeleteRow(1);
  q.DeleteRow(0);
  q.Append(Numbered(6));
  // Appends, writes and deletes made before any take all share one notification.
  EXPECT_EQ(calls.load(), 1);

  const QueueChanges changes = q.TakeChanges();
  using K = StructureChange::Kind;
  ASSERT_EQ(changes.structure.size(), 4u);
  // The five appends merge into one insertion. The two deletes follow, at index 1 and then index
  // 0. Three rows remain, so the last append lands at index 3.
  EXPECT_EQ(changes.structure[0].kind, K::Inserted);  // five appends, one insertion
  EXPECT_EQ(changes.structure[0].first, 0);
  EXPECT_EQ(changes.structure[0].count, 5);
  EXPECT_EQ(changes.structure[1].kind, K::Removed);
  EXPECT_EQ(changes.structure[1].first, 1);
  EXPECT_EQ(changes.structure[2].first, 0);
  EXPECT_EQ(changes.structure[3].kind, K::Inserted);
  EXPECT_EQ(changes.structure[3].first, 3);
  // Row "4" is now at index 1; the deleted row "2" is not listed.
  EXPECT_EQ(changes.changedRows, (std::vector<int>{1}));
  EXPECT_EQ(q.Cell(1, kNumber), "4");

  q.SetCell(0, kLink, "x");
  // ReplaceAll drops the pending structure changes and the pending cell write, leaving only a
  // Reset.
  q.ReplaceAll({Numbered(1)});
  const QueueChanges reset = q.TakeChanges();
  ASSERT_EQ(reset.structure.size(), 1u);
  EXPECT_EQ(reset.structure[0].kind, K::Reset);
  EXPECT_TRUE(reset.changedRows.empty());
}

TEST(ShareQueue, ConcurrentWritersReadersAndDeletes) {
  ShareQueue q;
  std::vector<RowId> ids;
  // Numbered(0..199): after the first 100 rows are deleted, index 0 shows "100". Writes to deleted
  // ids are dropped, and the last round leaves "49" in the survivors.
  for (int i = 0; i < 200; ++i) ids.push_back(q.AppendRow(Numbered(i)));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int round = 0; round < 50; ++round) {
      for (RowId id : ids) q.SetCellOf(id, kSize, std::to_string(round));
    }
  });
  std::thread reader([&] {
    while (!done) {
      // RowCount is re-read on each pass because the deletes shrink the table mid-loop.
      for (int i = 0; i < q.RowCount(); i += 7) (void)q.Cell(i, kSize);
      (void)q.TakeChanges();
    }
  });
  for (int i = 0; i < 100; ++i) q.DeleteRow(0);
  writer.join();
  done = true;
  reader.join();
  EXPECT_EQ(q.RowCount(), 100);
  EXPECT_EQ(q.Cell(0, kNumber), "100");
  EXPECT_EQ(q.Cell(99, kSize), "49");
}

// --- Imports -----------------------------------------------------------------------------

// A journal that replays what it hears into a list of rows, the way a store would.
class ReplayJournal : public QueueJournal {
 public:
  // Replace swaps the whole list, append pushes, delete erases by id, and writes set cells on the
  // matching id. Its list matches SnapshotWithIds only if the queue reports changes in the order
  // it applied them.
  void Replaced(std::vector<QueueEntry> rows) override {
    rows_ = std::move(rows);
    ++replaced_;
  }
  void Appended(RowId id, const QueueRow& cells) override { rows_.push_back({id, cells}); }
  void Deleted(RowId id) override {
    std::erase_if(rows_, [id](const QueueEntry& e) { return e.id == id; });
  }
  void CellsWritten(RowId id, std::span<const CellWrite> cells) override {
    for (QueueEntry& e : rows_) {
      if (e.id != id) continue;
      for (const CellWrite& w : cells) e.cells[w.column] = std::string(w.text);
    }
  }
  std::vector<QueueEntry> rows_;
  int replaced_ = 0;
};

// Entries must match in order, by both id and cells.
bool SameEntries(const std::vector<QueueEntry>& a, const std::vector<QueueEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].cells != b[i].cells) return false;
  }
  return true;
}

TEST(ShareQueueJournal, HearsEveryKindOfChangeWithIdentities) {
  ShareQueue q;
  q.Append(Numbered(1));
  ReplayJournal journal;
  q.SetJournal(&journal);  // first hears the queue as it is
  EXPECT_EQ(journal.replaced_, 1);
  EXPECT_TRUE(SameEntries(journal.rows_, q.SnapshotWithIds()));

  const RowId two = q.AppendRow(Numbered(2));
  q.Append(Numbered(3));
  // A column repeated within one write is accepted. The replayed rows must still match afterwards.
  q.SetCellsOf(two, {{kStatus, "成功"}, {kLink, "L"}, {kStatus, "成功"}});
  q.SetCell(0, kSize, "1 KB");
  // Column 99 is refused, so the journal must receive no write for it.
  q.SetCell(0, 99, "ignored");  // nothing written, nothing heard
  q.DeleteRow(2);
  EXPECT_TRUE(SameEntries(journal.rows_, q.SnapshotWithIds()));

  q.ReplaceAll({Numbered(7), Numbered(8)});
  EXPECT_EQ(journal.replaced_, 2);
  EXPECT_TRUE(SameEntries(journal.rows_, q.SnapshotWithIds()));
  q.DeleteRowOf(q.IdAt(0));
  // Clear reaches the journal as a Replaced with no rows, which brings the count to 3.
  q.Clear();
  EXPECT_EQ(journal.replaced_, 3);
  EXPECT_TRUE(journal.rows_.empty());

  q.SetJournal(nullptr);
  q.Append(Numbered(9));
  EXPECT_TRUE(journal.rows_.empty());
  // The window's observer contract is unchanged by the journal.
  EXPECT_EQ(q.TakeChanges().structure.size(), 2u);  // Reset, Inserted
}

TEST(ShareQueueJournal, HearsChangesFromManyThreadsInTheQueuesOrder) {
  // Workers write cells by identity while the window thread deletes and appends rows; the
  // journal, replayed, must end exactly where the queue ended.
  ShareQueue q;
  std::vector<QueueRow> rows;
  for (int i = 1; i <= 400; ++i) rows.push_back(Numbered(i));
  q.ReplaceAll(rows);
  ReplayJournal journal;
  q.SetJournal(&journal);
  const std::vector<RowId> ids = q.Ids();
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&, w] {
      while (!go) std::this_thread::yield();
      for (int round = 0; round < 5; ++round) {
        // Each worker takes every third id, so workers never share a row. All of them still race
        // with the main thread's deletes and appends.
        for (size_t i = w; i < ids.size(); i += 3) {
          const std::string text = std::to_string(w) + ":" + std::to_string(round);
          q.SetCellsOf(ids[i], {{kStatus, "成功"}, {kLink, text}, {kCode, text}});
        }
      }
    });
  }
  go = true;
  for (int i = 0; i < 150; ++i) {
    // The modulo spreads deletes over the table, and max(1, ...) keeps the divisor nonzero should
    // the queue empty. Every tenth round appends a row, 15 in all.
    q.DeleteRow(i % std::max(1, q.RowCount()));
    if (i % 10 == 0) q.Append(Numbered(1000 + i));
  }
  for (auto& t : workers) t.join();
  EXPECT_TRUE(SameEntries(journal.rows_, q.SnapshotWithIds()));
  q.SetJournal(nullptr);
}

TEST(Import, NameWithoutExtension) {
  // Only the last dot is cut. A name that starts with a dot stays whole, and a trailing dot is
  // simply removed.
  for (auto [name, shown] : {std::pair{"report.pdf", "report"},
                             {"a.tar.gz", "a.tar"},
                             {"README", "README"},
                             {".bashrc", ".bashrc"},
                             {"archive.", "archive"},
                             {"照片.JPG", "照片"},
                             {"", ""}}) {
    EXPECT_EQ(NameWithoutExtension(name), shown) << name;
  }
}

TEST(Import, FilesThenFoldersReplaceTheQueue) {
  ShareQueue q;
  q.Append(Numbered(9, "成功"));
  // The file entries replace the old row. Rows are numbered from 1, typed "文件", and 1536 bytes is
  // expected to show as "1.5 KB".
  FillFromFiles(q, {{"report.pdf", "/x/y/report.pdf", "11", false, 1536},
                    {"notes", "/notes", "12", false, 3}});
  ASSERT_EQ(q.RowCount(), 2);
  QueueRow expected{};
  expected[kNumber] = "1";
  expected[kName] = "report";
  expected[kStatus] = "正常";
  expected[kFid] = "11";
  expected[kPath] = "/x/y/report.pdf";
  expected[kSize] = "1.5 KB";
  expected[kType] = "文件";
  EXPECT_EQ(q.Row(0), expected);
  EXPECT_EQ(q.Cell(1, kNumber), "2");
  EXPECT_EQ(q.Cell(1, kName), "notes");

  FillFromFolders(q, {{"photos.2024", "/photos.2024", "21", true, 0}});
  ASSERT_EQ(q.RowCount(), 1);
  QueueRow folder{};
  folder[kNumber] = "1";
  folder[kName] = "photos.2024";  // a folder keeps its whole name
  folder[kFid] = "21";
  folder[kPath] = "/photos.2024";
  // A folder shows the "待获取" placeholder instead of its listed size of 0, and it gets no status
  // cell.
  folder[kSize] = "待获取";
  folder[kType] = "文件夹";
  EXPECT_EQ(q.Row(0), folder);

  // Importing an empty list empties the queue.
  FillFromFiles(q, {});
  EXPECT_EQ(q.RowCount(), 0);
}

}  // namespace
}  // namespace corvina::queue
