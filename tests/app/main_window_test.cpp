// The main window driven through its controls, against a netdisk held in memory.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <fstream>

#include "app/main_window.h"
#include "app/queue_model.h"
#include "exchange/data_package.h"
#include "fake_clock.h"
#include "fakes.h"
#include "temp_folder.h"
#include "uikit/window_placement.h"

namespace corvina::app {
namespace {

using testing::DeliverPending;
using testing::Entry;
using testing::FakeNetdisk;
using testing::RecordingPrompts;
using testing::WaitFor;

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest()
      : api(std::make_shared<FakeNetdisk>()),
        clock(std::chrono::system_clock::now(), /*autoAdvance=*/false) {
    api->shareAnswer = [](const std::string& fid, int) {
      return corvina::testing::ShareOk("https://pan.example/s/" + fid);
    };
    // Size tasks finish at the first poll unless a test says otherwise.
    api->taskAnswer = [this](int) {
      return sizeArrives ? std::string(R"({"errno":0,"list":[{"size":2048}]})")
                         : std::string(R"({"errno":0,"list":[]})");
    };
    uikit::PlacementSettings().clear();  // each window opens at its design place
    api->folders[""] = {{"11", true, "/a"},
                        {"12", true, "/b"},
                        {"21", false, "/report.pdf", "1536"},
                        {"22", false, "/notes", "10"}};
    api->folders["//a"] = {{"31", false, "/a/x.txt", "3000000000"}};
  }

