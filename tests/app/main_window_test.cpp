// The main window driven through its controls, against a netdisk held in memory.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>

#include "fake_clock.h"
#include "app/main_window.h"
#include "app/queue_model.h"
#include "uikit/window_placement.h"
#include "fakes.h"

namespace corvina::app {
namespace {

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
    api->folders[""] = {{"11", true, "/a"}, {"12", true, "/b"},
                        {"21", false, "/report.pdf", "1536"}, {"22", false, "/notes", "10"}};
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
      {"文件操作", {"导入百度云文件", "导入百度云文件夹", "", "分享记录"}},  // "": a separator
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
                                "停止获取容量"}));
  EXPECT_EQ(Window().queueMenu()->title(), "菜单");

  auto* queue = Find<QTableView>("超级列表框1");
  const QStringList headers = {"编号", "文件名", "状态", "分享链接", "密码", "fid",
                               "原链接", "分享时间", "分享账号", "链接有效期", "文件大小", "文件类型"};
  for (int c = 0; c < headers.size(); ++c) {
    EXPECT_EQ(queue->model()->headerData(c, Qt::Horizontal).toString(), headers[c]);
    EXPECT_EQ(queue->isColumnHidden(c), c == kFid || c == kPath) << c;
  }
  for (auto [name, word, blanks] : {std::tuple{"超级列表框2", "文件夹", 21}, {"超级列表框3", "文件", 22}}) {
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
  combo->setCurrentIndex(2);  // 1天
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
  EXPECT_TRUE(prompts.messages[0].text.startsWith("停止成功\n已分享 ")) << prompts.messages[0].text.toStdString();
  EXPECT_TRUE(prompts.messages[0].text.endsWith(" 条，未尝试 2 条")) << prompts.messages[0].text.toStdString();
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
  EXPECT_EQ(prompts.messages[0].text, "分享完成\n已分享 2 条，失败 0 条，结果未知 0 条，未尝试 0 条");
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

TEST_F(MainWindowTest, RateLimitEndsTheRunWithItsMessage) {
  Find<QLineEdit>("编辑框_发布时间")->setText("0");
  Find<QRadioButton>("单选框4")->click();  // random codes
  api->shareLimit = 2;
  FillQueue(5);
  Find<QPushButton>("按钮20")->click();
  ASSERT_TRUE(WaitFor([&] { return !prompts.messages.empty(); }));
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text,
            "分享已经被百度限制，明天再试\n已分享 2 条，失败 1 条（最多：分享次数已达上限（errno 110）），"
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
  QTest::qWait(50);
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
  // Folders import replaces the files.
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
  QTest::qWait(50);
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
  QTest::qWait(300);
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

  prompts.confirmAnswers = {false};  // the user keeps the queue
  Window().findChild<QAction*>("导入数据")->trigger();
  EXPECT_EQ(prompts.questions, std::vector<QString>{"确定导入?将会清空现在的列表框内容"});
  EXPECT_EQ(Window().queueModel()->rowCount(), 2);
}

TEST_F(MainWindowTest, MinimisingWithoutATrayKeepsTheWindowReachable) {
  if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this desktop has a tray";
  Window().Open();
  Window().show();
  Window().showMinimized();
  QTest::qWait(50);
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
      {"编辑框14", "482", "按钮20", "自定义密码必须是4位字母或数字，请改正后再分享"},
      {"编辑框14", "48 1", "按钮20", "自定义密码必须是4位字母或数字，请改正后再分享"},
      {"编辑框14", "48210", "按钮26", "自定义密码必须是4位字母或数字，请改正后再分享"},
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
  // A code of four letters and digits is taken.
  Find<QLineEdit>("编辑框14")->setText("Ab12");
  prompts.messages.clear();
  Find<QPushButton>("按钮20")->click();
  EXPECT_EQ(Find<QPushButton>("按钮20")->text(), "暂停");
  EXPECT_TRUE(prompts.messages.empty());
  ASSERT_TRUE(WaitFor([&] { return api->Shares().size() == 1; }));
  EXPECT_TRUE(api->Shares().empty() || api->Shares()[0].pwd == "Ab12");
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
