// The 分享记录 window against the simulated netdisk over TLS: readings of several sizes and
// one that breaks off, the whole window from the menu (filter, sort, cancel after the
// question, copy), and a cancel of 250 records in three calls of which one fails.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/records_model.h"
#include "app/records_window.h"
#include "fakes.h"
#include "signed_in.h"
#include "sim/simulator.h"
#include "store/store.h"
#include "temp_folder.h"
#include "workspace/workspace.h"

namespace corvina::app {
namespace {

using testing::RecordingPrompts;
using testing::WaitFor;

// A 2,500-file folder to seed from, so that every seeded share is of another item, and a few
// files of the account's own with awkward names.
const char kAccount[] = R"({
  "account_name": "记录 帐号",
  "tree": [
    {"name": "资料", "generate": {"files": 2500, "name": "第{n}份.pdf", "size": 100}},
    {"name": "docs", "children": [
      {"name": "a.pdf", "size": 10}, {"name": "b\u0007bell.txt", "size": 11},
      {"name": "c.txt", "size": 12}]}
  ]
})";

class RecordsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { Restart(); }
  void Restart() {
    window_.reset();
    sim::SimOptions options;
    options.accountJson = kAccount;
    sim_ = std::make_unique<sim::Simulator>(options);
    ASSERT_TRUE(sim_->Start()) << sim_->lastError();
    window_ = std::make_unique<MainWindow>(corvina::testing::SignedInSession(*sim_), prompts_);
    // No wait between the cancel calls: the pacing is the workspace's, tested there.
    window_->workspace().UpdateOptions([](queue::ShareOptionValues& o) { o.waitText = "0"; });
  }
  void TearDown() override { window_.reset(); }

  // Opens the window from the menu and waits for its reading.
  RecordsWindow* OpenRecords() {
    window_->findChild<QAction*>("分享记录")->trigger();
    RecordsWindow* records = window_->recordsWindow();
    EXPECT_NE(records, nullptr);
    if (!records) return nullptr;
    EXPECT_TRUE(WaitFor([&] { return !records->Busy(); }, 60000));
    return records;
  }
  static QString Status(RecordsWindow* records) {
    return records->findChild<QLabel*>("标签_记录状态")->text();
  }
  static QTableView* View(RecordsWindow* records) {
    return records->findChild<QTableView*>("超级列表框_记录");
  }
  static QString Cell(RecordsWindow* records, int row, int column) {
    return View(records)->model()->index(row, column).data().toString();
  }
  // Selects the shown rows [first, last].
  static void Select(RecordsWindow* records, int first, int last) {
    QTableView* view = View(records);
    view->selectionModel()->select(
        QItemSelection(view->model()->index(first, 0),
                       view->model()->index(last, RecordsModel::kColumns - 1)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  std::map<std::uint64_t, bool> CancelledInTheService() const {
    std::map<std::uint64_t, bool> cancelled;
    for (const sim::SimShare& share : sim_->Shares()) cancelled[share.shareId] = share.cancelled;
    return cancelled;
  }
  int CancelRequests() const {
    int n = 0;
    for (const sim::RecordedRequest& r : sim_->Requests()) {
      if (r.target.rfind("/share/cancel", 0) == 0) ++n;
    }
    return n;
  }

  RecordingPrompts prompts_;
  std::unique_ptr<sim::Simulator> sim_;
  std::unique_ptr<MainWindow> window_;
};

// Every share arrives once, whatever the count and the paging; the status line counts them.
TEST_F(RecordsWindowTest, EveryRecordReachesTheModelWhateverTheCount) {
  for (const int count : {0, 99, 100, 101, 2500}) {
    SCOPED_TRACE(count);
    Restart();
    sim_->SeedShares(count, 7);
    RecordsWindow* records = OpenRecords();
    ASSERT_TRUE(records);
    const RecordsModel* model = records->model();
    ASSERT_EQ(model->rowCount(), count);
    std::set<std::uint64_t> made, shown;
    for (const sim::SimShare& share : sim_->Shares()) made.insert(share.shareId);
    for (const RecordRow& row : model->Rows()) shown.insert(row.record.shareId);
    EXPECT_EQ(shown, made);
    EXPECT_EQ(Status(records), QString("共 %1 条分享记录").arg(count));
    if (count > 0) {
      // Newest first, as the window opens.
      EXPECT_EQ(Cell(records, 0, RecordsModel::kLink).toStdString(), sim_->Shares().back().link);
      EXPECT_EQ(Cell(records, 0, RecordsModel::kValidity), "7天");
      EXPECT_EQ(Cell(records, 0, RecordsModel::kState), "有效");
    }
    records->close();
  }
}

// A page that fails ends the reading: the window shows what came and says why.
TEST_F(RecordsWindowTest, AReadingThatBreaksOffShowsWhatCameAndSaysWhy) {
  sim_->SeedShares(250);
  sim::SimFault fault(sim::SimFault::Mode::Html502);
  fault.page = 2;
  sim_->SetFault(sim::SimCall::Records, fault);
  RecordsWindow* records = OpenRecords();
  ASSERT_TRUE(records);
  EXPECT_EQ(records->model()->rowCount(), 100);
  EXPECT_EQ(Status(records), "分享记录不完整：HTTP 状态 502。已读 1 页，显示已读到的 100 条");

  // 刷新 reads again, and the whole list comes once the service answers.
  sim_->ClearFaults();
  records->findChild<QPushButton*>("按钮_刷新")->click();
  ASSERT_TRUE(WaitFor([&] { return !records->Busy(); }, 30000));
  EXPECT_EQ(records->model()->rowCount(), 250);
  EXPECT_EQ(Status(records), "共 250 条分享记录");
}

// 停止 during a reading gives up the page in flight: the window shows the pages read and
// says it was stopped.
TEST_F(RecordsWindowTest, StopEndsAReadingWithWhatCame) {
  sim_->SeedShares(250);
  sim::SimFault slow(sim::SimFault::Mode::None, 20000);
  slow.page = 2;
  sim_->SetFault(sim::SimCall::Records, slow);
  window_->findChild<QAction*>("分享记录")->trigger();
  RecordsWindow* records = window_->recordsWindow();
  ASSERT_NE(records, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Status(records).contains("已读 1 页"); }, 30000))
      << Status(records).toStdString();
  EXPECT_TRUE(records->Busy());
  QElapsedTimer stopping;
  stopping.start();
  records->findChild<QPushButton*>("按钮_停止")->click();
  ASSERT_TRUE(WaitFor([&] { return !records->Busy(); }, 10000));
  EXPECT_LT(stopping.elapsed(), 10000);  // not the page's 20 s
  EXPECT_EQ(records->model()->rowCount(), 100);
  EXPECT_EQ(Status(records), "分享记录不完整：已停止读取。已读 1 页，显示已读到的 100 条");
}