  // The window is made on demand so a test can set up the fake first.
  MainWindow& Window() {
    if (!window) window = std::make_unique<MainWindow>(api, prompts, &clock);
    return *window;
  }
  template <typename T>
  T* Find(const char* name) {
    T* child = Window().findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  QString Cell(int row, int column) {
    return Window().queueModel()->index(row, column).data().toString();
  }
  void SelectQueueRow(int row) {
    auto* view = Find<QTableView>("超级列表框1");
    view->selectionModel()->select(view->model()->index(row, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  void FillQueue(int rows, const char* status = "正常") {
    for (int i = 0; i < rows; ++i) {
      QueueRow row{};
      row[kNumber] = std::to_string(i + 1);
      row[kName] = "item" + std::to_string(i + 1);
      row[kStatus] = status;
      row[kFid] = std::to_string(100 + i);
      row[kType] = "文件";
      Window().workspace().Queue().Append(row);
    }
    Window().queueModel()->Sync();
  }
  void TearDown() override {
    if (window) window->close();
    window.reset();
  }

  std::shared_ptr<FakeNetdisk> api;
  std::atomic<bool> sizeArrives{true};  // false: every size task stays unfinished
  RecordingPrompts prompts;
  queue::FakeClock clock;
  std::unique_ptr<MainWindow> window;
};

struct ControlCase {
  const char* name;
  const char* text;  // nullptr: no caption to check
  bool enabled;
  int checked;  // -1: not checkable
};

TEST_F(MainWindowTest, EveryControlHasItsCaptionAndInitialState) {
  const ControlCase cases[] = {
      {"按钮20", "创建链接", true, -1},
      {"按钮23", "停止", false, -1},
      {"按钮21", "清空", true, -1},
      {"透明标签13", "有效期", true, -1},
      {"组合框1", nullptr, true, -1},
      {"单选框4", "随机密码", true, 0},
      {"单选框6", "自定义密码", true, 1},
      {"编辑框14", "4821", true, -1},
      {"标签3", "发布时间", true, -1},
      {"编辑框_发布时间", "6", true, -1},
      {"标签4", "秒", true, -1},
      {"选择框3", "随机发布时间", true, 0},
      {"编辑框_发布时间1", "6", false, -1},
      {"标签7", "秒  至", true, -1},
      {"编辑框_发布时间2", "10", false, -1},
      {"标签8", "秒", true, -1},
      {"选择框1", "默认顺序分享", true, 0},
      {"选择框2", "只分享失败", true, 1},
      {"透明标签1", "位置", true, -1},
      {"编辑框4", "", true, -1},
      {"按钮10", "首页", true, -1},
      {"按钮4", "返回上一级", true, -1},
      {"超级列表框1", nullptr, true, -1},
      {"超级列表框2", nullptr, true, -1},
      {"超级列表框3", nullptr, true, -1},
      {"标签6", "容量检测时间", true, -1},
      {"编辑框_容量时间", "6", true, -1},
      {"标签5", "秒（默认0不设置）", true, -1},
      {"标签11", "定时", true, -1},
      {"按钮26", "开始", true, -1},
      {"按钮27", "停止", false, -1},
      {"标签12", "每", true, -1},
      {"编辑框_容量时间1", "60", true, -1},
      {"标签13", "分", true, -1},
      {"标签14", "分享", true, -1},
      {"编辑框_分享数量", "60", true, -1},
      {"标签15", "条（不足分享剩余）", true, -1},
      {"标签16", "定时状态", true, -1},
      {"标签17", "空闲", true, -1},
      {"标签9", "容量", true, -1},
      {"进度条1", nullptr, true, -1},
      {"标签10", "0/0", true, -1},
      {"按钮25", "获取", true, -1},
  };
  EXPECT_EQ(Window().windowTitle(), "Corvina");
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto* w = Find<QWidget>(c.name);
    if (!w) continue;
    if (c.text) {
      EXPECT_EQ(w->property("text").toString(), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(w->isEnabled(), c.enabled);
    if (c.checked >= 0) {
      EXPECT_EQ(w->property("checked").toBool(), c.checked == 1);
    }
    EXPECT_FALSE(w->accessibleName().isEmpty());
  }
  // The pair of row choices are one exclusive choice, named as they read.
  for (auto [name, caption] : {std::pair{"选择框1", "默认顺序分享"}, {"选择框2", "只分享失败"}}) {
    auto* radio = Find<QRadioButton>(name);
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(radio->accessibleName(), QString::fromUtf8(caption));
    ASSERT_NE(radio->group(), nullptr);
    EXPECT_TRUE(radio->group()->exclusive());
    EXPECT_EQ(radio->group()->buttons().size(), 2);
  }
  auto* combo = Find<QComboBox>("组合框1");
  ASSERT_EQ(combo->count(), 4);
  EXPECT_EQ(combo->itemText(0), "永久有效");
  EXPECT_EQ(combo->itemText(1), "7天");
  EXPECT_EQ(combo->itemText(2), "1天");
  EXPECT_EQ(combo->itemText(3), "30天");
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_EQ(Find<QProgressBar>("进度条1")->value(), 0);
  // Edit boxes are named after the label beside them.
  EXPECT_EQ(Find<QLineEdit>("编辑框_发布时间")->accessibleName(), "发布时间");
  EXPECT_EQ(Find<QLineEdit>("编辑框14")->accessibleName(), "自定义密码");
  // The idle timed state is blue.
  EXPECT_EQ(Find<QLabel>("标签17")->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  // Controls users cannot reach are not built.
  EXPECT_EQ(Window().findChild<QWidget*>("按钮9"), nullptr);
  EXPECT_EQ(Window().findChild<QWidget*>("编辑框5"), nullptr);
}

TEST_F(MainWindowTest, MenusAndListColumns) {
  const std::vector<std::pair<QString, QStringList>> expected = {
      {"文件操作",
       {"导入百度云文件", "导入百度云文件夹", "导入此文件夹及子文件夹的全部文件", "", "分享记录",
        "跳过已有分享链接的文件"}},  // "": a separator
      {"导入/导出", {"导出数据", "导入数据", "", "导出全部分享记录"}},
      {"文件夹容量", {"获取文件夹容量", "获取失败容量"}},
      {"语言 / Language", {"中文", "English"}},
  };
  const QList<QAction*> entries = Window().menuBar()->actions();
  ASSERT_EQ(entries.size(), static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entries[static_cast<int>(i)]->text(), expected[i].first);
    QStringList items;
    for (QAction* a : entries[static_cast<int>(i)]->menu()->actions()) items << a->text();
    EXPECT_EQ(items, expected[i].second);
  }
  QStringList popup;
  for (QAction* a : Window().queueMenu()->actions()) popup << a->text();
  EXPECT_EQ(popup, QStringList({"删除此项", "跳过此项容量获取", "手动获取此项容量", "手动分享此项",
                                "停止获取容量", "核对结果未知的行"}));
  EXPECT_EQ(Window().queueMenu()->title(), "菜单");
  QStringList folderPopup;
  for (QAction* a : Find<QMenu>("文件夹菜单")->actions()) folderPopup << a->text();
  EXPECT_EQ(folderPopup, QStringList({"导入此文件夹及子文件夹的全部文件"}));

  auto* queue = Find<QTableView>("超级列表框1");
  const QStringList headers = {"编号",     "文件名",     "状态",     "分享链接",
                               "密码",     "fid",        "原链接",   "分享时间",
                               "分享账号", "链接有效期", "文件大小", "文件类型"};
  for (int c = 0; c < headers.size(); ++c) {
    EXPECT_EQ(queue->model()->headerData(c, Qt::Horizontal).toString(), headers[c]);
    EXPECT_EQ(queue->isColumnHidden(c), c == kFid || c == kPath) << c;
  }
  for (auto [name, word, blanks] :
       {std::tuple{"超级列表框2", "文件夹", 21}, {"超级列表框3", "文件", 22}}) {
    auto* list = Find<QTableView>(name);
    EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString(),
              QString(blanks, ' ') + QString::fromUtf8(word));
    EXPECT_EQ(list->columnWidth(0), 312);
    EXPECT_EQ(list->columnWidth(4), 50);
    for (int hidden : {1, 2, 3}) EXPECT_TRUE(list->isColumnHidden(hidden));
    EXPECT_EQ(list->model()->headerData(4, Qt::Horizontal).toString(), "类型");
  }
}

TEST_F(MainWindowTest, OnlyOneOfThePairIsEverTicked) {
  auto* all = Find<QRadioButton>("选择框1");
  auto* failed = Find<QRadioButton>("选择框2");
  struct Step {
    QRadioButton* click;
    bool allAfter, failedAfter;
  };
  const Step steps[] = {
      {failed, false, true},  // clicking the ticked one keeps it ticked
      {all, true, false},     // ticking the other moves the tick
      {all, true, false},
      {failed, false, true},
  };
  for (const Step& s : steps) {
    s.click->click();
    EXPECT_EQ(all->isChecked(), s.allAfter);
    EXPECT_EQ(failed->isChecked(), s.failedAfter);
    EXPECT_EQ(Window().workspace().Options().onlyFailed, s.failedAfter);
  }
}

TEST_F(MainWindowTest, RandomWaitSwapsWhichWaitBoxesAreEditable) {
  auto* random = Find<QCheckBox>("选择框3");
  auto* fixed = Find<QLineEdit>("编辑框_发布时间");
  auto* from = Find<QLineEdit>("编辑框_发布时间1");
  auto* to = Find<QLineEdit>("编辑框_发布时间2");
  random->click();
  EXPECT_FALSE(fixed->isEnabled());
  EXPECT_TRUE(from->isEnabled());
  EXPECT_TRUE(to->isEnabled());
  EXPECT_TRUE(Window().workspace().Options().randomWait);
  from->setText("3");
  to->setText("8");
  EXPECT_EQ(Window().workspace().Options().waitLowerText, "3");
  EXPECT_EQ(Window().workspace().Options().waitUpperText, "8");
  random->click();
  EXPECT_TRUE(fixed->isEnabled());
  EXPECT_FALSE(from->isEnabled());
  EXPECT_FALSE(to->isEnabled());
  EXPECT_FALSE(Window().workspace().Options().randomWait);
}

TEST_F(MainWindowTest, ChosenValidityIsWhatTheNextShareCarries) {
  EXPECT_EQ(Window().workspace().Options().validity, netdisk::Validity::Permanent);
  Find<QLineEdit>("编辑框_发布时间")->setText("0");
  FillQueue(2);
  auto* combo = Find<QComboBox>("组合框1");
  combo->setCurrentIndex(1);  // 7天
  Find<QPushButton>("按钮20")->click();
  ASSERT_TRUE(WaitFor([&] { return prompts.messages.size() == 1; }));
  combo->setCurrentIndex(2);               // 1天
  Find<QRadioButton>("选择框1")->click();  // every row again
  Find<QPushButton>("按钮20")->click();
  ASSERT_TRUE(WaitFor([&] { return prompts.messages.size() == 2; }));
  combo->setCurrentIndex(3);  // 30天, the entry added last
  Find<QPushButton>("按钮20")->click();
  ASSERT_TRUE(WaitFor([&] { return prompts.messages.size() == 3; }));
  const auto shares = api->Shares();
  ASSERT_EQ(shares.size(), 6u);
  EXPECT_EQ(shares[0].period, "7");
  EXPECT_EQ(shares[1].period, "7");
  EXPECT_EQ(shares[2].period, "1");
  EXPECT_EQ(shares[4].period, "30");
  Window().queueModel()->Sync();
  EXPECT_EQ(Cell(0, kValidity), "30天");
}

TEST_F(MainWindowTest, QueueMenuOpensOnlyOverASelectedRow) {
  Window().show();
  auto* view = Find<QTableView>("超级列表框1");
  const QPoint inside(20, 10);
  emit view->customContextMenuRequested(inside);  // empty queue
  EXPECT_FALSE(Window().queueMenu()->isVisible());
  FillQueue(3);
  emit view->customContextMenuRequested(inside);  // rows, none selected
  EXPECT_FALSE(Window().queueMenu()->isVisible());
  SelectQueueRow(1);
  emit view->customContextMenuRequested(inside);
  EXPECT_TRUE(Window().queueMenu()->isVisible());
  Window().queueMenu()->hide();
}

TEST_F(MainWindowTest, DeletingARowKeepsTheOtherNumbersAndClearEmptiesTheQueue) {
  FillQueue(3);
  SelectQueueRow(0);
  Window().findChild<QAction*>("删除此项")->trigger();
  ASSERT_EQ(Window().queueModel()->rowCount(), 2);
  EXPECT_EQ(Cell(0, kNumber), "2");
  EXPECT_EQ(Cell(1, kNumber), "3");
  Find<QPushButton>("按钮21")->click();
  EXPECT_EQ(Window().queueModel()->rowCount(), 0);
  Find<QPushButton>("按钮21")->click();  // on an empty queue: nothing happens
  EXPECT_EQ(Window().queueModel()->rowCount(), 0);
}

TEST_F(MainWindowTest, CreateButtonCaptionFollowsStartPauseContinueAndStop) {
  // A six-second wait on a clock that does not move keeps the run going for the test.
  FillQueue(3);
  auto* share = Find<QPushButton>("按钮20");
  auto* stop = Find<QPushButton>("按钮23");
  share->click();
  EXPECT_EQ(share->text(), "暂停");
  ASSERT_TRUE(WaitFor([&] { return stop->isEnabled(); }));
  share->click();
  EXPECT_EQ(share->text(), "继续");
  share->click();
  EXPECT_EQ(share->text(), "暂停");

  prompts.confirmAnswers = {false};  // Cancel: nothing changes
  stop->click();
  EXPECT_EQ(prompts.questions, std::vector<QString>{"确定停止？"});
  EXPECT_EQ(share->text(), "暂停");
  EXPECT_TRUE(prompts.messages.empty());

  share->click();  // paused, then stopped while paused
  EXPECT_EQ(share->text(), "继续");
  prompts.confirmAnswers = {true};
  stop->click();
  EXPECT_EQ(share->text(), "创建链接");
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].title, "提示");
  // The counts of the stopped run follow the words.
  EXPECT_TRUE(prompts.messages[0].text.startsWith("停止成功\n已分享 "))
      << prompts.messages[0].text.toStdString();
  EXPECT_TRUE(prompts.messages[0].text.endsWith(" 条，未尝试 2 条"))
      << prompts.messages[0].text.toStdString();
  EXPECT_TRUE(stop->isEnabled());  // the stop button keeps its state after a stop

  // Stopping again with nothing running still asks and confirms, without counts.
  stop->click();
  ASSERT_EQ(prompts.messages.size(), 2u);
  EXPECT_EQ(prompts.messages[1].text, "停止成功");
  Window().JoinBackgroundWork();
  QCoreApplication::processEvents();
  // Only the first row was shared before the stop; the stop message is the only message.
  EXPECT_EQ(api->Shares().size(), 1u);
  EXPECT_EQ(prompts.messages.size(), 2u);
}

TEST_F(MainWindowTest, BatchRunFillsTheRowsAndReportsOnTheWindowThread) {
  Find<QLineEdit>("编辑框_发布时间")->setText("0");
  FillQueue(3);
  Window().workspace().Queue().SetCell(1, kStatus, "成功");  // skipped in only-failed mode
  Find<QPushButton>("按钮20")->click();
  ASSERT_TRUE(WaitFor([&] { return !prompts.messages.empty(); }));
  EXPECT_TRUE(prompts.messageOnGuiThread);
  EXPECT_EQ(prompts.messages[0].title, "提示");
  EXPECT_EQ(prompts.messages[0].text,
            "分享完成\n已分享 2 条，失败 0 条，结果未知 0 条，未尝试 0 条");
  EXPECT_EQ(Find<QPushButton>("按钮20")->text(), "创建链接");
  EXPECT_EQ(Find<QPushButton>("按钮20")->accessibleName(), "创建链接");
  EXPECT_FALSE(Find<QPushButton>("按钮23")->isEnabled());
  ASSERT_EQ(api->Shares().size(), 2u);
  EXPECT_EQ(api->Shares()[0].fid, "100");
  EXPECT_EQ(api->Shares()[1].fid, "102");
  ASSERT_TRUE(WaitFor([&] { return Cell(2, kStatus) == "成功"; }));
  EXPECT_EQ(Cell(0, kStatus), "成功");
  EXPECT_EQ(Cell(0, kLink), "https://pan.example/s/100");
  EXPECT_EQ(Cell(0, kCode), "4821");
  EXPECT_EQ(Cell(0, kAccount), "demo_user");
  EXPECT_EQ(Cell(0, kValidity), "永久");
  EXPECT_FALSE(Cell(0, kShareTime).isEmpty());
  EXPECT_EQ(Cell(1, kLink), "");
}

// Before a run, rows whose answer was lost are settled by the share records; records that
// cannot be read leave the choice to the user, and each answer does what it says.
TEST_F(MainWindowTest, UnreadableRecordsBeforeARunAskWhatToDoWithTheUnknownRows) {
  struct Case {
    int answer;
    std::vector<std::string> shared;  // the fids shared, in order
    bool runs;
  };
  const Case cases[] = {
      {0, {"102"}, true},                // 跳过这些行
      {1, {"100", "101", "102"}, true},  // 仍然重新分享
      {2, {}, false},                    // 取消
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    TearDown();
    api = std::make_shared<FakeNetdisk>();
    api->shareAnswer = [](const std::string& fid, int) {
      return corvina::testing::ShareOk("https://pan.example/s/" + fid);
    };
    netdisk::Failure down;
    down.kind = netdisk::Failure::Kind::HttpStatus;
    down.number = 502;
    api->recordsPage = [down](int) { return netdisk::Reply::Failed(down); };
    prompts.shown.clear();
    prompts.messages.clear();
    prompts.choiceAnswers = {c.answer};
    Find<QLineEdit>("编辑框_发布时间")->setText("0");
    FillQueue(3);
    netdisk::Failure lost;
    lost.kind = netdisk::Failure::Kind::Timeout;
    lost.requestSent = true;
    for (int row : {0, 1}) {
      Window().workspace().Queue().SetResultOf(Window().workspace().Queue().IdAt(row),
                                               queue::RowResult::FromFailure(clock.Now(), lost));
    }
    Find<QPushButton>("按钮20")->click();
    if (c.runs) {
      ASSERT_TRUE(WaitFor([&] { return !prompts.messages.empty(); }));  // the run's end
    } else {
      ASSERT_TRUE(WaitFor([&] {
        return std::any_of(prompts.shown.begin(), prompts.shown.end(),
                           [](const corvina::testing::Shown& s) { return s.kind == "choose"; });
      }));
      QCoreApplication::processEvents();
      EXPECT_EQ(Find<QPushButton>("按钮20")->text(), "创建链接");
    }
    const auto choice =
        std::find_if(prompts.shown.begin(), prompts.shown.end(),
                     [](const corvina::testing::Shown& s) { return s.kind == "choose"; });
    ASSERT_NE(choice, prompts.shown.end());
    EXPECT_EQ(choice->answers, (QStringList{"跳过这些行", "仍然重新分享", "取消"}));
    EXPECT_TRUE(choice->text.contains("HTTP 状态 502")) << choice->text.toStdString();
    EXPECT_TRUE(choice->text.contains("2 行结果未知")) << choice->text.toStdString();
    EXPECT_EQ(api->SharedFids(), c.shared);
    // The rows left alone are still unknown; no second question was asked.
    EXPECT_EQ(Window().workspace().UnknownRows(), c.answer == 1 ? 0 : 2);
    EXPECT_EQ(std::count_if(prompts.shown.begin(), prompts.shown.end(),
                            [](const corvina::testing::Shown& s) { return s.kind == "choose"; }),
              1);
  }
}

// With the menu's skip checked, a file whose link still works is not shared again and its
// row takes that link; a cancelled link does not count. Unchecked, the records are not read.
TEST_F(MainWindowTest, SkipCheckedLeavesFilesWithAWorkingLinkAlone) {
  int pagesRead = 0;
  api->recordsPage = [&pagesRead](int) {
    ++pagesRead;
    return netdisk::Reply::Answer(
        R"({"errno":0,"list":[)"
        R"({"shareId":7,"fsIds":[101],"shortlink":"https:\/\/pan.example\/s\/old101",)"
        R"("typicalPath":"\/item2","passwd":"ab12","ctime":1700000000,"expiredType":0,)"
        R"("expiredTime":0,"status":0},)"
        R"({"shareId":8,"fsIds":[102],"shortlink":"https:\/\/pan.example\/s\/old102",)"
        R"("typicalPath":"\/item3","passwd":"cd34","ctime":1700000000,"expiredType":0,)"
        R"("expiredTime":0,"status":1}],"nextpage":0})");
  };
  Find<QLineEdit>("编辑框_发布时间")->setText("0");
  FillQueue(3);
  QAction* skip = Window().findChild<QAction*>("跳过已有分享链接的文件");
  ASSERT_TRUE(skip);
  EXPECT_TRUE(skip->isCheckable());
  EXPECT_FALSE(skip->isChecked());  // off by default
  skip->setChecked(true);
  Find<QPushButton>("按钮20")->click();
  ASSERT_TRUE(WaitFor([&] { return !prompts.messages.empty(); }));  // the run's end
  EXPECT_EQ(pagesRead, 1);
  EXPECT_EQ(api->SharedFids(), (std::vector<std::string>{"100", "102"}));
  Window().queueModel()->Sync();
  EXPECT_EQ(Cell(1, kLink), "https://pan.example/s/old101");
  EXPECT_TRUE(Window()
                  .queueModel()
                  ->index(1, kResultColumn)
                  .data()
                  .toString()
                  .contains("跳过：已有分享链接 https://pan.example/s/old101"))
      << Window().queueModel()->index(1, kResultColumn).data().toString().toStdString();

  // Unchecked, a run reads no records.
  skip->setChecked(false);
  prompts.messages.clear();
  FillQueue(1);
  Find<QPushButton>("按钮20")->click();
  ASSERT_TRUE(WaitFor([&] { return !prompts.messages.empty(); }));
  EXPECT_EQ(pagesRead, 1);
}

TEST_F(MainWindowTest, RateLimitEndsTheRunWithItsMessage) {
  Find<QLineEdit>("编辑框_发布时间")->setText("0");
  Find<QRadioButton>("单选框4")->click();  // random codes
  api->shareLimit = 2;
  FillQueue(5);
  Find<QPushButton>("按钮20")->click();
  ASSERT_TRUE(WaitFor([&] { return !prompts.messages.empty(); }));
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text,
            "分享已经被百度限制，明天再试\n已分享 2 条，失败 1 条（最多：分享次数已达上限（errno "
            "110）），"
            "结果未知 0 条，未尝试 2 条");
  EXPECT_EQ(prompts.messages[0].title, "分享未全部成功");
  EXPECT_EQ(api->Shares().size(), 3u);
  Window().queueModel()->Sync();
  EXPECT_EQ(Cell(1, kStatus), "成功");
  EXPECT_EQ(Cell(2, kStatus), "正常");
  EXPECT_EQ(Cell(0, kCode).size(), 4);
  EXPECT_NE(Cell(0, kCode), "4821");
}

TEST_F(MainWindowTest, TimedSharingButtonsAndStateLabel) {
  FillQueue(3);
  auto* start = Find<QPushButton>("按钮26");
  auto* stop = Find<QPushButton>("按钮27");
  auto* share = Find<QPushButton>("按钮20");
  auto* label = Find<QLabel>("标签17");
  start->click();
  EXPECT_FALSE(start->isEnabled());
  EXPECT_TRUE(stop->isEnabled());
  EXPECT_FALSE(share->isEnabled());
  EXPECT_EQ(label->text(), "运行");
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 255, 0));
  ASSERT_TRUE(WaitFor([&] { return api->Shares().size() == 1; }));  // then the 6 s wait holds
  stop->click();
  EXPECT_TRUE(start->isEnabled());
  EXPECT_FALSE(stop->isEnabled());
  EXPECT_TRUE(share->isEnabled());
  EXPECT_EQ(label->text(), "空闲");
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  Window().JoinBackgroundWork();
  QCoreApplication::processEvents();
  EXPECT_TRUE(prompts.messages.empty());  // a stop says nothing
}

