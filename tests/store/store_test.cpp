/*
 * Tests of the SQLite store that keeps each account's share queue, row results and a ledger of
 * shared links. A typical test opens a store on a file in a temporary folder and attaches a
 * ShareQueue under an account name, so the queue's later edits are written to the file. It then
 * reopens the file, or reads it with a separate SQLite connection, to check what came back. Other
 * tests build files of older layouts with raw SQL and check that opening brings them to layout 4.
 * Still others check that damaged, newer, linked or unwritable files are set aside or refused with
 * a stated cause, and that changes reach the disk within about a second, even when the process is
 * killed.
 */
#include "store/store.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "exchange/text_export.h"
#include "save_fault_printer.h"
#include "temp_folder.h"
#include "text/date_time.h"

namespace corvina::store {
namespace {
namespace fs = std::filesystem;
using queue::RowId;
using queue::ShareQueue;

// Builds row n with every cell the tests compare. The name holds brackets and both quote marks,
// which must come back unchanged from the file. Odd n gives the type "文件" and even n "文件夹", so
// both values are stored.
QueueRow Item(int n, const std::string& status = "正常") {
  QueueRow row;
  row[kNumber] = std::to_string(n);
  row[kName] = "文件" + std::to_string(n) + " 【x】'\"";
  row[kStatus] = status;
  row[kFid] = std::to_string(900000 + n);
  row[kPath] = "/资料/" + std::to_string(n);
  row[kSize] = "待获取";
  row[kType] = n % 2 ? "文件" : "文件夹";
  return row;
}

// Rows 1 to count in that order; a count of 0 gives an empty vector.
std::vector<QueueRow> Items(int count) {
  std::vector<QueueRow> rows;
  for (int i = 1; i <= count; ++i) rows.push_back(Item(i));
  return rows;
}

using queue::RowResult;
using FailureKind = netdisk::Failure::Kind;

// A share id as the service writes them, and one with the top bit set: every bit is kept.
constexpr std::uint64_t kShareId = 4839201837465;
// 0x8000'0000'0000'0001 is above INT64_MAX, the largest positive value an SQLite INTEGER holds, so
// it only survives if the store maps all 64 bits back.
constexpr std::uint64_t kHighShareId = 0x8000'0000'0000'0001;

// A moment to the second, as results carry them.
queue::WallTime Moment(int second) {
  // Every moment is an offset from one fixed base, so Moment(2) is exactly two seconds after
  // Moment(0) and tests compare results by their offsets alone.
  return queue::WallTime(std::chrono::seconds(1'800'000'000 + second));
}

// The defaults give number 0, no request sent and no message, so each case passes only the fields
// it needs.
netdisk::Failure Failure(FailureKind kind, long number = 0, bool sent = false,
                         std::string message = {}) {
  return netdisk::Failure{kind, number, sent, std::move(message)};
}

// Unknown below builds on this and changes only the kind, so both share the same time and failure
// fields.
RowResult Failed(int second, netdisk::Failure failure) {
  RowResult r;
  r.kind = RowResult::Kind::Failed;
  r.at = Moment(second);
  r.failure = std::move(failure);
  return r;
}

RowResult Unknown(int second, netdisk::Failure failure) {
  RowResult r = Failed(second, std::move(failure));
  r.kind = RowResult::Kind::Unknown;
  return r;
}

// What a successful share writes into a row.
void Share(ShareQueue& q, RowId id, const std::string& link) {
  // Six cells are set in one SetCellsOf call. The ledger tests depend on status "成功" together with
  // a non-empty link to record an entry; a lone status or a lone link records none.
  q.SetCellsOf(id, {{kStatus, "成功"},
                    {kLink, link},
                    {kCode, "ab12"},
                    {kShareTime, "2026-01-02 03:04:05"},
                    {kAccount, "用户"},
                    {kValidity, "永久"}});
}
// Applies the same cells to a plain row by passing it through a one-row queue and copying the row
// back. Rows written straight into a file then match what a queue would hold.
void Share(std::vector<QueueRow>& rows, std::size_t row, const std::string& link) {
  ShareQueue q;
  q.ReplaceAll({rows[row]});
  Share(q, q.IdAt(0), link);
  rows[row] = q.Row(0);
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(dir_.c_str(), 0755);  // reachable by a child that gives up root
    // The file sits in a "data" folder that does not exist yet, so Store::Open must create it;
    // FileAndFolderAreTheOwnersOnly checks that folder's mode.
    file_ = dir_ / "data" / "corvina.db";
  }

  // On failure the opening's fault is printed as a test failure and null is returned. Callers that
  // go on to use the store ASSERT on the pointer first.
  std::unique_ptr<Store> OpenStore() {
    StoreOpening opened = Store::Open(file_);
    EXPECT_TRUE(opened.store) << opened.fault;
    return std::move(opened.store);
  }
  // CellsOf drops the results, so comparisons against Snapshot cover only the cells. A load that
  // is not ok is reported as a test failure.
  std::vector<QueueRow> Loaded(Store& store, std::string_view account) {
    QueueLoad load = store.LoadQueue(account);
    EXPECT_TRUE(load.ok) << load.fault;
    return CellsOf(load.rows);
  }

  // folder_ is declared before dir_, and members are initialised in declaration order, so the
  // folder's path exists when dir_ copies it.
  corvina::testing::TempFolder folder_{"corvina-store"};
  const fs::path dir_ = folder_.path();
  fs::path file_;
};

// Covers an append, a delete by index, a cell edit, share cells and a written result. A final
// delete after Flush is left for the destructor to write. The reloaded queue must equal the
// queue's own last snapshot.
TEST_F(StoreTest, QueueComesBackAfterEveryKindOfChange) {
  ShareQueue q;
  {
    auto store = OpenStore();
    ASSERT_TRUE(store);
    q.ReplaceAll(Items(5));
    store->Attach(q, "alice");
    const RowId added = q.AppendRow(Item(6));
    // Index 1 is Item(2), so the rows become 1, 3, 4, 5 and the appended 6.
    q.DeleteRow(1);
    q.SetCell(0, kSize, "1.5 MB");
    Share(q, added, "https://pan.example/s/6");
    store->WriteResult(added, RowResult::Shared(Moment(6), "https://pan.example/s/6", "ab12"));
    EXPECT_TRUE(store->Flush());
    // Deleted rows stay deleted; the destructor writes what is still pending.
    q.DeleteRowOf(q.IdAt(0));
  }
  auto store = OpenStore();
  QueueLoad load = store->LoadQueue("alice");
  ASSERT_TRUE(load.ok) << load.fault;
  EXPECT_EQ(CellsOf(load.rows), q.Snapshot());
  // Five rows, plus one appended, minus two deleted, leaves four: Items 3, 4, 5 and 6.
  ASSERT_EQ(load.rows.size(), 4u);
  // The shared row was appended last and survived both deletes, so it is last on reload.
  EXPECT_EQ(load.rows.back().result,
            RowResult::Shared(Moment(6), "https://pan.example/s/6", "ab12"));
  // Item(3), now first, never had a result written.
  EXPECT_EQ(load.rows.front().result, std::nullopt);
}

// Every kind of result, every failure kind with its number, whether the request went out and
// the service's message: what a row's result was is what comes back.
TEST_F(StoreTest, ResultsComeBackAsTheValuesTheyWere) {
  // Each entry goes to its own row by index. Two more rows follow: a shared row with an id, and a
  // row left with no result.
  std::vector<RowResult> results = {
      RowResult::Skipped(Moment(1)),
      RowResult::AsStored("2026年01月02日03时04分05秒 失败：服务器开小差"),
      Unknown(3, Failure(FailureKind::Timeout, 0, true)),
      Unknown(4, Failure(FailureKind::BrokenOff, 0, true)),
      Failed(5, Failure(FailureKind::ServiceErrno, -6, false, "登录失效 'x' \"y\"")),
      Failed(6, Failure(FailureKind::HttpStatus, 502, true)),
      Failed(7, Failure(FailureKind::Other, 0, false, "无法解析")),
      Failed(8, Failure(FailureKind::OffOrigin, 0, true, "evil.test:8443")),
  };
  // These failure kinds carry no number or message. Each gets its own row at Moment(10), so the
  // stored code of every kind must map back to the same kind.
  for (FailureKind kind : {FailureKind::Connect, FailureKind::Certificate, FailureKind::Timeout,
                           FailureKind::BrokenOff, FailureKind::TooLarge, FailureKind::NotJson,
                           FailureKind::BadItem, FailureKind::Cancelled, FailureKind::PagingIgnored,
                           FailureKind::BadLink, FailureKind::BadTaskId}) {
    results.push_back(Failed(10, Failure(kind)));
  }
  ShareQueue q;
  {
    auto store = OpenStore();
    q.ReplaceAll(Items(static_cast<int>(results.size()) + 2));
    store->Attach(q, "alice");
    // Row 0 already holds a Connect failure when the loop sets results[0] on it, so the loaded
    // value shows the earlier result was replaced.
    q.SetResultOf(q.IdAt(0), Failed(0, Failure(FailureKind::Connect)));
    for (std::size_t i = 0; i < results.size(); ++i) {
      ASSERT_TRUE(q.SetResultOf(q.IdAt(static_cast<int>(i)), results[i]));  // the latest wins
    }
    Share(q, q.IdAt(static_cast<int>(results.size())), "https://pan.example/s/x");
    q.SetResultOf(q.IdAt(static_cast<int>(results.size())),
                  RowResult::Shared(Moment(20), "https://pan.example/s/x", "ab12", kShareId));
    // 9999 is not an id of any row in the queue, so SetResultOf reports false and nothing is
    // written.
    EXPECT_FALSE(q.SetResultOf(9999, RowResult::Skipped(Moment(0))));
    EXPECT_TRUE(store->Flush());
  }
  auto store = OpenStore();
  QueueLoad load = store->LoadQueue("alice");
  ASSERT_TRUE(load.ok) << load.fault;
  ASSERT_EQ(load.rows.size(), results.size() + 2);
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(load.rows[i].result, results[i]) << i;
  }
  // A success's link and code are the row's own cells; its share id is kept beside them.
  EXPECT_EQ(load.rows[results.size()].result,
            RowResult::Shared(Moment(20), "https://pan.example/s/x", "ab12", kShareId));
  // The last row was never given a result and loads with none, not with an empty value.
  EXPECT_EQ(load.rows.back().result, std::nullopt);
  EXPECT_EQ(CellsOf(load.rows), q.Snapshot());  // the twelve cells are untouched
}

// Results written with WriteResult survive when the same rows are restored and attached again.
// After that, ReplaceAll and Clear on the attached queue replace or empty the stored rows, seen by
// Loaded without a Flush.
TEST_F(StoreTest, RestoringAndAttachingKeepsResultCellsAndImportsReplace) {
  {
    auto store = OpenStore();
    ShareQueue q;
    q.ReplaceAll(Items(3));
    store->Attach(q, "alice");
    // No Flush follows: the store's destructor at the end of the block writes the result.
    store->WriteResult(q.IdAt(2), Failed(3, Failure(FailureKind::NotJson)));
  }
  auto store = OpenStore();
  ShareQueue q;
  q.ReplaceAll(CellsOf(store->LoadQueue("alice").rows));
  store->Attach(q, "alice");  // the restored queue: nothing is rewritten
  QueueLoad load = store->LoadQueue("alice");
  ASSERT_EQ(load.rows.size(), 3u);
  // Attaching rows equal to the stored ones must not clear the result of the third row.
  EXPECT_EQ(load.rows[2].result, Failed(3, Failure(FailureKind::NotJson)));
  // Rows that differ from the stored ones replace them.
  q.ReplaceAll(Items(2));
  // Items(2) differs from the three restored rows, so the stored rows become exactly those two.
  EXPECT_EQ(Loaded(*store, "alice"), Items(2));
  q.Clear();
  EXPECT_TRUE(Loaded(*store, "alice").empty());
}

// A worker writes share cells by row id across all 600 rows while this thread deletes by index and
// appends. Whatever the interleaving, the file must end up holding the queue's final snapshot, in
// the queue's order.
TEST_F(StoreTest, WorkerCellWritesWhileTheWindowDeletesKeepTheQueuesOrder) {
  auto store = OpenStore();
  ShareQueue q;
  q.ReplaceAll(Items(600));
  store->Attach(q, "alice");
  const std::vector<RowId> ids = q.Ids();
  // The worker spins until go is set, so both threads start editing at nearly the same time.
  std::atomic<bool> go{false};
  std::thread worker([&] {
    while (!go) std::this_thread::yield();
    for (size_t i = 0; i < ids.size(); ++i)
      Share(q, ids[i], "https://pan.example/s/" + std::to_string(i));
  });
  go = true;
  for (int i = 0; i < 200; ++i) {
    // (i * 7) % RowCount spreads the deleted indexes over the queue. max(1, ...) keeps the divisor
    // from being zero if the queue were ever empty.
    q.DeleteRow((i * 7) % std::max(1, q.RowCount()));
    // Rounds 0, 20, ..., 180 append ten rows, numbered from 2000 so they differ from the first
    // 600.
    if (i % 20 == 0) q.Append(Item(2000 + i));
  }
  worker.join();
  EXPECT_EQ(Loaded(*store, "alice"), q.Snapshot());
}

TEST_F(StoreTest, LedgerKeepsEveryLinkThroughClearReplaceAndAccounts) {
  auto store = OpenStore();
  ShareQueue q;
  q.ReplaceAll(Items(3));
  store->Attach(q, "alice");
  Share(q, q.IdAt(0), "https://pan.example/s/a0");
  Share(q, q.IdAt(0), "https://pan.example/s/a0");  // the same link again: one entry
  q.SetCell(1, kStatus, "成功");                    // no link: no entry
  q.SetCell(2, kLink, "https://pan.example/s/a2");  // a link without "成功": no entry
  // Clear and ReplaceAll remove queue rows, but the ledger entry for a0 stays.
  q.Clear();
  q.ReplaceAll(Items(2));
  Share(q, q.IdAt(1), "https://pan.example/s/a1");

  ShareQueue other;
  other.ReplaceAll(Items(1));
  store->Attach(other, "bob");
  Share(other, other.IdAt(0), "https://pan.example/s/b0");

  // With no account, LedgerRows returns every account's entries. Here they come in the order
  // recorded: a0, a1, then bob's b0.
  const LedgerLoad all = store->LedgerRows();
  ASSERT_TRUE(all.ok) << all.fault;
  ASSERT_EQ(all.rows.size(), 3u);
  EXPECT_EQ(all.rows[0][kLink], "https://pan.example/s/a0");
  EXPECT_EQ(all.rows[0][kName], Item(1)[kName]);
  EXPECT_EQ(all.rows[0][kFid], Item(1)[kFid]);
  EXPECT_EQ(all.rows[0][kCode], "ab12");
  EXPECT_EQ(all.rows[0][kValidity], "永久");
  EXPECT_EQ(all.rows[0][kShareTime], "2026-01-02 03:04:05");
  // The third entry is bob's, made from Item(1), yet its number is "3": ledger entries are
  // numbered by their place, not by the row's own number.
  EXPECT_EQ(all.rows[2][kNumber], "3");
  EXPECT_EQ(store->LedgerRows("alice").rows.size(), 2u);
  ASSERT_EQ(store->LedgerRows("bob").rows.size(), 1u);

  // Each account's queue stays its own.
  EXPECT_EQ(Loaded(*store, "alice"), q.Snapshot());
  EXPECT_EQ(Loaded(*store, "bob"), other.Snapshot());
  // An account that was never attached loads as an empty queue, not as a failed load.
  EXPECT_TRUE(Loaded(*store, "carol").empty());

  // The ledger rows go straight into the export builders.
  const std::string text = exchange::BuildTextExport(all.rows, "|");
  // Bob's entry must appear in the export with its link, then "|", then its code.
  EXPECT_NE(text.find("https://pan.example/s/b0|ab12|"), std::string::npos);
}

// The store creates the file with mode 0600 and its folder with 0700. The -wal file, made by the
// first write that Flush commits, must give no permission bits to group or others.
TEST_F(StoreTest, FileAndFolderAreTheOwnersOnly) {
  auto store = OpenStore();
  ASSERT_TRUE(store);
  struct stat info {};
  ASSERT_EQ(::stat(file_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file_.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ShareQueue q;
  store->Attach(q, "alice");
  q.Append(Item(1));
  store->Flush();
  ASSERT_EQ(::stat((file_.string() + "-wal").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0077, 0u);
}

// A file as the first layout left it: the queue's result a sentence in `result`, no layout
// number. Made with the statements that layout was created with.
void WriteFirstLayoutFile(const fs::path& file, const std::vector<QueueRow>& rows,
                          const std::vector<std::string>& results) {
  // Only the folders are made here; sqlite3_open creates the file itself.
  fs::create_directories(file.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // A WAL journal, twelve text cells c0 to c11 plus a text result per row, keyed by account and
  // row_key. The ledger has no c0 and is unique per account and c3, the link column. One ledger
  // row for alice is inserted so the tests can check that upgrades keep it.
  const char* schema =
      "PRAGMA journal_mode=WAL;"
      "CREATE TABLE queue_row("
      " account TEXT NOT NULL, row_key INTEGER NOT NULL,"
      " c0 TEXT NOT NULL DEFAULT '', c1 TEXT NOT NULL DEFAULT '', c2 TEXT NOT NULL DEFAULT '',"
      " c3 TEXT NOT NULL DEFAULT '', c4 TEXT NOT NULL DEFAULT '', c5 TEXT NOT NULL DEFAULT '',"
      " c6 TEXT NOT NULL DEFAULT '', c7 TEXT NOT NULL DEFAULT '', c8 TEXT NOT NULL DEFAULT '',"
      " c9 TEXT NOT NULL DEFAULT '', c10 TEXT NOT NULL DEFAULT '', c11 TEXT NOT NULL DEFAULT '',"
      " result TEXT NOT NULL DEFAULT '',"
      " PRIMARY KEY(account, row_key)) WITHOUT ROWID;"
      "CREATE TABLE ledger("
      " id INTEGER PRIMARY KEY, recorded_at INTEGER NOT NULL, account TEXT NOT NULL,"
      " c1 TEXT NOT NULL, c2 TEXT NOT NULL, c3 TEXT NOT NULL, c4 TEXT NOT NULL,"
      " c5 TEXT NOT NULL, c6 TEXT NOT NULL, c7 TEXT NOT NULL, c8 TEXT NOT NULL,"
      " c9 TEXT NOT NULL, c10 TEXT NOT NULL, c11 TEXT NOT NULL,"
      " UNIQUE(account, c3));"
      "INSERT INTO ledger VALUES(1,1700000000,'alice','a','成功','https://pan.example/s/old',"
      "'ab12','1','/a','t','alice','永久','1 KB','文件');";
  ASSERT_EQ(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "INSERT INTO queue_row VALUES('alice',?1,?2,?3,?4,?5,?6,?7,?8,?9,"
                               "?10,?11,?12,?13,?14)",
                               -1, &insert, nullptr),
            SQLITE_OK);
  // Row keys run from 1 in the rows' order and results[i] goes to row i, so results needs at least
  // as many entries as rows.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(i + 1));
    for (int c = 0; c < kColumnCount; ++c) {
      sqlite3_bind_text(insert, 2 + c, rows[i][c].c_str(), -1, SQLITE_TRANSIENT);
    }
    // With twelve cells in parameters 2 to 13, the result takes parameter 14, the last placeholder
    // of the INSERT.
    sqlite3_bind_text(insert, 2 + kColumnCount, results[i].c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    // reset lets the same prepared statement run for the next row; each pass binds every parameter
    // again.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

int LayoutOf(const fs::path& file) {
  sqlite3* db = nullptr;
  int version = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
    if (st && sqlite3_step(st) == SQLITE_ROW) version = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return version;
}

// The result sentences the first layout kept are read back into values when the file is
// opened: the kind of each reason the program wrote, the errno or status number; a reason
// it never wrote becomes the failure's message, and a text of no known form comes back as it
// was. The twelve cells and the ledger stay as they were.
TEST_F(StoreTest, AFileOfTheFirstLayoutIsReadBackIntoValues) {
  const std::string time = "2026年12月13日13时30分07秒";
  // The test dereferences the parse result, so this time text must be one ReadDateTimeText
  // accepts.
  const queue::WallTime at = *ReadDateTimeText(time);
  auto failed = [&](netdisk::Failure f) {
    RowResult r;
    r.kind = RowResult::Kind::Failed;
    r.at = at;
    r.failure = std::move(f);
    return r;
  };
  auto unknown = [&](netdisk::Failure f) {
    RowResult r = failed(std::move(f));
    r.kind = RowResult::Kind::Unknown;
    return r;
  };
  struct Case {
    std::string stored;
    std::optional<RowResult> read;
  };
  // Each stored text is paired with the value opening must produce. Texts with month 13, an
  // unknown word, or a "结果未知" sentence cut short stay AsStored, and an empty text means no result.
  const std::vector<Case> cases = {
      {time + " 成功", RowResult::Shared(at, "https://pan.example/s/1", "ab12")},
      {time + " 失败：连接超时", failed(Failure(FailureKind::Timeout))},
      {time + " 失败：HTTP 状态 502", failed(Failure(FailureKind::HttpStatus, 502, true))},
      {time + " 失败：登录已失效，请重新登录（errno -6）",
       failed(Failure(FailureKind::ServiceErrno, -6))},
      {time + " 失败：未知错误（errno 777）", failed(Failure(FailureKind::ServiceErrno, 777))},
      {time + " 失败：无法连接到服务器", failed(Failure(FailureKind::Connect))},
      {time + " 失败：返回的是网页或空白而不是数据", failed(Failure(FailureKind::NotJson))},
      {time + " 失败：fid 无效，未发送", failed(Failure(FailureKind::BadItem))},
      {time + " 失败：请求无法发出", failed(Failure(FailureKind::Other))},
      {time + " 结果未知：连接中断，服务可能已创建链接，请到网盘查看",
       unknown(Failure(FailureKind::BrokenOff, 0, true))},
      {time + " 结果未知：连接超时，服务可能已创建链接，请到网盘查看",
       unknown(Failure(FailureKind::Timeout, 0, true))},
      {time + " 失败：服务器开小差了",
       failed(Failure(FailureKind::Other, 0, false, "服务器开小差了"))},
      {"ok: 6", RowResult::AsStored("ok: 6")},
      {"2026年13月13日13时30分07秒 成功", RowResult::AsStored("2026年13月13日13时30分07秒 成功")},
      {time + " 完成", RowResult::AsStored(time + " 完成")},
      {time + " 结果未知：连接中断", RowResult::AsStored(time + " 结果未知：连接中断")},
      {"", std::nullopt},
  };
  std::vector<QueueRow> rows = Items(static_cast<int>(cases.size()));
  // Row 0 gets the share cells because the "成功" case reads its link and code from the row's cells.
  Share(rows, 0, "https://pan.example/s/1");
  std::vector<std::string> stored;
  for (const Case& c : cases) stored.push_back(c.stored);
  WriteFirstLayoutFile(file_, rows, stored);
  // Built by raw SQL, the file still has user_version 0, the first layout.
  ASSERT_EQ(LayoutOf(file_), 0);

  for (int opening = 0; opening < 2; ++opening) {  // the second opening finds it up to date
    auto store = OpenStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(LayoutOf(file_), 4);  // the present layout
    QueueLoad load = store->LoadQueue("alice");
    ASSERT_TRUE(load.ok) << load.fault;
    ASSERT_EQ(load.rows.size(), cases.size());
    // The upgrade must leave all twelve cells as written.
    EXPECT_EQ(CellsOf(load.rows), rows);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(load.rows[i].result, cases[i].read) << cases[i].stored;
    }
    const LedgerLoad ledger = store->LedgerRows("alice");
    ASSERT_EQ(ledger.rows.size(), 1u);
    EXPECT_EQ(ledger.rows[0][kLink], "https://pan.example/s/old");
    EXPECT_EQ(ledger.shareIds, std::vector<std::uint64_t>{0});  // made before ids were kept
    // Ledger entries from the first layout have no cancel time.
    EXPECT_EQ(ledger.cancelledAt, std::vector<std::optional<std::int64_t>>{std::nullopt});
  }

  // Results written from now on are values too, beside those read back.
  auto store = OpenStore();
  ShareQueue q;
  q.ReplaceAll(CellsOf(store->LoadQueue("alice").rows));
  store->Attach(q, "alice");
  // Row 12 held "ok: 6", which could not be read as a value. A result written now replaces it,
  // while row 13 keeps its text as read back.
  q.SetResultOf(q.IdAt(12), failed(Failure(FailureKind::Certificate)));
  QueueLoad load = store->LoadQueue("alice");
  ASSERT_EQ(load.rows.size(), cases.size());
  EXPECT_EQ(load.rows[12].result, failed(Failure(FailureKind::Certificate)));
  EXPECT_EQ(load.rows[13].result, cases[13].read);
}

// A file of the second layout (typed results, no share ids) gains the share-id columns empty:
// its ledger links have none, and those recorded from now on have theirs, also when the same
// link was recorded before.
TEST_F(StoreTest, TheLedgerKeepsEachNewLinksShareIdAndOlderLinksHaveNone) {
  std::vector<QueueRow> rows = Items(4);
  Share(rows, 0, "https://pan.example/s/old");
  // Starts from the first layout with empty result texts, then applies the second layout's columns
  // by hand.
  WriteFirstLayoutFile(file_, rows, {"", "", "", ""});
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    // Adds the six typed-result columns and sets user_version 1. Only row_key 1, the first row,
    // gets result_kind 1, which the load must read as Shared.
    const char* secondLayout =
        "ALTER TABLE queue_row ADD COLUMN result_kind INTEGER NOT NULL DEFAULT 0;"
        "ALTER TABLE queue_row ADD COLUMN result_at INTEGER NOT NULL DEFAULT 0;"
        "ALTER TABLE queue_row ADD COLUMN failure_kind INTEGER NOT NULL DEFAULT 0;"
        "ALTER TABLE queue_row ADD COLUMN failure_number INTEGER NOT NULL DEFAULT 0;"
        "ALTER TABLE queue_row ADD COLUMN request_sent INTEGER NOT NULL DEFAULT 0;"
        "ALTER TABLE queue_row ADD COLUMN service_message TEXT NOT NULL DEFAULT '';"
        "UPDATE queue_row SET result_kind=1, result_at=1000000000 WHERE row_key=1;"
        "PRAGMA user_version=1;";
    ASSERT_EQ(sqlite3_exec(db, secondLayout, nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  auto store = OpenStore();
  ASSERT_TRUE(store);
  EXPECT_EQ(LayoutOf(file_), 4);  // the present layout
  QueueLoad load = store->LoadQueue("alice");
  ASSERT_TRUE(load.ok) << load.fault;
  EXPECT_EQ(CellsOf(load.rows), rows);
  ASSERT_TRUE(load.rows[0].result);
  EXPECT_EQ(load.rows[0].result->kind, RowResult::Kind::Shared);
  // A Shared result from a file with no share-id column carries id 0.
  EXPECT_EQ(load.rows[0].result->shareId, 0u);

  // Shares as the share runs write them: the cells, then the result with the share's id.
  ShareQueue q;
  q.ReplaceAll(CellsOf(std::move(load.rows)));
  store->Attach(q, "alice");
  // Ids for rows 1 to 3: a typical id, one above INT64_MAX, and 0.
  const std::pair<int, std::uint64_t> shares[] = {{1, kShareId}, {2, kHighShareId}, {3, 0}};
  for (const auto& [row, id] : shares) {
    const std::string link = "https://pan.example/s/n" + std::to_string(row);
    Share(q, q.IdAt(row), link);
    q.SetResultOf(q.IdAt(row), RowResult::Shared(Moment(row), link, "ab12", id));
  }
  // The old link shared again (the same text from the service) now has its id too.
  q.SetResultOf(q.IdAt(0), RowResult::Shared(Moment(9), "https://pan.example/s/old", "ab12", 77));

  for (int opening = 0; opening < 2; ++opening) {  // and after the file is opened again
    const LedgerLoad ledger = store->LedgerRows("alice");
    ASSERT_TRUE(ledger.ok) << ledger.fault;
    ASSERT_EQ(ledger.rows.size(), 4u);
    ASSERT_EQ(ledger.shareIds.size(), 4u);
    EXPECT_EQ(ledger.rows[0][kLink], "https://pan.example/s/old");
    // The old link keeps its first place and gains 77 from the repeat share, so sharing the same
    // link again adds no entry. The final 0 belongs to row 3.
    EXPECT_EQ(ledger.shareIds, (std::vector<std::uint64_t>{77, kShareId, kHighShareId, 0}));
    const QueueLoad again = store->LoadQueue("alice");
    ASSERT_EQ(again.rows.size(), 4u);
    EXPECT_EQ(again.rows[2].result->shareId, kHighShareId);
    // The second pass reads the ledger and queue through a store opened anew on the same file.
    store->Detach();
    store = OpenStore();
    ASSERT_TRUE(store);
  }
}

// A user_version above the present 4, here 7, must make opening fail with NewerLayout. The fault
// names the file and the layout number, and the file's version is left as it was.
TEST_F(StoreTest, AFileOfANewerLayoutIsLeftAlone) {
  WriteFirstLayoutFile(file_, Items(1), {"x"});
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=7", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  const StoreOpening opened = Store::Open(file_);
  EXPECT_FALSE(opened.store);
  EXPECT_EQ(opened.fault.cause, queue::SaveFault::Cause::NewerLayout) << opened.fault;
  EXPECT_EQ(opened.fault.layout, 7);
  EXPECT_EQ(opened.fault.file, file_.string());
  EXPECT_TRUE(opened.setAside.empty());  // not taken for damage
  EXPECT_EQ(LayoutOf(file_), 7);
}

TEST_F(StoreTest, LedgerNotesTheFirstCancelOfTheAccountsOwnLinksAcrossOpenings) {
  const std::string a0 = "https://pan.example/s/a0", a1 = "https://pan.example/s/a1";
  {
    auto store = OpenStore();
    ShareQueue alice, bob;
    alice.ReplaceAll(Items(2));
    bob.ReplaceAll(Items(1));
    // Bob is attached first and shares a0, so a ledger entry with the same link text exists under
    // another account. Alice's cancels must not mark it.
    store->Attach(bob, "bob");
    Share(bob, bob.IdAt(0), a0);  // the same link text under another account
    store->Attach(alice, "alice");
    Share(alice, alice.IdAt(0), a0);
    Share(alice, alice.IdAt(1), a1);

    // A link the ledger does not hold (made elsewhere) is passed over; a repeated one is
    // noted once.
    store->NoteCancelled("alice", {a0, "https://pan.example/s/elsewhere", a0}, 1'800'000'100);
    // An empty list notes nothing and changes no time already noted.
    store->NoteCancelled("alice", {}, 1'800'000'150);
    store->NoteCancelled("alice", {a0, a1}, 1'800'000'200);  // a0 keeps its first time
    // If Flush fails, the store's last fault is printed, or an empty SaveFault when there is none.
    ASSERT_TRUE(store->Flush()) << store->LastFault().value_or(queue::SaveFault{});
  }
  auto store = OpenStore();
  const LedgerLoad alice = store->LedgerRows("alice");
  ASSERT_TRUE(alice.ok) << alice.fault;
  ASSERT_EQ(alice.rows.size(), 2u);
  ASSERT_EQ(alice.cancelledAt.size(), 2u);
  EXPECT_EQ(alice.rows[0][kLink], a0);
  // a0 keeps the time of the first call that named it, ending in 100. a1 was first named in the
  // third call, ending in 200.
  EXPECT_EQ(alice.cancelledAt[0], std::optional<std::int64_t>(1'800'000'100));
  EXPECT_EQ(alice.cancelledAt[1], std::optional<std::int64_t>(1'800'000'200));
  const LedgerLoad bob = store->LedgerRows("bob");
  ASSERT_EQ(bob.rows.size(), 1u);
  // Bob's entry with the same link text stays without a cancel time.
  EXPECT_EQ(bob.cancelledAt, std::vector<std::optional<std::int64_t>>{std::nullopt});
}

TEST_F(StoreTest, AFileWithoutTheCancelTimeGetsItAndKeepsItsLedger) {
  const std::string link = "https://pan.example/s/kept";
  {
    auto store = OpenStore();
    ShareQueue q;
    q.ReplaceAll(Items(1));
    store->Attach(q, "alice");
    Share(q, q.IdAt(0), link);
    ASSERT_TRUE(store->Flush());
  }
  // The layout before the cancel time: the same tables without the column.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
  // Dropping both columns and setting user_version 2 makes the layout from before them, starting
  // from a file the present store wrote.
  ASSERT_EQ(sqlite3_exec(db,
                         "ALTER TABLE ledger DROP COLUMN cancelled_at;"
                         "ALTER TABLE queue_row DROP COLUMN sharing_since; PRAGMA user_version=2",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
  ASSERT_EQ(LayoutOf(file_), 2);

  auto store = OpenStore();
  ASSERT_TRUE(store);
  // Opening adds the columns back and moves the file to layout 4; the existing ledger entry starts
  // with no cancel time.
  EXPECT_EQ(LayoutOf(file_), 4);
  LedgerLoad ledger = store->LedgerRows("alice");
  ASSERT_TRUE(ledger.ok) << ledger.fault;
  ASSERT_EQ(ledger.rows.size(), 1u);
  EXPECT_EQ(ledger.rows[0][kLink], link);
  EXPECT_EQ(ledger.cancelledAt, std::vector<std::optional<std::int64_t>>{std::nullopt});
  // The noted time can be read back at once through the same store, without a Flush.
  store->NoteCancelled("alice", {link}, 1'800'000'300);
  ledger = store->LedgerRows("alice");
  EXPECT_EQ(ledger.cancelledAt,
            std::vector<std::optional<std::int64_t>>{std::optional<std::int64_t>(1'800'000'300)});
}

// 5000 bytes of 'x' are no SQLite file. Opening must move them aside under a name holding
// "corvina.db.damaged-", move the "-shares" log beside them, and start a fresh file at the same
// path.
TEST_F(StoreTest, DamagedFileIsSetAsideAndAFreshOneUsed) {
  fs::create_directories(file_.parent_path());
  const std::string garbage(5000, 'x');
  std::ofstream(file_) << garbage;
  // The share log belongs to the damaged file: it goes aside with it.
  std::ofstream(file_.string() + "-shares") << "steps";
  StoreOpening opened = Store::Open(file_);
  ASSERT_TRUE(opened.store) << opened.fault;
  ASSERT_FALSE(opened.setAside.empty());
  EXPECT_NE(opened.setAside.filename().string().find("corvina.db.damaged-"), std::string::npos);
  std::ifstream kept(opened.setAside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), garbage);
  std::ifstream keptLog(opened.setAside.string() + "-shares");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(keptLog), {}), "steps");
  ShareQueue q;
  q.ReplaceAll(Items(2));
  opened.store->Attach(q, "alice");
  // The fresh file takes writes and loads them back like any new store.
  EXPECT_EQ(Loaded(*opened.store, "alice"), Items(2));
}

TEST_F(StoreTest, UnusablePlacesGiveAReasonNotAStore) {
  using Doing = queue::SaveFault::Doing;
  using Cause = queue::SaveFault::Cause;
  // A path below a regular file, a folder where the file should be, and no path at all.
  std::ofstream(dir_ / "plain") << "x";
  // A folder sits at the file's own path, so opening finds something that is not a regular file
  // there.
  fs::create_directories(dir_ / "folder" / "corvina.db");
  const struct {
    fs::path path;
    Doing doing;
    Cause cause;
    // systemError is the errno behind the fault, 0 where the cause was found without a failing
    // system call.
    int systemError;
    fs::path named;
  } cases[] = {
      {dir_ / "plain" / "corvina.db", Doing::CreateFile, Cause::Other, ENOTDIR,
       dir_ / "plain" / "corvina.db"},
      {dir_ / "folder" / "corvina.db", Doing::CheckFile, Cause::NotOwnFile, 0,
       dir_ / "folder" / "corvina.db"},
      {fs::path(), Doing::FindPlace, Cause::NoPlace, 0, fs::path()},
  };
  for (const auto& c : cases) {
    StoreOpening opened = Store::Open(c.path);
    EXPECT_FALSE(opened.store) << c.path;
    EXPECT_EQ(opened.fault.doing, c.doing) << opened.fault;
    EXPECT_EQ(opened.fault.cause, c.cause) << opened.fault;
    EXPECT_EQ(opened.fault.systemError, c.systemError) << opened.fault;
    EXPECT_EQ(opened.fault.file, c.named.string());
  }
  // A read-only folder. Root writes anywhere, so a root run checks it as "nobody".
  const fs::path locked = dir_ / "locked";
  fs::create_directories(locked);
  ::chmod(locked.c_str(), 0555);
  // The check runs in a forked child so that giving up root cannot affect the rest of the test
  // run. The exit code carries the outcome back.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      // setgid must come before setuid, because after setuid to an unprivileged user the group can
      // no longer be changed.
      if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(3);
    }
    StoreOpening opened = Store::Open(locked / "corvina.db");
    if (opened.store) _exit(1);
    _exit(opened.fault.doing == Doing::CreateFile && opened.fault.cause == Cause::ReadOnly &&
                  opened.fault.systemError == EACCES
              ? 0
              : 2);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: opened, 2: not told it could not create the file, 3: could not give up root";
}

TEST_F(StoreTest, AStoreThatCannotBeWrittenOrIsALinkIsRefusedAtOpening) {
  // A symbolic link at the store's path is not followed, whatever it points at.
  {
    auto store = OpenStore();
    ASSERT_TRUE(store);
  }
  const fs::path link = dir_ / "data" / "linked.db";
  // The link points at a real, working store file and is still refused.
  fs::create_symlink(file_, link);
  StoreOpening viaLink = Store::Open(link);
  EXPECT_FALSE(viaLink.store);
  EXPECT_EQ(viaLink.fault.cause, queue::SaveFault::Cause::SymbolicLink) << viaLink.fault;
  EXPECT_EQ(viaLink.fault.file, link.string());

  // A read-only file (and, separately, a read-only folder) opens for reading but not for
  // writing: found by the write made at opening. Root writes anywhere, so a root run checks
  // it as "nobody", in a folder of nobody's.
  for (const bool lockFolder : {false, true}) {
    SCOPED_TRACE(lockFolder ? "read-only folder" : "read-only file");
    const fs::path place = dir_ / (lockFolder ? "folder" : "file");
    fs::create_directories(place);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        // The folder is handed to nobody before root is given up, so nobody can create the file
        // there.
        if (!nobody || ::chown(place.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 ||
            setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
          _exit(3);
        }
      }
      const fs::path db = place / "corvina.db";
      if (!Store::Open(db).store) _exit(4);  // made and closed: no -wal is left
      ::chmod(lockFolder ? place.c_str() : db.c_str(), lockFolder ? 0500 : 0400);
      StoreOpening opened = Store::Open(db);
      if (opened.store) _exit(1);
      // The fault must name the path the caller passed, not some other file.
      if (opened.fault.file != db.string()) _exit(2);
      // A read-only folder may already stop the opening (no room for the file's own log).
      const bool toldCannotWrite = opened.fault.doing == queue::SaveFault::Doing::Write &&
                                   opened.fault.cause == queue::SaveFault::Cause::ReadOnly;
      // For the read-only folder any refusal passes. For the read-only file the fault must be a
      // write that failed as ReadOnly.
      _exit(lockFolder || toldCannotWrite ? 0 : 5);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: opened, 2: the file not named, 3: could not give up root, 4: no store at first, "
           "5: not told it cannot be written";
  }
}

// Reads row names straight from the file with a connection of its own.
std::vector<std::string> NamesOnDisk(const fs::path& file, const std::string& account) {
  // A separate read-only connection sees only what the store has committed, so this checks the
  // file itself rather than the store's memory. Rows come in row_key order, and the result is
  // empty when the file cannot be opened.
  std::vector<std::string> names;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT c1 FROM queue_row WHERE account=?1 ORDER BY row_key", -1, &st,
                       nullptr);
    sqlite3_bind_text(st, 1, account.c_str(), -1, SQLITE_TRANSIENT);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return names;
}

// Each appended row must be visible to an outside connection within one second. The file is polled
// every 20 ms, over three rounds.
TEST_F(StoreTest, ChangesReachTheFileWithinASecondWithoutFlush) {
  auto store = OpenStore();
  ShareQueue q;
  store->Attach(q, "alice");
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    q.Append(Item(round));
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
      // Round r has appended r + 1 rows in all.
      seen = NamesOnDisk(file_, "alice").size() == static_cast<size_t>(round + 1);
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(seen) << "round " << round;
  }
}

TEST_F(StoreTest, KilledProcessKeepsEverythingReportedASecondBeforeItDied) {
  // The child appends rows one by one and reports each through a pipe, keeps going for
  // 1.5 s and is killed without Flush; every row reported 1.1 s before its end must be there.
  int fds[2];
  // The child reports over the pipe because its memory is gone after SIGKILL.
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    StoreOpening opened = Store::Open(file_);
    if (!opened.store) _exit(2);
    ShareQueue q;
    opened.store->Attach(q, "alice");
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0;; ++i) {
      const RowId id = q.AppendRow(Item(i));
      Share(q, id, "https://pan.example/s/" + std::to_string(i));
      const auto now = std::chrono::steady_clock::now();
      // Each report holds the row number and the raw steady_clock tick count. The parent compares
      // the ticks directly, since both processes read the same steady clock.
      const std::int64_t report[2] = {i, now.time_since_epoch().count()};
      if (write(fds[1], report, sizeof report) != sizeof report) _exit(3);
      // SIGKILL stops the child at once, so no Flush, destructor or exit handler runs.
      if (now - start > std::chrono::milliseconds(1500)) kill(getpid(), SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // The parent must close its own copy of the write end. Otherwise read would never see
  // end-of-file after the child dies, and the loop below would block forever.
  close(fds[1]);
  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
  std::int64_t report[2];
  while (read(fds[0], report, sizeof report) == sizeof report)
    reports.emplace_back(report[0], report[1]);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_GT(reports.size(), 100u);
  const std::int64_t end = reports.back().second;
  // The 1100 ms margin is turned into steady_clock ticks so it can be subtracted from the reported
  // tick counts.
  const std::int64_t margin = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::milliseconds(1100))
                                  .count();
  // Reports are in time order, so the rows reported at least 1.1 s before the last report form a
  // prefix. With the last report at 1500 ms, every row reported up to 400 ms must be in the file.
  size_t mustHave = 0;
  while (mustHave < reports.size() && reports[mustHave].second <= end - margin) ++mustHave;
  ASSERT_GT(mustHave, 50u);

  auto store = OpenStore();
  const std::vector<QueueRow> rows = Loaded(*store, "alice");
  // Rows written after the margin may also be present; only the prefix is required.
  ASSERT_GE(rows.size(), mustHave);
  for (size_t i = 0; i < rows.size(); ++i) {
    // Stored rows must be the appended rows in order, with no gap, even past the prefix.
    ASSERT_EQ(rows[i][kName], Item(static_cast<int>(i))[kName]);
    if (i < mustHave) {
      ASSERT_EQ(rows[i][kLink], "https://pan.example/s/" + std::to_string(i));
    }
  }
  // Every required row was shared before it was reported, so the ledger holds at least that many
  // entries.
  EXPECT_GE(store->LedgerRows("alice").rows.size(), mustHave);
}

// XDG_DATA_HOME wins when set; without it the path falls under HOME/.local/share; with neither it
// is empty. Each variable that was set at the start is set again at the end.
TEST(StorePath, FollowsXdgDataHomeThenHome) {
  const char* oldXdg = std::getenv("XDG_DATA_HOME");
  const char* oldHome = std::getenv("HOME");
  // The values are copied because the pointers getenv returned may not stay valid after setenv and
  // unsetenv.
  const std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
  setenv("XDG_DATA_HOME", "/tmp/xdg-test", 1);
  setenv("HOME", "/tmp/home-test", 1);
  EXPECT_EQ(DefaultStorePath(), fs::path("/tmp/xdg-test/corvina/corvina.db"));
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(DefaultStorePath(), fs::path("/tmp/home-test/.local/share/corvina/corvina.db"));
  unsetenv("HOME");
  EXPECT_TRUE(DefaultStorePath().empty());
  if (oldXdg) setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
  if (oldHome) setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace corvina::store
