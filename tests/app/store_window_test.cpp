// The main window with the queue kept on disk: restored after sign-in for the same account
// only, written through as it changes, and the ledger of links offered for export.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QAction>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "app/main_window.h"
#include "app/queue_model.h"
#include "child_process.h"
#include "fake_clock.h"
#include "fakes.h"
#include "queue/from_listing.h"
#include "sim/simulator.h"
#include "store/store.h"
#include "temp_folder.h"

namespace corvina::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeNetdisk;
using testing::RecordingPrompts;
using testing::WaitFor;

// A fixture for main windows that keep their share queue in a SQLite-like store file on disk, each
// built over one FakeNetdisk, one RecordingPrompts and one fake clock. Each test gets its own
// database path below XDG_DATA_HOME, named after the running test, so tests in the same process
// never read each other's rows. A test builds a window for an account, changes its queue, flushes
// the store and drops the window; a later window built on the same path then shows what the store
// restored. The command-line test repoints the path at the store a child process wrote.
class StoreWindowTest : public ::testing::Test {
 protected:
  // A folder of each test's own: the window tests share one process.
  StoreWindowTest()
      : dbFile(fs::path(std::getenv("XDG_DATA_HOME")) /
               ::testing::UnitTest::GetInstance()->current_test_info()->name() / "corvina.db") {}

  // Setting api->account before construction decides which account the new window meets, and so
  // which stored list it may restore; every window made here opens the same dbFile, which is how a
  // later window sees an earlier one's rows.
  std::unique_ptr<MainWindow> MakeWindow(const std::string& account) {
    api->account = account;
    auto window = std::make_unique<MainWindow>(api, prompts, &clock);
    window->UseStore(store::Store::Open(dbFile));
    return window;
  }
  // Fills only the number, name, status, fid and type cells, with the name derived from the fid:
  // fid "12" gives "file12".
  static QueueRow FileRow(const std::string& number, const std::string& fid,
                          const std::string& status) {
    QueueRow row;
    row[kNumber] = number;
    row[kName] = "file" + fid;
    row[kStatus] = status;
    row[kFid] = fid;
    row[kType] = "文件";
    return row;
  }

  fs::path dbFile;
  std::shared_ptr<FakeNetdisk> api = std::make_shared<FakeNetdisk>();
  RecordingPrompts prompts;
  queue::FakeClock clock{std::chrono::system_clock::now(), false};
};