TEST_F(MainWindowTest, TimedRunPausesBetweenCyclesAndFinishesWithItsMessage) {
  Find<QLineEdit>("编辑框_发布时间")->setText("0");
  Find<QLineEdit>("编辑框_容量时间1")->setText("1");  // every minute
  Find<QLineEdit>("编辑框_分享数量")->setText("2");   // two rows
  FillQueue(3);
  auto* label = Find<QLabel>("标签17");
  Find<QPushButton>("按钮26")->click();
  ASSERT_TRUE(WaitFor([&] { return api->Shares().size() == 2 && clock.AwaitIdle(1); }));
  // The run sleeps in the clock until the next cycle, so all it reported before is posted.
  DeliverPending();
  // Paused for the next cycle: still a running timed run.
  EXPECT_EQ(api->Shares().size(), 2u);
  EXPECT_EQ(label->text(), "运行");
  EXPECT_TRUE(Find<QPushButton>("按钮27")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>("按钮20")->isEnabled());
  clock.Advance(std::chrono::minutes(2));
  ASSERT_TRUE(WaitFor([&] { return !prompts.messages.empty(); }));
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].text.startsWith("分享完成\n已分享 3 条"));
  EXPECT_EQ(api->Shares().size(), 3u);
  EXPECT_EQ(label->text(), "空闲");
  EXPECT_TRUE(Find<QPushButton>("按钮26")->isEnabled());
  EXPECT_TRUE(Find<QPushButton>("按钮20")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>("按钮27")->isEnabled());
}