// The window as the user meets it: open from the menu, filter, sort, cancel after the
// question (a "no" cancels nothing), copy.
TEST_F(RecordsWindowTest, OpenFilterSortCancelAndCopy) {
  corvina::testing::TempFolder home("corvina-records-window");
  window_->UseStore(store::Store::Open(home.path() / "corvina.db"));
  // Three links of Corvina's own, made by a share run, among 120 made elsewhere.
  sim_->SeedShares(120);
  workspace::Workspace& ws = window_->workspace();
  ws.ImportFiles(ws.ListFolder("/docs").files);
  ASSERT_EQ(ws.Queue().RowCount(), 3);
  ASSERT_TRUE(ws.StartBatch());
  ASSERT_TRUE(WaitFor(
      [&] { return sim_->Shares().size() == 123u && !ws.CurrentProgress().batch.active; }, 30000));

  RecordsWindow* records = OpenRecords();
  ASSERT_TRUE(records);
  EXPECT_TRUE(records->isVisible());
  EXPECT_EQ(records->model()->rowCount(), 123);
  QTableView* view = View(records);

  // The filter on path (and link), letter case aside.
  records->findChild<QLineEdit*>("编辑框_筛选")->setText("/DOCS/");
  ASSERT_EQ(view->model()->rowCount(), 3);
  // Sorting by 文件 from its header; the control character in a name is shown visibly.
  view->horizontalHeader()->setSortIndicator(RecordsModel::kFile, Qt::AscendingOrder);
  EXPECT_EQ(Cell(records, 0, RecordsModel::kFile), "/docs/a.pdf");
  EXPECT_EQ(Cell(records, 1, RecordsModel::kFile), QString::fromUtf8("/docs/b\u2407bell.txt"));
  EXPECT_EQ(Cell(records, 2, RecordsModel::kFile), "/docs/c.txt");
  view->horizontalHeader()->setSortIndicator(RecordsModel::kFile, Qt::DescendingOrder);
  EXPECT_EQ(Cell(records, 0, RecordsModel::kFile), "/docs/c.txt");

  // The question says how many; "no" sends nothing.
  Select(records, 0, 2);
  QPushButton* cancel = records->findChild<QPushButton*>("按钮_取消分享");
  prompts_.confirmAnswers = {false};
  cancel->click();
  ASSERT_EQ(prompts_.questions.size(), 1u);
  EXPECT_EQ(prompts_.questions.back(), "确定取消选中的 3 个分享链接？取消后这些链接将无法打开。");
  EXPECT_FALSE(records->Busy());
  EXPECT_EQ(CancelRequests(), 0);

  prompts_.confirmAnswers = {true};
  QSignalSpy done(records, &RecordsWindow::cancelDone);
  cancel->click();
  ASSERT_TRUE(WaitFor([&] { return !done.isEmpty(); }, 30000));
  EXPECT_EQ(CancelRequests(), 1);
  ASSERT_FALSE(prompts_.messages.empty());
  EXPECT_EQ(prompts_.messages.back().text, "已取消 3 个分享链接");
  // The service shows exactly the three cancelled, the window says so for each.
  std::set<std::string> ownLinks;
  for (const QueueRow& row : ws.Queue().Snapshot()) ownLinks.insert(row[kLink]);
  for (const sim::SimShare& share : sim_->Shares()) {
    EXPECT_EQ(share.cancelled, ownLinks.count(share.link) == 1) << share.link;
  }
  for (int row = 0; row < 3; ++row) EXPECT_EQ(Cell(records, row, RecordsModel::kState), "已取消");
  // The ledger notes when Corvina's own links were cancelled.
  const store::LedgerLoad ledger = ws.Ledger();
  ASSERT_EQ(ledger.cancelledAt.size(), 3u);
  for (const auto& at : ledger.cancelledAt) EXPECT_TRUE(at.has_value());

  // 复制: one line per selected record, link and code.
  records->findChild<QLineEdit*>("编辑框_筛选")->clear();
  ASSERT_EQ(view->model()->rowCount(), 123);
  view->sortByColumn(RecordsModel::kCreated, Qt::DescendingOrder);
  Select(records, 0, 1);
  records->findChild<QPushButton*>("按钮_复制")->click();
  const std::vector<sim::SimShare> made = sim_->Shares();
  std::vector<std::string> lines;
  for (int row = 0; row < 2; ++row) {
    const std::string link = Cell(records, row, RecordsModel::kLink).toStdString();
    const auto share = std::find_if(made.begin(), made.end(),
                                    [&](const sim::SimShare& s) { return s.link == link; });
    ASSERT_NE(share, made.end());
    lines.push_back(share->link + " 提取码: " + share->pwd);
  }
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), lines[0] + "\n" + lines[1]);
}