// A share the service refused with errno 2.
queue::RowResult Refused() {
  // A fixed wall time, not the clock, so two calls give equal results and the expected 结果 text can
  // be rebuilt from the same time.
  return queue::RowResult::FromFailure(
      queue::WallTime(std::chrono::seconds(1'765'000'000)),
      netdisk::Failure{netdisk::Failure::Kind::ServiceErrno, 2, false, {}});
}

TEST_F(StoreWindowTest, TheQueueComesBackForTheSameAccountOnlyAndSaysSo) {
  {
    auto window = MakeWindow("甲");
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());  // nothing stored yet
    queue::ShareQueue& q = window->workspace().Queue();
    q.ReplaceAll(
        {FileRow("1", "11", "正常"), FileRow("2", "12", "正常"), FileRow("3", "13", "正常")});
    // The id is taken by position before any deletion: row "2" is at index 1 here and at index 0
    // once DeleteRow(0) runs.
    const queue::RowId second = q.IdAt(1);
    q.SetCellsOf(second, {{kStatus, "成功"}, {kLink, "https://pan.example/s/12"}});
    q.SetResultOf(q.IdAt(2), Refused());
    // Deleting row "1" leaves fids 12 and 13, so the restore below also proves deletions reach the
    // disk.
    q.DeleteRow(0);
    // Flushed before the window is dropped, so the next window reads these rows from the file.
    ASSERT_TRUE(window->workspace().DiskStore()->Flush());
  }
  {
    auto other = MakeWindow("乙");
    // Same database file, other account: 乙 sees none of 甲's rows, and 甲's list survives 乙's flush.
    EXPECT_EQ(other->workspace().Queue().RowCount(), 0);  // another account's list is never shown
    ASSERT_TRUE(other->workspace().DiskStore()->Flush());
  }
  auto window = MakeWindow("甲");
  const queue::ShareQueue& q = window->workspace().Queue();
  ASSERT_EQ(q.RowCount(), 2);
  EXPECT_EQ(q.Cell(0, kFid), "12");
  EXPECT_EQ(q.Cell(0, kLink), "https://pan.example/s/12");
  EXPECT_EQ(q.Cell(1, kFid), "13");
  EXPECT_EQ(q.Result(1), Refused());  // the 结果 column too
  EXPECT_EQ(q.Result(0), std::nullopt);
  const QModelIndex result = window->queueModel()->index(1, kResultColumn);
  EXPECT_EQ(window->queueModel()->data(result, Qt::DisplayRole).toString(),
            QString::fromStdString(DateTimeText(Refused().at)) + " 失败：参数错误（errno 2）");
  // 2 rows are restored, and the 1 counted as shared is the one given 成功 and a link.
  EXPECT_EQ(window->statusBar()->currentMessage(), "已恢复上次的列表：2 行，其中 1 行已分享");
  EXPECT_EQ(window->queueModel()->rowCount(), 2);
  // Enabled while a store is open; the test whose store cannot be opened expects it disabled.
  EXPECT_TRUE(window->findChild<QAction*>("导出全部分享记录")->isEnabled());
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(StoreWindowTest, ClearingTheQueueKeepsTheLedger) {
  auto window = MakeWindow("甲");
  queue::ShareQueue& q = window->workspace().Queue();
  q.ReplaceAll({FileRow("1", "21", "正常")});
  q.SetCellsOf(q.IdAt(0), {{kStatus, "成功"}, {kLink, "https://pan.example/s/21"}});
  // The queue is emptied, yet the ledger read back still holds the link, so the ledger is kept
  // apart from the queue's rows.
  q.Clear();
  ASSERT_TRUE(window->workspace().DiskStore()->Flush());
  const store::LedgerLoad ledger = window->workspace().DiskStore()->LedgerRows("甲");
  ASSERT_TRUE(ledger.ok);
  ASSERT_EQ(ledger.rows.size(), 1u);
  EXPECT_EQ(ledger.rows[0][kLink], "https://pan.example/s/21");
}

// The ledger is exported whole: its window opens with every link listed, the queue's rows
// gone or not.
TEST_F(StoreWindowTest, TheLedgerExportOpensWithTheLedgerListed) {
  auto window = MakeWindow("甲");
  queue::ShareQueue& q = window->workspace().Queue();
  q.ReplaceAll({FileRow("1", "21", "正常"), FileRow("2", "22", "正常")});
  q.SetCellsOf(q.IdAt(1), {{kStatus, "成功"}, {kLink, "https://pan.example/s/22"}});
  // After the clear only the ledger holds anything, and only row "2" got a link, so the export
  // must list exactly one entry.
  q.Clear();
  ASSERT_TRUE(window->workspace().DiskStore()->Flush());
  int listed = -1;
  QString link;
  // trigger() runs the export's modal dialog and blocks in its loop; this zero-delay timer fires
  // inside that loop, reads the table and closes the dialog so trigger() returns. With no modal
  // dialog up, listed stays -1 and the checks fail.
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) return;
    if (auto* list = dialog->findChild<QTableView*>("超级列表框1")) {
      listed = list->model()->rowCount();
      link = list->model()->index(0, kLink).data().toString();
    }
    dialog->close();
  });
  window->findChild<QAction*>("导出全部分享记录")->trigger();
  EXPECT_EQ(listed, 1);
  EXPECT_EQ(link, "https://pan.example/s/22");
}