TEST_F(MainWindowTest, OpeningShowsCapacityAndTheTopFolderThenBrowses) {
  Window().Open();
  ASSERT_TRUE(WaitFor([&] { return Find<QLabel>("标签10")->text() != "0/0"; }));
  EXPECT_EQ(Find<QLabel>("标签10")->text(), "29 B/100 B");
  EXPECT_EQ(Find<QProgressBar>("进度条1")->value(), 28);
  auto* path = Find<QLineEdit>("编辑框4");
  auto* folders = Find<QTableView>("超级列表框2");
  auto* files = Find<QTableView>("超级列表框3");
  EXPECT_EQ(path->text(), "/");
  ASSERT_TRUE(WaitFor([&] { return folders->model()->rowCount() == 2; }));
  EXPECT_EQ(folders->model()->index(0, 0).data().toString(), "a");
  EXPECT_EQ(folders->model()->index(0, 4).data().toString(), "文件夹");
  ASSERT_EQ(files->model()->rowCount(), 2);
  EXPECT_EQ(files->model()->index(0, 0).data().toString(), "report.pdf");
  EXPECT_EQ(files->model()->index(0, 3).data().toString(), "1.5 KB");

  // Files import: names lose their extension, numbering from 1, status 正常.
  Window().findChild<QAction*>("导入百度云文件")->trigger();
  ASSERT_EQ(Window().queueModel()->rowCount(), 2);
  EXPECT_EQ(Cell(0, kNumber), "1");
  EXPECT_EQ(Cell(0, kName), "report");
  EXPECT_EQ(Cell(0, kStatus), "正常");
  EXPECT_EQ(Cell(0, kFid), "21");
  EXPECT_EQ(Cell(1, kName), "notes");
  // Folders import replaces the files, when the user says so.
  prompts.choiceAnswers = {0};
  Window().findChild<QAction*>("导入百度云文件夹")->trigger();
  ASSERT_EQ(Window().queueModel()->rowCount(), 2);
  EXPECT_EQ(Cell(1, kNumber), "2");
  EXPECT_EQ(Cell(1, kName), "b");
  EXPECT_EQ(Cell(1, kSize), "待获取");
  EXPECT_EQ(Cell(1, kType), "文件夹");

  // Into folder a: the path is appended as typed, without collapsing slashes.
  emit folders->doubleClicked(folders->model()->index(0, 0));
  EXPECT_EQ(path->text(), "//a");
  ASSERT_TRUE(WaitFor([&] { return files->model()->rowCount() == 1; }));
  EXPECT_EQ(folders->model()->rowCount(), 0);
  EXPECT_EQ(files->model()->index(0, 3).data().toString(), "2.79 GB");
  // Double-clicking in an empty folder list does nothing.
  const size_t listings = api->Listed().size();
  emit folders->doubleClicked(QModelIndex());
  Window().JoinBackgroundWork();  // a listing it started would have asked by now
  EXPECT_EQ(api->Listed().size(), listings);

  Find<QPushButton>("按钮4")->click();
  EXPECT_EQ(path->text(), "/");
  Find<QPushButton>("按钮10")->click();
  EXPECT_EQ(path->text(), "/");
  ASSERT_TRUE(WaitFor([&] { return folders->model()->rowCount() == 2; }));
}