// 250 records in three calls; the service refuses the second: its hundred records say why,
// the others are cancelled, and the message names the failure.
TEST_F(RecordsWindowTest, ACancelInThreeCallsWithOneFailingMarksEachRecord) {
  sim_->SeedShares(300);
  RecordsWindow* records = OpenRecords();
  ASSERT_TRUE(records);
  ASSERT_EQ(records->model()->rowCount(), 300);
  Select(records, 0, 249);
  std::vector<std::uint64_t> order;  // the selected shares, in the order the calls take them
  for (const int row : records->filter()->ShownRows()) {
    order.push_back(records->model()->Row(row).record.shareId);
  }
  order.resize(250);
  // The fault applies to the call that names the item of the 150th selected share.
  std::uint64_t inSecondCall = 0;
  for (const sim::SimShare& share : sim_->Shares()) {
    if (share.shareId == order[149]) inSecondCall = share.fsId;
  }
  ASSERT_NE(inSecondCall, 0u);
  sim::SimFault refused(sim::SimFault::Mode::Errno);
  refused.errnoValue = 2;
  refused.fsId = inSecondCall;
  sim_->AddFault(sim::SimCall::Cancel, refused);

  prompts_.confirmAnswers = {true};
  QSignalSpy done(records, &RecordsWindow::cancelDone);
  records->findChild<QPushButton*>("按钮_取消分享")->click();
  ASSERT_TRUE(WaitFor([&] { return !done.isEmpty(); }, 60000));
  EXPECT_EQ(prompts_.questions.back(), "确定取消选中的 250 个分享链接？取消后这些链接将无法打开。");
  EXPECT_EQ(CancelRequests(), 3);
  EXPECT_EQ(prompts_.messages.back().text, "已取消 150 个，100 个未能取消：参数错误（errno 2）");

  const std::map<std::uint64_t, bool> cancelled = CancelledInTheService();
  for (std::size_t k = 0; k < order.size(); ++k) {
    const bool second = k >= 100 && k < 200;
    EXPECT_EQ(cancelled.at(order[k]), !second) << k;
    EXPECT_EQ(Cell(records, static_cast<int>(k), RecordsModel::kState),
              second ? "取消失败：参数错误（errno 2）" : "已取消")
        << k;
  }
  // The records not selected are untouched.
  for (int row = 250; row < 300; ++row) {
    EXPECT_EQ(Cell(records, row, RecordsModel::kState), "有效") << row;
  }
  int untouched = 0;
  for (const auto& [id, isCancelled] : cancelled) untouched += isCancelled ? 0 : 1;
  EXPECT_EQ(untouched, 150);
}

}  // namespace
}  // namespace corvina::app