TEST_F(StoreWindowTest, AStoreThatCannotBeOpenedIsSaidOnceAndTheWindowStillWorks) {
  // The store's folder is a file: nothing can be created below it.
  fs::create_directories(dbFile.parent_path().parent_path());
  // A plain file takes the place of the store's folder, so opening the database below it cannot
  // succeed.
  std::ofstream(dbFile.parent_path()) << "not a folder";
  auto window = MakeWindow("甲");
  // Without a store the window says so once, disables the export and keeps its queue in memory
  // only.
  EXPECT_EQ(window->workspace().DiskStore(), nullptr);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].text.contains("本次的列表不会保存到磁盘"))
      << prompts.messages[0].text.toStdString();
  EXPECT_FALSE(window->findChild<QAction*>("导出全部分享记录")->isEnabled());
  window->workspace().Queue().ReplaceAll({FileRow("1", "31", "正常")});
  EXPECT_EQ(window->workspace().Queue().RowCount(), 1);
}

// What `corvina share` shared, the window shows after the next sign-in of the same account:
// the same store, the same rows, the links and the 结果 column.
TEST_F(StoreWindowTest, TheWindowShowsWhatTheCommandLineShared) {
  sim::SimOptions options;
  options.accountJson = R"({"account_name": "命令 帐号", "tree": [{"name": "docs", "children": [
      {"name": "a.pdf", "size": 10}, {"name": "locked.mp4", "size": 7, "shareable": false}]}]})";
  sim::Simulator sim(options);
  ASSERT_TRUE(sim.Start()) << sim.lastError();
  corvina::testing::TempFolder home("corvina-command-window");
  const std::string cookies = (home.path() / "cookies.txt").string();
  {
    std::ofstream file(cookies);
    for (const sim::SimCookie& c : sim.SignIn()) {
      // Netscape cookie lines: domain, subdomain flag, path, secure flag, expiry 0, name and
      // value, separated by tabs.
      file << c.domain << "\tFALSE\t/\tFALSE\t0\t" << c.name << '\t' << c.value << '\n';
    }
  }
  ASSERT_EQ(::chmod(cookies.c_str(), 0600), 0);
  // XDG_DATA_HOME is the per-test folder, so the command's store lands in its corvina subfolder,
  // where dbFile is repointed afterwards.
  corvina::testing::ChildProcess command(
      CORVINA_EXE, {"share", "--cookies", cookies, "--folder", "/docs", "--wait", "0"},
      {{"HOME", home.path().string()},
       {"XDG_DATA_HOME", dbFile.parent_path().string()},
       {"CORVINA_NETDISK_HOST", sim.host()},
       {"CORVINA_CA_FILE", sim.caFile()}});
  const corvina::testing::ChildProcess::Ending ended = command.Finish();
  // Status 1 because locked.mp4 is marked unshareable; a.pdf alone was shared, hence one share in
  // the simulator.
  ASSERT_EQ(ended.status, 1) << ended.err;  // the locked file was not shared
  ASSERT_EQ(sim.Shares().size(), 1u);

  dbFile = dbFile.parent_path() / "corvina" / "corvina.db";  // where the command kept it
  auto window = MakeWindow("命令 帐号");
  // Both rows the command wrote come back: a.pdf shared with its link, and locked.mp4 left 正常 with
  // the refusal in 结果.
  EXPECT_EQ(window->statusBar()->currentMessage(), "已恢复上次的列表：2 行，其中 1 行已分享");
  QueueModel& model = *window->queueModel();
  ASSERT_EQ(model.rowCount(), 2);
  auto cell = [&](int row, int column) { return model.index(row, column).data().toString(); };
  EXPECT_EQ(cell(0, kStatus), "成功");
  EXPECT_EQ(cell(0, kLink).toStdString(), sim.Shares()[0].link);
  EXPECT_EQ(cell(0, kCode), "4821");
  EXPECT_EQ(cell(0, kAccount), "命令 帐号");
  EXPECT_TRUE(cell(0, kResultColumn).endsWith(" 成功")) << cell(0, kResultColumn).toStdString();
  EXPECT_EQ(cell(1, kStatus), "正常");
  EXPECT_TRUE(cell(1, kResultColumn).endsWith(" 失败：该文件禁止分享（errno 115）"))
      << cell(1, kResultColumn).toStdString();
}

}  // namespace
}  // namespace corvina::app