TEST_F(MainWindowTest, ANewListingSupersedesOneStillRunning) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  api->folders["//slow"] = {{"41", false, "/slow/late.txt", "1"}};
  api->SetGate("//slow", [&](const std::string&) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return release; });
  });
  auto* path = Find<QLineEdit>("编辑框4");
  auto* files = Find<QTableView>("超级列表框3");
  path->setText("/");
  api->folders[""].push_back({"40", true, "/slow"});
  Find<QPushButton>("按钮10")->click();
  ASSERT_TRUE(WaitFor([&] { return Find<QTableView>("超级列表框2")->model()->rowCount() == 3; }));
  auto* folders = Find<QTableView>("超级列表框2");
  emit folders->doubleClicked(folders->model()->index(2, 0));  // the slow one
  ASSERT_TRUE(WaitFor([&] { return api->Listed().back() == "//slow"; }));
  Find<QPushButton>("按钮10")->click();  // home again while the slow listing hangs
  ASSERT_TRUE(WaitFor([&] { return files->model()->rowCount() == 2; }));
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  // The slow listing returns and its answer is posted to the window, which drops it.
  Window().JoinBackgroundWork();
  DeliverPending();
  // The late answer never reaches the lists: they still hold the home listing alone.
  EXPECT_EQ(files->model()->rowCount(), 2);
  EXPECT_EQ(files->model()->index(0, 0).data().toString(), "report.pdf");
  EXPECT_EQ(folders->model()->rowCount(), 3);
}

TEST_F(MainWindowTest, ManualShareWritesTheSelectedRowWhateverItsStatus) {
  Find<QLineEdit>("编辑框_发布时间")->setText("0");
  FillQueue(3, "成功");
  SelectQueueRow(2);
  Window().findChild<QAction*>("手动分享此项")->trigger();
  ASSERT_TRUE(WaitFor([&] { return api->Shares().size() == 1; }));
  EXPECT_EQ(api->Shares()[0].fid, "102");
  ASSERT_TRUE(WaitFor([&] { return Cell(2, kLink) == "https://pan.example/s/102"; }));
  ASSERT_TRUE(WaitFor([&] { return Window().findChild<QAction*>("手动分享此项")->isEnabled(); }));
  EXPECT_TRUE(prompts.messages.empty());  // nothing is said for a success
}

TEST_F(MainWindowTest, FolderSizesAreMeasuredAndReported) {
  Window().Open();
  ASSERT_TRUE(WaitFor([&] { return Find<QTableView>("超级列表框2")->model()->rowCount() == 2; }));
  Window().findChild<QAction*>("导入百度云文件夹")->trigger();
  Find<QLineEdit>("编辑框_容量时间")->setText("0");
  clock.SetAutoAdvance(true);  // the pauses between polls pass at once
  Window().findChild<QAction*>("获取文件夹容量")->trigger();
  ASSERT_TRUE(WaitFor([&] { return !prompts.messages.empty(); }));
  EXPECT_EQ(prompts.messages[0].text, "容量获取完毕");
  EXPECT_TRUE(prompts.messages[0].title.isEmpty());
  Window().queueModel()->Sync();
  EXPECT_EQ(Cell(0, kSize), "2 KB");
  EXPECT_EQ(Cell(1, kSize), "2 KB");
}

TEST_F(MainWindowTest, FoldersThatCannotBeMeasuredAreNamedWithTheirReasonAndCounted) {
  Window().Open();
  ASSERT_TRUE(WaitFor([&] { return Find<QTableView>("超级列表框2")->model()->rowCount() == 2; }));
  Window().findChild<QAction*>("导入百度云文件夹")->trigger();
  Find<QLineEdit>("编辑框_容量时间")->setText("0");
  api->dirSizeAnswer = R"({"errno":0,"taskid":"1&bdstoken=x"})";  // no size can come of it
  clock.SetAutoAdvance(true);  // the pauses between polls pass at once
  Window().findChild<QAction*>("获取文件夹容量")->trigger();
  ASSERT_TRUE(WaitFor([&] { return !prompts.messages.empty(); }));
  EXPECT_EQ(prompts.messages[0].text, "容量获取完毕，2 个文件夹无法获取容量（显示“跳过”）");
  Window().queueModel()->Sync();
  EXPECT_EQ(Cell(0, kSize), "跳过");
  EXPECT_EQ(Cell(1, kSize), "跳过");
  // The status bar names the last folder and why.
  const QString status = Window().statusBar()->currentMessage();
  EXPECT_TRUE(status.startsWith("无法获取“" + Cell(1, kName) + "”的容量："))
      << status.toStdString();
  // The next run starts its count afresh.
  prompts.messages.clear();
  api->dirSizeAnswer = R"({"errno":0,"taskid":"7001"})";
  Window().findChild<QAction*>("获取文件夹容量")->trigger();
  ASSERT_TRUE(WaitFor([&] { return !prompts.messages.empty(); }));
  EXPECT_EQ(prompts.messages[0].text, "容量获取完毕");
}

TEST_F(MainWindowTest, ASecondSizeRunIsRefusedWithAMessageWhileOneRuns) {
  Window().Open();
  ASSERT_TRUE(WaitFor([&] { return Find<QTableView>("超级列表框2")->model()->rowCount() == 2; }));
  Window().findChild<QAction*>("导入百度云文件夹")->trigger();
  Find<QLineEdit>("编辑框_容量时间")->setText("0");
  sizeArrives = false;
  Window().findChild<QAction*>("获取文件夹容量")->trigger();
  ASSERT_TRUE(WaitFor([&] {
    Window().queueModel()->Sync();
    return Cell(0, kSize) == "获取中...";
  }));
  for (const char* command : {"获取文件夹容量", "获取失败容量"}) {
    prompts.messages.clear();
    Window().findChild<QAction*>(command)->trigger();
    ASSERT_EQ(prompts.messages.size(), 1u) << command;
    EXPECT_EQ(prompts.messages[0].text, "容量获取正在进行中，请等它结束后再试") << command;
  }
  // The first run goes on untouched: skipping its folders brings it to its end.
  prompts.messages.clear();
  for (int i = 0; i < 2; ++i) {
    Window().findChild<QAction*>("跳过此项容量获取")->trigger();
    ASSERT_TRUE(WaitFor([&, i] {
      Window().queueModel()->Sync();
      return Cell(i, kSize) == "跳过";
    }));
  }
  ASSERT_TRUE(WaitFor([&] { return !prompts.messages.empty(); }));
  EXPECT_EQ(prompts.messages[0].text, "容量获取完毕");
}

TEST_F(MainWindowTest, ExchangeMenuOpensTheExportWindowAndAsksBeforeImporting) {
  FillQueue(2);
  QString dialogTitle;
  bool modal = false;
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) return;
    dialogTitle = dialog->windowTitle();
    modal = dialog->isModal();
    dialog->close();
  });
  Window().findChild<QAction*>("导出数据")->trigger();
  EXPECT_EQ(dialogTitle, "数据导出");
  EXPECT_TRUE(modal);

  prompts.choiceAnswers = {2};  // the user keeps the queue
  Window().findChild<QAction*>("导入数据")->trigger();
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].kind, "choose");
  EXPECT_EQ(Window().queueModel()->rowCount(), 2);
  // An empty queue asks as it always has before a package replaces it.
  Find<QPushButton>("按钮21")->click();
  prompts.confirmAnswers = {false};
  Window().findChild<QAction*>("导入数据")->trigger();
  EXPECT_EQ(prompts.questions, std::vector<QString>{"确定导入?将会清空现在的列表框内容"});
}

