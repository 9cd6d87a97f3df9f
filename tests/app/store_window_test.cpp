// The main window with the queue kept on disk: restored after sign-in for the same account
// only, written through as it changes, and the ledger of links offered for export.
#include <gtest/gtest.h>

#include <QAction>
#include <QStatusBar>
#include <filesystem>
#include <fstream>

#include "app/main_window.h"
#include "app/queue_model.h"
#include "fake_clock.h"
#include "fakes.h"
#include "queue/from_listing.h"
#include "store/store.h"

namespace corvina::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeNetdisk;
using testing::RecordingPrompts;
using testing::WaitFor;

class StoreWindowTest : public ::testing::Test {
 protected:
  // A folder of each test's own: the window tests share one process.
  StoreWindowTest()
      : dbFile(fs::path(std::getenv("XDG_DATA_HOME")) /
               ::testing::UnitTest::GetInstance()->current_test_info()->name() / "corvina.db") {}

  std::unique_ptr<MainWindow> MakeWindow(const std::string& account) {
    api->account = account;
    auto window = std::make_unique<MainWindow>(api, prompts, &clock);
    window->UseStore(store::Store::Open(dbFile));
    return window;
  }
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
  return queue::RowResult::FromFailure(
      queue::WallTime(std::chrono::seconds(1'765'000'000)),
      netdisk::Failure{netdisk::Failure::Kind::ServiceErrno, 2, false, {}});
}

TEST_F(StoreWindowTest, TheQueueComesBackForTheSameAccountOnlyAndSaysSo) {
  {
    auto window = MakeWindow("甲");
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());  // nothing stored yet
    queue::ShareQueue& q = window->shareQueue();
    q.ReplaceAll({FileRow("1", "11", "正常"), FileRow("2", "12", "正常"),
                  FileRow("3", "13", "正常")});
    const queue::RowId second = q.IdAt(1);
    q.SetCellsOf(second, {{kStatus, "成功"}, {kLink, "https://pan.example/s/12"}});
    q.SetResultOf(q.IdAt(2), Refused());
    q.DeleteRow(0);
    ASSERT_TRUE(window->DiskStore()->Flush());
  }
  {
    auto other = MakeWindow("乙");
    EXPECT_EQ(other->shareQueue().RowCount(), 0);  // another account's list is never shown
    ASSERT_TRUE(other->DiskStore()->Flush());
  }
  auto window = MakeWindow("甲");
  const queue::ShareQueue& q = window->shareQueue();
  ASSERT_EQ(q.RowCount(), 2);
  EXPECT_EQ(q.Cell(0, kFid), "12");
  EXPECT_EQ(q.Cell(0, kLink), "https://pan.example/s/12");
  EXPECT_EQ(q.Cell(1, kFid), "13");
  EXPECT_EQ(q.Result(1), Refused());  // the 结果 column too
  EXPECT_EQ(q.Result(0), std::nullopt);
  const QModelIndex result = window->queueModel()->index(1, kResultColumn);
  EXPECT_EQ(window->queueModel()->data(result, Qt::DisplayRole).toString(),
            QString::fromStdString(DateTimeText(Refused().at)) + " 失败：参数错误（errno 2）");
  EXPECT_EQ(window->statusBar()->currentMessage(), "已恢复上次的列表：2 行，其中 1 行已分享");
  EXPECT_EQ(window->queueModel()->rowCount(), 2);
  EXPECT_TRUE(window->findChild<QAction*>("导出全部分享记录")->isEnabled());
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(StoreWindowTest, ClearingTheQueueKeepsTheLedger) {
  auto window = MakeWindow("甲");
  queue::ShareQueue& q = window->shareQueue();
  q.ReplaceAll({FileRow("1", "21", "正常")});
  q.SetCellsOf(q.IdAt(0), {{kStatus, "成功"}, {kLink, "https://pan.example/s/21"}});
  q.Clear();
  ASSERT_TRUE(window->DiskStore()->Flush());
  const store::LedgerLoad ledger = window->DiskStore()->LedgerRows("甲");
  ASSERT_TRUE(ledger.ok);
  ASSERT_EQ(ledger.rows.size(), 1u);
  EXPECT_EQ(ledger.rows[0][kLink], "https://pan.example/s/21");
}

TEST_F(StoreWindowTest, AStoreThatCannotBeOpenedIsSaidOnceAndTheWindowStillWorks) {
  // The store's folder is a file: nothing can be created below it.
  fs::create_directories(dbFile.parent_path().parent_path());
  std::ofstream(dbFile.parent_path()) << "not a folder";
  auto window = MakeWindow("甲");
  EXPECT_EQ(window->DiskStore(), nullptr);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].text.contains("本次的列表不会保存到磁盘")) 
      << prompts.messages[0].text.toStdString();
  EXPECT_FALSE(window->findChild<QAction*>("导出全部分享记录")->isEnabled());
  window->shareQueue().ReplaceAll({FileRow("1", "31", "正常")});
  EXPECT_EQ(window->shareQueue().RowCount(), 1);
}

}  // namespace
}  // namespace corvina::app
