// The main window's import of a whole tree against the simulated netdisk over TLS: the files
// of every folder in listing order, from the menu bar and from the folder list's popup menu;
// the end message with failed folders and reached limits; a cancel that changes nothing; the
// progress dialog gone before anything is said.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>

#include "app/main_window.h"
#include "app/queue_model.h"
#include "fakes.h"
#include "signed_in.h"
#include "sim/simulator.h"
#include "tree_account.h"

namespace corvina::app {
namespace {

using corvina::testing::kTreeAccount;
using corvina::testing::kTreeFiles;
using corvina::testing::TreePaths;
using sim::SimCall;
using sim::SimFault;
using testing::RecordingPrompts;
using testing::WaitFor;

const char kTreeItem[] = "导入此文件夹及子文件夹的全部文件";

class TreeImportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim::SimOptions options;
    options.accountJson = kTreeAccount;
    sim_ = new sim::Simulator(options);
    ASSERT_TRUE(sim_->Start()) << sim_->lastError();
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(sim_, nullptr);
    sim_->ClearFaults();
    window_ = std::make_unique<MainWindow>(corvina::testing::SignedInSession(*sim_), prompts_);
    // Whatever is shown, the tree's progress dialog must be gone by then.
    prompts_.whileShown = [this](const corvina::testing::Shown&) {
      for (QProgressDialog* dialog : window_->findChildren<QProgressDialog*>()) {
        if (dialog->isVisible()) ++dialogsStandingAtMessage_;
      }
    };
  }
  void TearDown() override {
    EXPECT_EQ(dialogsStandingAtMessage_, 0);
    window_->close();
    window_.reset();
  }

  // The menu bar's entry, over the folder typed into the path box.
  void ImportFromMenu(const QString& folder) {
    window_->findChild<QLineEdit*>("编辑框4")->setText(folder);
    QMenu* files = window_->menuBar()->findChild<QMenu*>("文件操作");
    ASSERT_NE(files, nullptr);
    for (QAction* action : files->actions()) {
      if (action->objectName() == kTreeItem) return action->trigger();
    }
    FAIL() << "no tree import in 文件操作";
  }
  bool AwaitMessages(std::size_t count) {
    return WaitFor([&] { return prompts_.messages.size() >= count; }, 60000);
  }
  std::vector<std::string> Column(int column) {
    std::vector<std::string> out;
    for (const QueueRow& row : window_->workspace().Queue().Snapshot()) out.push_back(row[column]);
    return out;
  }
  void FillQueue(int rows) {
    std::vector<QueueRow> filled;
    for (int i = 0; i < rows; ++i) {
      QueueRow row{};
      row[kNumber] = std::to_string(i + 1);
      row[kName] = "早先" + std::to_string(i);
      row[kStatus] = i == 0 ? "成功" : "正常";
      row[kFid] = std::to_string(900000 + i);
      filled.push_back(row);
    }
    window_->workspace().ReplaceRows(filled);
    window_->queueModel()->Sync();
  }

  static sim::Simulator* sim_;
  RecordingPrompts prompts_;
  std::unique_ptr<MainWindow> window_;
  int dialogsStandingAtMessage_ = 0;
};
sim::Simulator* TreeImportTest::sim_ = nullptr;

TEST_F(TreeImportTest, QueuesEveryFileOfTheTreeInListingOrderThenAppendsOnlyWhatIsNew) {
  // Slow enough for the progress dialog to show itself before the end.
  SimFault slow(SimFault::Mode::None, 800);
  slow.path = "/树/一";
  sim_->SetFault(SimCall::List, slow);
  ImportFromMenu("/树");
  QProgressDialog* dialog = window_->findChild<QProgressDialog*>("导入文件夹进度");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(WaitFor([&] { return dialog->isVisible(); }));
  ASSERT_TRUE(AwaitMessages(1));
  EXPECT_EQ(prompts_.messages[0].text, QString("已导入 %1 个文件").arg(kTreeFiles));
  EXPECT_EQ(Column(kPath), TreePaths());
  EXPECT_EQ(window_->queueModel()->rowCount(), static_cast<int>(kTreeFiles));
  const std::vector<std::string> numbers = Column(kNumber);
  EXPECT_EQ(numbers.front(), "1");
  EXPECT_EQ(numbers.back(), std::to_string(kTreeFiles));
  EXPECT_EQ(Column(kName)[0], "根 文件");
  EXPECT_EQ(Column(kStatus)[0], "正常");
  EXPECT_EQ(Column(kType)[kTreeFiles - 1], "文件");

  // The popup menu over 一 in the folder list of /树, appending: every file of 一 is queued
  // already, so nothing is added and the message says how many were left out.
  window_->show();
  window_->findChild<QPushButton*>("按钮10")->click();  // lists the top folder
  auto* folders = window_->findChild<QTableView*>("超级列表框2");
  ASSERT_TRUE(WaitFor([&] { return folders->model()->rowCount() == 2; }));
  emit folders->doubleClicked(folders->model()->index(0, 0));  // into 树
  ASSERT_TRUE(WaitFor([&] {
    return folders->model()->rowCount() == 2 &&
           folders->model()->index(1, 0).data().toString() == "一";
  }));
  auto* folderMenu = window_->findChild<QMenu*>("文件夹菜单");
  ASSERT_NE(folderMenu, nullptr);
  // Below the last row no folder is under the mouse: no menu.
  emit folders->customContextMenuRequested(QPoint(5, folders->viewport()->height() - 2));
  EXPECT_FALSE(folderMenu->isVisible());
  emit folders->customContextMenuRequested(
      folders->visualRect(folders->model()->index(1, 0)).center());
  ASSERT_TRUE(folderMenu->isVisible());
  folderMenu->hide();
  prompts_.choiceAnswers = {1};  // 追加到末尾
  folderMenu->actions().front()->trigger();
  ASSERT_TRUE(AwaitMessages(2));
  ASSERT_EQ(prompts_.shown.size(), 3u);  // the first message, the question, the second one
  EXPECT_EQ(prompts_.shown[1].kind, "choose");
  EXPECT_EQ(prompts_.shown[1].answers,
            QStringList({QString("替换当前列表（%1 行，其中 0 行已分享）").arg(kTreeFiles),
                         "追加到末尾", "取消"}));
  EXPECT_EQ(
      prompts_.messages[1].text,
      QString("已导入 0 个文件\n有 %1 项已在列表中（fid 相同），没有重复添加").arg(kTreeFiles - 1));
  EXPECT_EQ(Column(kPath), TreePaths());
}