// A queue of three rows (fids 21, 11 and 500; the first shared) meets each import: the
// question and its answers, then cancel, replace and append. The listing holds folders 11 and
// 12 and files 21 and 22; the package rows 21 and 77.
TEST_F(MainWindowTest, EveryImportAsksToReplaceOrAppendWhenTheQueueHasRows) {
  corvina::testing::TempFolder dir("corvina-window-import");
  const std::string package = (dir.path() / "package").string();
  {
    QueueRow a{}, b{};
    a[kName] = "早先";
    a[kFid] = "21";
    b[kName] = "新的";
    b[kFid] = "77";
    b[kStatus] = "正常";
    std::ofstream(package, std::ios::binary)
        << exchange::BuildDataPackage({a, b}, exchange::PackageSelection::kAll).bytes;
  }
  Window().Open();
  ASSERT_TRUE(WaitFor([&] { return Find<QTableView>("超级列表框3")->model()->rowCount() == 2; }));
  const std::vector<QueueRow> start = [] {
    std::vector<QueueRow> rows(3);
    const char* fids[] = {"21", "11", "500"};
    for (int i = 0; i < 3; ++i) {
      rows[i][kNumber] = std::to_string(i + 1);
      rows[i][kFid] = fids[i];
    }
    rows[0][kStatus] = "成功";
    return rows;
  }();
  struct Case {
    const char* action;
    std::vector<std::string> imported;  // the fids an import into an empty queue gives
    std::string added;                  // the one fid appending adds
    bool asksForAFile;
  } cases[] = {
      {"导入百度云文件", {"21", "22"}, "22", false},
      {"导入百度云文件夹", {"11", "12"}, "12", false},
      {"导入数据", {"21", "77"}, "77", true},
  };
  auto fids = [&] {
    std::vector<std::string> out;
    for (const QueueRow& row : Window().workspace().Queue().Snapshot()) out.push_back(row[kFid]);
    return out;
  };
  auto run = [&](const char* action, int answer, bool asksForAFile) {
    Window().workspace().ReplaceRows(start);
    Window().queueModel()->Sync();
    prompts.shown.clear();
    prompts.messages.clear();
    prompts.choiceAnswers = {answer};
    if (asksForAFile) prompts.fileAnswers = {QString::fromStdString(package)};
    Window().findChild<QAction*>(action)->trigger();
    if (asksForAFile && answer != 2) {
      ASSERT_TRUE(WaitFor([&] { return !prompts.messages.empty(); }));
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    run(c.action, 2, c.asksForAFile);
    ASSERT_EQ(prompts.shown.size(), 1u);  // no file asked for either
    EXPECT_EQ(prompts.shown[0].kind, "choose");
    EXPECT_EQ(prompts.shown[0].answers,
              QStringList({"替换当前列表（3 行，其中 1 行已分享）", "追加到末尾", "取消"}));
    EXPECT_EQ(Window().workspace().Queue().Snapshot(), start);

    run(c.action, 0, c.asksForAFile);
    EXPECT_EQ(fids(), c.imported);
    EXPECT_EQ(Cell(0, kNumber), "1");
    EXPECT_EQ(Window().queueModel()->rowCount(), 2);

    run(c.action, 1, c.asksForAFile);
    EXPECT_EQ(fids(), (std::vector<std::string>{"21", "11", "500", c.added}));
    EXPECT_EQ(Cell(3, kNumber), "4");
    EXPECT_EQ(Cell(0, kStatus), "成功");
    ASSERT_FALSE(prompts.messages.empty());
    EXPECT_EQ(prompts.messages.back().text, "有 1 项已在列表中（fid 相同），没有重复添加");
  }
}

TEST_F(MainWindowTest, ClearingAsksOnlyWhenRowsAreShared) {
  FillQueue(2);
  Find<QPushButton>("按钮21")->click();
  EXPECT_TRUE(prompts.questions.empty());
  EXPECT_EQ(Window().queueModel()->rowCount(), 0);

  FillQueue(3);
  Window().workspace().Queue().SetCell(1, kStatus, "成功");
  prompts.confirmAnswers = {false, true};
  Find<QPushButton>("按钮21")->click();
  EXPECT_EQ(prompts.questions, std::vector<QString>{"列表的 3 行中有 1 行已分享，确定清空？"});
  EXPECT_EQ(Window().queueModel()->rowCount(), 3);
  Find<QPushButton>("按钮21")->click();
  EXPECT_EQ(prompts.questions.size(), 2u);
  EXPECT_EQ(Window().queueModel()->rowCount(), 0);
}

TEST_F(MainWindowTest, MinimisingWithoutATrayKeepsTheWindowReachable) {
  if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this desktop has a tray";
  Window().Open();
  Window().show();
  Window().showMinimized();
  ASSERT_TRUE(Window().isMinimized());
  // Hiding into a tray would be a call posted by the state change.
  DeliverPending();
  EXPECT_TRUE(Window().isVisible());
}

}  // namespace
}  // namespace corvina::app

namespace corvina::app {
namespace {

TEST_F(MainWindowTest, ChecksBeforeARunStartNothingAndChangeNoBox) {
  FillQueue(2);
  struct Case {
    const char* box;
    const char* text;
    const char* button;
    const char* message;
  };
  const Case cases[] = {
      {"编辑框14", "482", "按钮20", "自定义密码必须是4位小写字母或数字，请改正后再分享"},
      {"编辑框14", "48 1", "按钮20", "自定义密码必须是4位小写字母或数字，请改正后再分享"},
      {"编辑框14", "48210", "按钮26", "自定义密码必须是4位小写字母或数字，请改正后再分享"},
      {"编辑框14", "Ab12", "按钮20", "自定义密码必须是4位小写字母或数字，请改正后再分享"},
      {"编辑框14", "ab1Z", "按钮26", "自定义密码必须是4位小写字母或数字，请改正后再分享"},
      {"编辑框_分享数量", "0", "按钮26", "定时“分享 M 条”必须是不小于1的整数，请改正后再开始"},
      {"编辑框_分享数量", "6o", "按钮26", "定时“分享 M 条”必须是不小于1的整数，请改正后再开始"},
      {"编辑框_容量时间1", "", "按钮26", "定时“每 N 分”必须是不小于1的整数，请改正后再开始"},
  };
  for (const Case& c : cases) {
    auto* box = Find<QLineEdit>(c.box);
    const QString old = box->text();
    box->setText(QString::fromUtf8(c.text));
    prompts.messages.clear();
    Find<QPushButton>(c.button)->click();
    ASSERT_EQ(prompts.messages.size(), 1u) << c.text;
    EXPECT_EQ(prompts.messages[0].text, QString::fromUtf8(c.message)) << c.text;
    EXPECT_EQ(box->text(), QString::fromUtf8(c.text));
    EXPECT_EQ(Find<QPushButton>("按钮20")->text(), "创建链接");
    EXPECT_EQ(Find<QLabel>("标签17")->text(), "空闲");
    box->setText(old);
  }
  // A code of four lower-case letters and digits is taken.
  Find<QLineEdit>("编辑框14")->setText("ab12");
  prompts.messages.clear();
  Find<QPushButton>("按钮20")->click();
  EXPECT_EQ(Find<QPushButton>("按钮20")->text(), "暂停");
  EXPECT_TRUE(prompts.messages.empty());
  ASSERT_TRUE(WaitFor([&] { return api->Shares().size() == 1; }));
  EXPECT_TRUE(api->Shares().empty() || api->Shares()[0].pwd == "ab12");
}

TEST_F(MainWindowTest, APauseClickAfterTheRunEndedStartsNothing) {
  Find<QLineEdit>("编辑框_发布时间")->setText("0");
  FillQueue(1);
  auto* share = Find<QPushButton>("按钮20");
  share->click();
  EXPECT_EQ(share->text(), "暂停");
  EXPECT_EQ(share->accessibleName(), "暂停");
  // The run ends on its thread; its report has not reached the window yet.
  Window().JoinBackgroundWork();
  EXPECT_EQ(share->text(), "暂停");
  share->click();  // acts on "暂停": nothing to pause, and no new run
  Window().JoinBackgroundWork();
  QCoreApplication::processEvents();
  EXPECT_EQ(api->Shares().size(), 1u);
  EXPECT_EQ(share->text(), "创建链接");
  EXPECT_EQ(share->accessibleName(), "创建链接");
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].text.startsWith("分享完成"));
}

