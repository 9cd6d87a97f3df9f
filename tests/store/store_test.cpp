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

namespace corvina::store {
namespace {
namespace fs = std::filesystem;
using queue::RowId;
using queue::ShareQueue;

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

std::vector<QueueRow> Items(int count) {
  std::vector<QueueRow> rows;
  for (int i = 1; i <= count; ++i) rows.push_back(Item(i));
  return rows;
}

// What a successful share writes into a row.
void Share(ShareQueue& q, RowId id, const std::string& link) {
  q.SetCellsOf(id, {{kStatus, "成功"}, {kLink, link}, {kCode, "ab12"},
                    {kShareTime, "2026-01-02 03:04:05"}, {kAccount, "用户"}, {kValidity, "永久"}});
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/corvina-store-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ::chmod(dir_.c_str(), 0755);  // reachable by a child that gives up root
    file_ = dir_ / "data" / "corvina.db";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<Store> OpenStore() {
    StoreOpening opened = Store::Open(file_);
    EXPECT_TRUE(opened.store) << opened.reason;
    return std::move(opened.store);
  }
  std::vector<QueueRow> Loaded(Store& store, std::string_view account) {
    QueueLoad load = store.LoadQueue(account);
    EXPECT_TRUE(load.ok) << load.reason;
    return CellsOf(load.rows);
  }

  fs::path dir_;
  fs::path file_;
};

TEST_F(StoreTest, QueueComesBackAfterEveryKindOfChange) {
  ShareQueue q;
  {
    auto store = OpenStore();
    ASSERT_TRUE(store);
    q.ReplaceAll(Items(5));
    store->Attach(q, "alice");
    const RowId added = q.AppendRow(Item(6));
    q.DeleteRow(1);
    q.SetCell(0, kSize, "1.5 MB");
    Share(q, added, "https://pan.example/s/6");
    store->WriteResult(added, "ok: 6");
    EXPECT_TRUE(store->Flush());
    // Deleted rows stay deleted; the destructor writes what is still pending.
    q.DeleteRowOf(q.IdAt(0));
  }
  auto store = OpenStore();
  QueueLoad load = store->LoadQueue("alice");
  ASSERT_TRUE(load.ok) << load.reason;
  EXPECT_EQ(CellsOf(load.rows), q.Snapshot());
  ASSERT_EQ(load.rows.size(), 4u);
  EXPECT_EQ(load.rows.back().result, "ok: 6");
  EXPECT_EQ(load.rows.front().result, "");
}

TEST_F(StoreTest, ResultsSetOnTheQueueReachTheResultCellInOrder) {
  ShareQueue q;
  {
    auto store = OpenStore();
    q.ReplaceAll(Items(3));
    store->Attach(q, "alice");
    q.SetResultOf(q.IdAt(0), "12:00 失败：连接超时");
    q.SetResultOf(q.IdAt(2), "12:01 失败：HTTP 状态 502");
    q.SetResultOf(q.IdAt(0), "12:02 成功");  // the latest attempt wins
    EXPECT_FALSE(q.SetResultOf(9999, "gone"));
    EXPECT_TRUE(store->Flush());
  }
  auto store = OpenStore();
  QueueLoad load = store->LoadQueue("alice");
  ASSERT_TRUE(load.ok) << load.reason;
  ASSERT_EQ(load.rows.size(), 3u);
  EXPECT_EQ(load.rows[0].result, "12:02 成功");
  EXPECT_EQ(load.rows[1].result, "");
  EXPECT_EQ(load.rows[2].result, "12:01 失败：HTTP 状态 502");
  EXPECT_EQ(CellsOf(load.rows), q.Snapshot());  // the twelve cells are untouched
}

TEST_F(StoreTest, RestoringAndAttachingKeepsResultCellsAndImportsReplace) {
  {
    auto store = OpenStore();
    ShareQueue q;
    q.ReplaceAll(Items(3));
    store->Attach(q, "alice");
    store->WriteResult(q.IdAt(2), "r3");
  }
  auto store = OpenStore();
  ShareQueue q;
  q.ReplaceAll(CellsOf(store->LoadQueue("alice").rows));
  store->Attach(q, "alice");  // the restored queue: nothing is rewritten
  QueueLoad load = store->LoadQueue("alice");
  ASSERT_EQ(load.rows.size(), 3u);
  EXPECT_EQ(load.rows[2].result, "r3");
  // Rows that differ from the stored ones replace them.
  q.ReplaceAll(Items(2));
  EXPECT_EQ(Loaded(*store, "alice"), Items(2));
  q.Clear();
  EXPECT_TRUE(Loaded(*store, "alice").empty());
}

TEST_F(StoreTest, WorkerCellWritesWhileTheWindowDeletesKeepTheQueuesOrder) {
  auto store = OpenStore();
  ShareQueue q;
  q.ReplaceAll(Items(600));
  store->Attach(q, "alice");
  const std::vector<RowId> ids = q.Ids();
  std::atomic<bool> go{false};
  std::thread worker([&] {
    while (!go) std::this_thread::yield();
    for (size_t i = 0; i < ids.size(); ++i) Share(q, ids[i], "https://pan.example/s/" + std::to_string(i));
  });
  go = true;
  for (int i = 0; i < 200; ++i) {
    q.DeleteRow((i * 7) % std::max(1, q.RowCount()));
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
  q.SetCell(1, kStatus, "成功");                     // no link: no entry
  q.SetCell(2, kLink, "https://pan.example/s/a2");  // a link without "成功": no entry
  q.Clear();
  q.ReplaceAll(Items(2));
  Share(q, q.IdAt(1), "https://pan.example/s/a1");

  ShareQueue other;
  other.ReplaceAll(Items(1));
  store->Attach(other, "bob");
  Share(other, other.IdAt(0), "https://pan.example/s/b0");

  const LedgerLoad all = store->LedgerRows();
  ASSERT_TRUE(all.ok) << all.reason;
  ASSERT_EQ(all.rows.size(), 3u);
  EXPECT_EQ(all.rows[0][kLink], "https://pan.example/s/a0");
  EXPECT_EQ(all.rows[0][kName], Item(1)[kName]);
  EXPECT_EQ(all.rows[0][kFid], Item(1)[kFid]);
  EXPECT_EQ(all.rows[0][kCode], "ab12");
  EXPECT_EQ(all.rows[0][kValidity], "永久");
  EXPECT_EQ(all.rows[0][kShareTime], "2026-01-02 03:04:05");
  EXPECT_EQ(all.rows[2][kNumber], "3");
  EXPECT_EQ(store->LedgerRows("alice").rows.size(), 2u);
  ASSERT_EQ(store->LedgerRows("bob").rows.size(), 1u);

  // Each account's queue stays its own.
  EXPECT_EQ(Loaded(*store, "alice"), q.Snapshot());
  EXPECT_EQ(Loaded(*store, "bob"), other.Snapshot());
  EXPECT_TRUE(Loaded(*store, "carol").empty());

  // The ledger rows go straight into the export builders.
  const std::string text = exchange::BuildTextExport(all.rows, "|");
  EXPECT_NE(text.find("https://pan.example/s/b0|ab12|"), std::string::npos);
}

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

TEST_F(StoreTest, DamagedFileIsSetAsideAndAFreshOneUsed) {
  fs::create_directories(file_.parent_path());
  const std::string garbage(5000, 'x');
  std::ofstream(file_) << garbage;
  StoreOpening opened = Store::Open(file_);
  ASSERT_TRUE(opened.store) << opened.reason;
  ASSERT_FALSE(opened.setAside.empty());
  EXPECT_NE(opened.setAside.filename().string().find("corvina.db.damaged-"), std::string::npos);
  std::ifstream kept(opened.setAside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), garbage);
  ShareQueue q;
  q.ReplaceAll(Items(2));
  opened.store->Attach(q, "alice");
  EXPECT_EQ(Loaded(*opened.store, "alice"), Items(2));
}

TEST_F(StoreTest, UnusablePlacesGiveAReasonNotAStore) {
  // A path below a regular file, and no path at all.
  std::ofstream(dir_ / "plain") << "x";
  for (const fs::path& path : {dir_ / "plain" / "corvina.db", fs::path()}) {
    StoreOpening opened = Store::Open(path);
    EXPECT_FALSE(opened.store) << path;
    EXPECT_FALSE(opened.reason.empty()) << path;
  }
  // A read-only folder. Root writes anywhere, so a root run checks it as "nobody".
  const fs::path locked = dir_ / "locked";
  fs::create_directories(locked);
  ::chmod(locked.c_str(), 0555);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(3);
    }
    StoreOpening opened = Store::Open(locked / "corvina.db");
    _exit(opened.store ? 1 : (opened.reason.empty() ? 2 : 0));
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened, 2: no reason, 3: could not give up root";
}

// Reads row names straight from the file with a connection of its own.
std::vector<std::string> NamesOnDisk(const fs::path& file, const std::string& account) {
  std::vector<std::string> names;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT c1 FROM queue_row WHERE account=?1 ORDER BY row_key", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, account.c_str(), -1, SQLITE_TRANSIENT);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return names;
}

TEST_F(StoreTest, ChangesReachTheFileWithinASecondWithoutFlush) {
  auto store = OpenStore();
  ShareQueue q;
  store->Attach(q, "alice");
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    q.Append(Item(round));
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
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
      const std::int64_t report[2] = {i, now.time_since_epoch().count()};
      if (write(fds[1], report, sizeof report) != sizeof report) _exit(3);
      if (now - start > std::chrono::milliseconds(1500)) kill(getpid(), SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  close(fds[1]);
  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
  std::int64_t report[2];
  while (read(fds[0], report, sizeof report) == sizeof report) reports.emplace_back(report[0], report[1]);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_GT(reports.size(), 100u);
  const std::int64_t end = reports.back().second;
  const std::int64_t margin = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::milliseconds(1100)).count();
  size_t mustHave = 0;
  while (mustHave < reports.size() && reports[mustHave].second <= end - margin) ++mustHave;
  ASSERT_GT(mustHave, 50u);

  auto store = OpenStore();
  const std::vector<QueueRow> rows = Loaded(*store, "alice");
  ASSERT_GE(rows.size(), mustHave);
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i][kName], Item(static_cast<int>(i))[kName]);
    if (i < mustHave) {
      ASSERT_EQ(rows[i][kLink], "https://pan.example/s/" + std::to_string(i));
    }
  }
  EXPECT_GE(store->LedgerRows("alice").rows.size(), mustHave);
}

TEST(StorePath, FollowsXdgDataHomeThenHome) {
  const char* oldXdg = std::getenv("XDG_DATA_HOME");
  const char* oldHome = std::getenv("HOME");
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