// Each case starts from a queue of 2 rows that the tree replaces.
TEST_F(TreeImportTest, TheEndMessageNamesFailedFoldersAndTheLimitsReached) {
  const std::vector<std::string> all = TreePaths();
  SimFault refused(SimFault::Mode::Errno);
  refused.errnoValue = -9;
  refused.path = "/树/一/九九九";
  struct Case {
    const char* what;
    std::optional<SimFault> fault;
    netdisk::TreeLimits limits;
    std::size_t rows;  // the first ones of TreePaths(), but for the failed folder's files
    QString message;
  } cases[] = {
      {"a folder the service refuses",
       refused,
       {},
       kTreeFiles - 999,
       QString("已导入 %1 个文件\n有 1 个文件夹未能读取：/树/一/九九九（文件不存在或提取码不被"
               "接受（errno -9））")
           .arg(kTreeFiles - 999)},
      {"the file limit",
       std::nullopt,
       {1500, 100},
       1500,
       "已导入 1500 个文件\n文件数已达上限 1500 个，其余的文件没有导入"},
      {"the depth limit",
       std::nullopt,
       {1'000'000, 1},
       2,
       "已导入 2 个文件\n有 4 个文件夹超过 1 层，没有读取"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_->ClearFaults();
    if (c.fault) sim_->SetFault(SimCall::List, *c.fault);
    FillQueue(2);
    prompts_.messages.clear();
    prompts_.choiceAnswers = {0};  // 替换当前列表
    window_->SetTreeLimits(c.limits);
    ImportFromMenu("/树");
    ASSERT_TRUE(AwaitMessages(1));
    EXPECT_EQ(prompts_.messages[0].text, c.message);
    EXPECT_EQ(prompts_.shown.back().icon, uikit::Prompts::Icon::Warning);
    std::vector<std::string> expected = all;
    if (c.fault) {
      expected.erase(expected.begin() + 2, expected.begin() + 2 + 999);  // a1 .. a999
    }
    expected.resize(c.rows);
    EXPECT_EQ(Column(kPath), expected);
  }
}

TEST_F(TreeImportTest, ACancelWhileAFolderIsReadLeavesTheQueueAsItWas) {
  // 一千 answers only after 20 seconds: the cancel must reach into its request.
  SimFault slow(SimFault::Mode::None, 20000);
  slow.path = "/树/一/一千";
  sim_->SetFault(SimCall::List, slow);
  FillQueue(3);
  const std::vector<QueueRow> before = window_->workspace().Queue().Snapshot();
  prompts_.choiceAnswers = {0};
  ImportFromMenu("/树");
  QProgressDialog* dialog = window_->findChild<QProgressDialog*>("导入文件夹进度");
  ASSERT_NE(dialog, nullptr);
  // Every file before 一千 has been found: the listing hangs in 一千 now.
  ASSERT_TRUE(
      WaitFor([&] { return dialog->labelText() == "已读取 5 个文件夹，找到 1002 个文件"; }));
  // The tree import cannot be started twice meanwhile.
  ImportFromMenu("/树");
  EXPECT_EQ(prompts_.shown.size(), 1u);  // only the first question
  QPointer<QProgressDialog> watched(dialog);
  dialog->findChild<QPushButton*>()->click();
  ASSERT_TRUE(WaitFor([&] { return watched.isNull(); }, 10000));
  EXPECT_TRUE(prompts_.messages.empty());
  EXPECT_EQ(window_->workspace().Queue().Snapshot(), before);
  EXPECT_EQ(window_->queueModel()->rowCount(), 3);
}

}  // namespace
}  // namespace corvina::app