TEST_F(MainWindowTest, ClosingDuringARunAsksFirstAndStatusShowsProgress) {
  FillQueue(3);  // a six-second wait on a clock that does not move keeps the run going
  Find<QPushButton>("按钮20")->click();
  ASSERT_TRUE(WaitFor([&] { return api->Shares().size() == 1 && clock.AwaitIdle(1); }));
  clock.Advance(std::chrono::seconds(2));
  ASSERT_TRUE(clock.AwaitIdle(1));
  Window().RefreshProgress();
  const QString progress = Find<QLabel>("进度文字")->text();
  EXPECT_TRUE(progress.contains("第 1/3 行")) << progress.toStdString();
  EXPECT_TRUE(progress.contains("已分享 1 条，失败 0 条")) << progress.toStdString();
  EXPECT_TRUE(progress.contains("等待 4 秒")) << progress.toStdString();
  EXPECT_TRUE(progress.contains("已用时 00:00:02")) << progress.toStdString();
  EXPECT_EQ(Find<QProgressBar>("进度条_运行")->value(), 33);
  EXPECT_EQ(Window().windowTitle(), "Corvina - 33%");
  EXPECT_EQ(Find<QLabel>("标签17")->accessibleDescription(), "空闲");
  EXPECT_EQ(Find<QLabel>("标签10")->accessibleDescription(), "0/0");

  prompts.confirmAnswers = {false};
  EXPECT_FALSE(Window().close());
  EXPECT_EQ(prompts.questions, std::vector<QString>{"正在分享，确定退出？"});
  EXPECT_EQ(Find<QPushButton>("按钮20")->text(), "暂停");  // still going
  prompts.confirmAnswers = {true};
  EXPECT_TRUE(Window().close());
}

}  // namespace
}  // namespace corvina::app

namespace corvina::app {
namespace {

// Tab walks every control of the window once, in reading order, and leaves each list at
// once (the lists hold rows, so a list that kept Tab for its cells would be caught).
TEST_F(MainWindowTest, TabReachesEveryControlOnceAndLeavesEachList) {
  FillQueue(3);
  Window().show();
  Window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
  Window().Open();
  ASSERT_TRUE(WaitFor([&] { return Find<QTableView>("超级列表框2")->model()->rowCount() == 2; }));
  // Reading order: the options, the path row beside them, the lists, the bottom row.
  const char* const order[] = {
      "按钮20",      "按钮23",           "按钮21",           "组合框1",
      "单选框4",     "单选框6",          "编辑框14",         "编辑框_发布时间",
      "选择框3",     "编辑框_发布时间1", "编辑框_发布时间2", "选择框1",
      "选择框2",     "编辑框4",          "按钮10",           "按钮4",
      "超级列表框1", "超级列表框2",      "超级列表框3",      "编辑框_容量时间",
      "按钮26",      "按钮27",           "编辑框_容量时间1", "编辑框_分享数量",
      "按钮25"};
  // A pair of radio buttons is one stop for Tab, as on every desktop: Tab reaches the first
  // of the pair and the arrow keys the second.
  auto pairedWithPrevious = [&](QWidget* w, QWidget* previous) {
    auto* radio = qobject_cast<QRadioButton*>(w);
    auto* before = qobject_cast<QRadioButton*>(previous);
    if (!radio || !before) return false;
    return radio->group()
               ? radio->group() == before->group()
               : radio->autoExclusive() && radio->parentWidget() == before->parentWidget();
  };
  QStringList expected;
  QStringList byArrows;
  QWidget* previous = nullptr;
  for (const char* name : order) {
    QWidget* w = Find<QWidget>(name);
    if (w && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
      (pairedWithPrevious(w, previous) ? byArrows : expected) << QString::fromUtf8(name);
    }
    previous = w;
  }
  EXPECT_EQ(byArrows, (QStringList{"单选框6", "选择框2"}));
  // Every control that takes focus by Tab is in the order above.
  for (QWidget* w : Window().findChildren<QWidget*>()) {
    if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)) continue;
    if (w->objectName().startsWith("qt_")) continue;  // the parts of a list or a scroll area
    if (w->window() != &Window()) continue;
    EXPECT_TRUE(expected.contains(w->objectName()) || byArrows.contains(w->objectName()))
        << w->objectName().toStdString() << " " << w->metaObject()->className();
  }
  auto walk = [&](Qt::Key key) {
    QStringList seen;
    Find<QWidget>(key == Qt::Key_Tab ? order[0] : "按钮25")->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 2 * expected.size(); ++i) {
      QWidget* focus = QApplication::focusWidget();
      if (!focus) break;
      if (!seen.isEmpty() && focus->objectName() == seen.first()) break;
      seen << focus->objectName();
      if (key == Qt::Key_Backtab)
        QTest::keyClick(focus, Qt::Key_Tab, Qt::ShiftModifier);
      else
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    return seen;
  };
  EXPECT_EQ(walk(Qt::Key_Tab), expected);
  QStringList backwards = expected;
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(walk(Qt::Key_Backtab), backwards);
  // The arrow keys reach the second of each pair.
  for (auto [first, second] : {std::pair{"单选框4", "单选框6"}, {"选择框1", "选择框2"}}) {
    Find<QWidget>(first)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Find<QWidget>(first), Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), Find<QWidget>(second)) << first;
  }
  // Inside a list the arrows still move between its rows.
  auto* folders = Find<QTableView>("超级列表框2");
  folders->setFocus(Qt::TabFocusReason);
  folders->setCurrentIndex(folders->model()->index(0, 0));
  QTest::keyClick(folders, Qt::Key_Down);
  EXPECT_EQ(folders->currentIndex().row(), 1);
  EXPECT_EQ(folders->currentIndex().column(), 0);  // never a hidden column
}

// After a listing that stopped early, each import asks before queuing the part it read.
TEST_F(MainWindowTest, APartialListingIsImportedOnlyWhenTheUserAgrees) {
  // A service that sends the same full page whatever page is asked for: 1,000 entries read,
  // then the listing stops.
  std::string body = R"({"errno":0,"list":[)";
  for (int i = 0; i < netdisk::kListPageEntries; ++i) {
    if (i > 0) body += ",";
    const bool folder = i < 10;
    const std::string name = (folder ? "d" : "f") + std::to_string(i);
    body += R"({"fs_id":)" + std::to_string(5000 + i) + R"(,"isdir":)" + (folder ? "1" : "0") +
            R"(,"server_filename":")" + name + R"(","size":1,"path":"/)" + name + R"("})";
  }
  api->listBody = body + "]}";
  api->listBodyOnEveryPage = true;
  Window().Open();
  ASSERT_TRUE(WaitFor([&] { return !prompts.messages.empty(); }));
  EXPECT_TRUE(prompts.messages[0].text.startsWith("文件列表不完整"))
      << prompts.messages[0].text.toStdString();
  const QString question = "文件列表不完整（已读 1000 个），只导入已读的部分？";

  prompts.confirmAnswers = {false, false};
  Window().findChild<QAction*>("导入百度云文件")->trigger();
  Window().findChild<QAction*>("导入百度云文件夹")->trigger();
  EXPECT_EQ(prompts.questions, (std::vector<QString>{question, question}));
  EXPECT_EQ(Window().queueModel()->rowCount(), 0);

  prompts.confirmAnswers = {true};
  Window().findChild<QAction*>("导入百度云文件")->trigger();
  EXPECT_EQ(Window().queueModel()->rowCount(), 990);

  // A whole listing is imported without a question.
  api->listBody.clear();
  api->listBodyOnEveryPage = false;
  prompts.questions.clear();
  Find<QPushButton>("按钮10")->click();
  ASSERT_TRUE(WaitFor([&] { return Find<QTableView>("超级列表框2")->model()->rowCount() == 2; }));
  prompts.choiceAnswers = {0};  // replace the 990 rows
  Window().findChild<QAction*>("导入百度云文件夹")->trigger();
  EXPECT_TRUE(prompts.questions.empty());
  EXPECT_EQ(Window().queueModel()->rowCount(), 2);
}

// 结果 is shown beside 状态 and wide enough for a result; the model keeps its columns.
// Rows take a tint and an icon from their result, mixed from the palette.
TEST_F(MainWindowTest, ResultsShowBesideTheStatusAndTintTheirRows) {
  Find<QLineEdit>("编辑框_发布时间")->setText("0");
  FillQueue(3);
  api->shareAnswer = [](const std::string& fid, int) {
    return fid == "101" ? std::string(R"({"errno":-9})")
                        : corvina::testing::ShareOk(corvina::testing::LinkOf(fid));
  };
  auto* view = Find<QTableView>("超级列表框1");
  QHeaderView* header = view->horizontalHeader();
  EXPECT_EQ(header->visualIndex(kResultColumn), kStatus + 1);
  EXPECT_EQ(header->logicalIndex(kStatus + 1), kResultColumn);
  EXPECT_EQ(
      Window().queueModel()->headerData(kResultColumn, Qt::Horizontal, Qt::DisplayRole).toString(),
      "结果");
  EXPECT_EQ(
      Window().queueModel()->headerData(kStatus + 1, Qt::Horizontal, Qt::DisplayRole).toString(),
      "分享链接");

  auto background = [&](int row) {
    return Window().queueModel()->index(row, kName).data(Qt::BackgroundRole);
  };
  EXPECT_FALSE(background(0).isValid());  // not tried: the palette's own colours
  Find<QPushButton>("按钮20")->click();
  ASSERT_TRUE(WaitFor([&] { return prompts.messages.size() == 1; }));
  Window().queueModel()->Sync();
  const QColor shared = background(0).value<QColor>(), failed = background(1).value<QColor>();
  ASSERT_TRUE(shared.isValid());
  ASSERT_TRUE(failed.isValid());
  EXPECT_NE(shared, failed);
  EXPECT_GT(shared.green(), shared.red());
  EXPECT_GT(failed.red(), failed.green());
  EXPECT_EQ(background(2).value<QColor>(), shared);
  for (int row : {0, 1}) {
    EXPECT_TRUE(
        Window().queueModel()->index(row, kResultColumn).data(Qt::DecorationRole).isValid());
    EXPECT_FALSE(Window().queueModel()->index(row, kName).data(Qt::DecorationRole).isValid());
    // The text fits the column.
    const QString text = Window().queueModel()->index(row, kResultColumn).data().toString();
    EXPECT_GE(view->columnWidth(kResultColumn), view->fontMetrics().horizontalAdvance(text) + 24)
        << text.toStdString();
  }
  // A dark palette gives dark tints, so the palette's light text stays readable.
  const QPalette light = QApplication::palette();
  QPalette dark = light;
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  QApplication::setPalette(dark);
  const QColor darkShared = background(0).value<QColor>();
  QApplication::setPalette(light);
  EXPECT_LT(darkShared.lightness(), 90);
  EXPECT_GT(shared.lightness(), 150);
}

// A stopped size run says so in the status bar instead of keeping its last count; the
// status text and its accessible description are always the same.
TEST_F(MainWindowTest, AStoppedSizeRunSaysItStopped) {
  sizeArrives = false;  // every folder's size stays on its way
  for (int i = 0; i < 3; ++i) {
    QueueRow row{};
    row[kNumber] = std::to_string(i + 1);
    row[kName] = "dir" + std::to_string(i);
    row[kFid] = std::to_string(300 + i);
    row[kPath] = "/dir" + std::to_string(i);
    row[kSize] = "待获取";
    row[kType] = "文件夹";
    Window().workspace().Queue().Append(row);
  }
  Window().queueModel()->Sync();
  auto* status = Find<QLabel>("进度文字");
  Window().findChild<QAction*>("获取文件夹容量")->trigger();
  ASSERT_TRUE(api->AwaitDirSizeCalls(1));
  Window().RefreshProgress();
  EXPECT_TRUE(status->text().startsWith("获取容量：")) << status->text().toStdString();
  EXPECT_EQ(status->accessibleDescription(), status->text());
  Window().findChild<QAction*>("停止获取容量")->trigger();
  ASSERT_TRUE(WaitFor([&] {
    Window().RefreshProgress();
    return status->text() == "已停止获取容量";
  }));
  EXPECT_EQ(status->accessibleDescription(), "已停止获取容量");
  EXPECT_EQ(Find<QComboBox>("组合框1")->accessibleName(), "有效期");
}

// The import's progress dialog is gone before the import's end is said, and nothing brings
// it back while the message stays open (it used to come up 4 s later, over the message, and
// could not be closed).
TEST_F(MainWindowTest, TheImportProgressNeverOutlivesTheImport) {
  corvina::testing::TempFolder folder("corvina-import-dialog");
  const std::string package = (folder.path() / "package").string();
  {
    QueueRow row{};
    row[kName] = "a.txt";
    row[kFid] = "77";
    row[kStatus] = "正常";
    std::ofstream(package, std::ios::binary)
        << exchange::BuildDataPackage({row}, exchange::PackageSelection::kAll).bytes;
  }
  struct Watch {
    int dialogsAlive = 0, dialogsShown = 0;
  };
  // The message of the import's end stays open for a while, in an event loop of its own as a
  // real message box's: the dialog's show delay passes meanwhile.
  class SlowPrompts final : public corvina::testing::ScriptedPrompts {
   public:
    std::vector<Watch> seen;
    void Inform(QWidget* parent, const QString& title, const QString& text, Icon icon) override {
      ScriptedPrompts::Inform(parent, title, text, icon);
      QEventLoop open;
      QTimer::singleShot(1500, &open, &QEventLoop::quit);
      open.exec();
      Watch watch;
      for (QWidget* w : QApplication::allWidgets()) {
        if (!qobject_cast<QProgressDialog*>(w)) continue;
        ++watch.dialogsAlive;
        if (w->isVisible()) ++watch.dialogsShown;
      }
      seen.push_back(watch);
    }
  };
  SlowPrompts slow;
  slow.fileAnswers = {QString::fromStdString(package),
                      QString::fromStdString((folder.path() / "none").string())};
  slow.choiceAnswers = {0};  // the second import, over the first one's row, replaces it
  MainWindow window(api, slow, &clock);
  window.show();
  for (const char* outcome : {"导入成功", "导入失败！数据包错误"}) {
    SCOPED_TRACE(outcome);
    slow.seen.clear();
    window.findChild<QAction*>("导入数据")->trigger();
    ASSERT_TRUE(WaitFor([&] { return !slow.seen.empty(); }, 20000));
    EXPECT_EQ(slow.messages.back().text, outcome);
    EXPECT_EQ(slow.seen[0].dialogsAlive, 0);
    EXPECT_EQ(slow.seen[0].dialogsShown, 0);
    DeliverPending();
    EXPECT_EQ(window.findChildren<QProgressDialog*>().size(), 0);
    EXPECT_TRUE(window.findChild<QAction*>("导入数据")->isEnabled());
  }
  EXPECT_EQ(window.workspace().Queue().RowCount(), 1);
  window.close();
}

}  // namespace
}  // namespace corvina::app
