// The windows' layouts: they fit a small screen without losing a control, keep the design
// order at the design size, give extra room to the lists, and open where the user left them.
// What depends on the captions' lengths is checked in both languages.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "app/command_line.h"
#include "app/main_window.h"
#include "exchange_ui/export_window.h"
#include "fake_clock.h"
#include "fakes.h"
#include "uikit/language.h"
#include "uikit/window_placement.h"

namespace corvina::uikit {

// Names the language a layout test ran in.
void PrintTo(Language language, std::ostream* out) {
  *out << (language == Language::kEnglish ? "English" : "Chinese");
}

}  // namespace corvina::uikit

namespace corvina::app {

namespace {

using testing::FakeNetdisk;
using testing::RecordingPrompts;
using uikit::Language;
using uikit::UseLanguage;

// The design's rows, each in its reading order.
const char* const kTopRow[] = {
    "按钮20",  "按钮23",  "按钮21",           "透明标签13", "组合框1",
    "单选框4", "单选框6", "编辑框14",         "标签3",      "编辑框_发布时间",
    "标签4",   "选择框3", "编辑框_发布时间1", "标签7",      "编辑框_发布时间2",
    "标签8",   "选择框1", "选择框2"};
const char* const kPathRow[] = {"透明标签1", "编辑框4", "按钮10", "按钮4"};
const char* const kBottomRow[] = {
    "标签6",  "编辑框_容量时间",  "标签5",  "标签11",  "按钮26",          "按钮27",
    "标签12", "编辑框_容量时间1", "标签13", "标签14",  "编辑框_分享数量", "标签15",
    "标签16", "标签17",           "标签9",  "进度条1", "标签10",          "按钮25"};
const char* const kLists[] = {"超级列表框1", "超级列表框2", "超级列表框3"};

class WindowLayoutTest : public ::testing::Test {
 protected:
  WindowLayoutTest() : api(std::make_shared<FakeNetdisk>()) { uikit::PlacementSettings().clear(); }
  ~WindowLayoutTest() override {
    uikit::PlacementSettings().clear();
    UseLanguage(*QCoreApplication::instance(), Language::kChinese);
  }

  std::unique_ptr<MainWindow> NewWindow() {
    return std::make_unique<MainWindow>(api, prompts, &clock);
  }
  std::unique_ptr<exchange::ui::ExportWindow> NewExportWindow() {
    return std::make_unique<exchange::ui::ExportWindow>(
        nullptr, prompts,
        exchange::ui::ExportSources{[] { return std::vector<QueueRow>{}; },
                                    [] { return std::string("t"); }});
  }
  static QWidget* Control(QWidget& window, const char* name) {
    return window.findChild<QWidget*>(QString::fromUtf8(name));
  }
  // A control's rectangle in the window's coordinates.
  static QRect InWindow(QWidget& window, QWidget* w) {
    return QRect(w->mapTo(&window, QPoint(0, 0)), w->size());
  }
  static void Settle(QWidget& window) {
    window.show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  static std::vector<const char*> AllControls() {
    std::vector<const char*> names;
    names.insert(names.end(), std::begin(kTopRow), std::end(kTopRow));
    names.insert(names.end(), std::begin(kPathRow), std::end(kPathRow));
    names.insert(names.end(), std::begin(kBottomRow), std::end(kBottomRow));
    names.insert(names.end(), std::begin(kLists), std::end(kLists));
    return names;
  }

  // Every control is shown whole inside the window, with its whole caption, clear of the
  // menu bar, the status bar and every other control.
  static void ExpectAllReachable(MainWindow& window) {
    const QRect inside = window.rect();
    std::vector<std::pair<const char*, QRect>> placed;
    for (const char* name : AllControls()) {
      SCOPED_TRACE(name);
      QWidget* w = Control(window, name);
      ASSERT_NE(w, nullptr);
      EXPECT_TRUE(w->isVisible());
      const QRect r = InWindow(window, w);
      EXPECT_FALSE(r.isEmpty());
      EXPECT_TRUE(inside.contains(r))
          << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << " in "
          << inside.width() << "x" << inside.height();
      // The whole caption or choice shows.
      if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        EXPECT_GE(r.width(), button->fontMetrics().horizontalAdvance(button->text()));
      }
      if (qobject_cast<QLabel*>(w) || qobject_cast<QComboBox*>(w)) {
        EXPECT_GE(r.width(), w->sizeHint().width());
      }
      EXPECT_FALSE(r.intersects(InWindow(window, window.menuBar())));
      EXPECT_FALSE(r.intersects(InWindow(window, window.statusBar())));
      for (const auto& [other, otherRect] : placed)
        EXPECT_FALSE(r.intersects(otherRect)) << "overlaps " << other;
      placed.push_back({name, r});
    }
    EXPECT_TRUE(inside.contains(InWindow(window, window.statusBar())));
  }

  std::shared_ptr<FakeNetdisk> api;
  RecordingPrompts prompts;
  queue::FakeClock clock{std::chrono::system_clock::now(), false};
};

// English captions are longer than the Chinese ones.
class WindowLayoutInEachLanguage : public WindowLayoutTest,
                                   public ::testing::WithParamInterface<Language> {
 protected:
  WindowLayoutInEachLanguage() { UseLanguage(*QCoreApplication::instance(), GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Languages, WindowLayoutInEachLanguage,
                         ::testing::Values(Language::kChinese, Language::kEnglish),
                         [](const ::testing::TestParamInfo<Language>& info) {
                           return info.param == Language::kEnglish ? "English" : "Chinese";
                         });

TEST_P(WindowLayoutInEachLanguage, MainWindowFitsA1366By768Screen) {
  auto window = NewWindow();
  // A 1366×768 desktop less a 40-pixel panel.
  const QRect available(0, 0, 1366, 728);
  const QSize minimum = window->minimumSizeHint();
  EXPECT_LE(minimum.width() + uikit::kFrameAllowance.width(), available.width());
  EXPECT_LE(minimum.height() + uikit::kFrameAllowance.height(), available.height());

  const QRect placed = uikit::FitDesignRect(available, QPoint(50, 50), QSize(1503, 637), minimum);
  EXPECT_TRUE(available.contains(
      placed.adjusted(0, 0, uikit::kFrameAllowance.width(), uikit::kFrameAllowance.height())));
  window->setGeometry(placed);
  Settle(*window);
  EXPECT_EQ(window->size(), placed.size());
  ExpectAllReachable(*window);
  // Narrow as it is, the queue still shows a useful part of its rows and columns.
  EXPECT_GE(Control(*window, "超级列表框1")->width(), 800);
  EXPECT_GE(Control(*window, "超级列表框1")->height(), 300);

  // Even at its smallest the window keeps every control whole and apart.
  window->resize(minimum);
  Settle(*window);
  ExpectAllReachable(*window);
}

TEST_P(WindowLayoutInEachLanguage, DesignSizeKeepsTheDesignOrderAndRows) {
  auto window = NewWindow();
  Settle(*window);
  // The offscreen desktop is large enough: the design place and size.
  EXPECT_EQ(window->size(), QSize(1503, 637));
  EXPECT_EQ(window->pos(), QPoint(50, 50));
  ExpectAllReachable(*window);

  auto rect = [&](const char* name) { return InWindow(*window, Control(*window, name)); };
  // Each row reads left to right in the design order, on one line.
  for (const auto& row : {std::vector<const char*>(std::begin(kTopRow), std::end(kTopRow)),
                          std::vector<const char*>(std::begin(kPathRow), std::end(kPathRow)),
                          std::vector<const char*>(std::begin(kBottomRow), std::end(kBottomRow))}) {
    for (size_t i = 1; i < row.size(); ++i) {
      SCOPED_TRACE(row[i]);
      EXPECT_GE(rect(row[i]).left(), rect(row[i - 1]).right());
      EXPECT_EQ(rect(row[i]).center().y(), rect(row[0]).center().y());
    }
  }
  const QRect queue = rect("超级列表框1"), folders = rect("超级列表框2"),
              files = rect("超级列表框3");
  // Options and path above the lists, the queue left of the browse lists, folders above files,
  // the bottom row under all of them; the path row sits over the browse lists.
  EXPECT_LE(rect("按钮20").bottom(), queue.top());
  EXPECT_LE(rect("按钮4").bottom(), folders.top());
  EXPECT_EQ(rect("按钮20").center().y(), rect("按钮10").center().y());
  EXPECT_LE(queue.right(), folders.left());
  EXPECT_GE(rect("透明标签1").left(), folders.left());
  EXPECT_LE(folders.bottom(), files.top());
  EXPECT_EQ(folders.width(), 312);
  EXPECT_EQ(queue.top(), folders.top());
  EXPECT_EQ(queue.bottom(), files.bottom());
  EXPECT_GE(rect("标签6").top(), queue.bottom());
  EXPECT_GT(queue.width(), 1100);
  EXPECT_GT(queue.height(), 440);
}

TEST_P(WindowLayoutInEachLanguage, ExtraRoomGoesToTheQueueAndTheWindowCanBeMaximised) {
  auto window = NewWindow();
  Settle(*window);
  auto* queue = window->findChild<QTableView*>("超级列表框1");
  const QSize before = queue->size();
  const int controlWidth = Control(*window, "按钮20")->width();
  window->resize(1900, 1000);
  Settle(*window);
  EXPECT_EQ(queue->width(), before.width() + (1900 - 1503));
  EXPECT_EQ(queue->height(), before.height() + (1000 - 637));
  EXPECT_EQ(Control(*window, "超级列表框2")->width(), 312);
  EXPECT_EQ(Control(*window, "按钮20")->width(), controlWidth);
  ExpectAllReachable(*window);

  EXPECT_TRUE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  window->showMaximized();
  Settle(*window);
  EXPECT_TRUE(window->isMaximized());
}

// The windows as they open on the screen of this run: ctest runs this test also on a
// 1366×768 desktop scaled to 125 % and 150 % and on a 1024×768 one (tests/app/CMakeLists.txt).
// Each window lies inside the screen, frame included, with every control whole, inside it
// and apart from the others.
TEST_P(WindowLayoutInEachLanguage, EveryWindowFitsTheScreen) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  // The run's scale reaches the windows: the screen is smaller in their pixels.
  const char* size = std::getenv("CORVINA_TEST_SCREEN");
  const char* factor = std::getenv("QT_SCALE_FACTOR");
  if (size && factor) {
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(size, "%dx%d", &width, &height), 2);
    EXPECT_NEAR(available.width(), width / std::atof(factor), 1.0);
    EXPECT_NEAR(available.height(), height / std::atof(factor), 1.0);
  }
  auto inScreen = [&](QWidget& w) {
    const QRect frame(w.pos(), w.size() + uikit::kFrameAllowance);
    EXPECT_TRUE(available.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height() << " on "
        << available.width() << "x" << available.height();
  };

  auto window = NewWindow();
  Settle(*window);
  inScreen(*window);
  ExpectAllReachable(*window);

  auto dialog = NewExportWindow();
  Settle(*dialog);
  inScreen(*dialog);
  std::vector<std::pair<QString, QRect>> placed;
  for (QWidget* w : dialog->findChildren<QWidget*>()) {
    // The named controls; the parts of the list and of scroll areas are Qt's.
    if (w->objectName().isEmpty() || w->objectName().startsWith("qt_") || !w->isVisible()) continue;
    if (qobject_cast<QTableView*>(w->parentWidget()) || w->inherits("QHeaderView")) continue;
    SCOPED_TRACE(w->objectName().toStdString());
    const QRect r = InWindow(*dialog, w);
    EXPECT_TRUE(dialog->rect().contains(r));
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      EXPECT_GE(r.width(), button->fontMetrics().horizontalAdvance(button->text()));
    }
    for (const auto& [other, otherRect] : placed)
      EXPECT_FALSE(r.intersects(otherRect)) << other.toStdString();
    placed.push_back({w->objectName(), r});
  }
  dialog->reject();
}

TEST_F(WindowLayoutTest, QueueColumnsStartAtTheirWidthsAndTheUserCanChangeThem) {
  auto window = NewWindow();
  auto* queue = window->findChild<QTableView*>("超级列表框1");
  const int widths[kColumnCount] = {50, 250, 80, 200, 100, 0, 0, 100, 100, 100, 100, 100};
  for (int c = 0; c < kColumnCount; ++c) {
    if (widths[c] == 0) continue;
    EXPECT_EQ(queue->columnWidth(c), widths[c]) << c;
    EXPECT_EQ(queue->horizontalHeader()->sectionResizeMode(c), QHeaderView::Interactive) << c;
  }
  queue->horizontalHeader()->resizeSection(1, 400);  // what dragging the header edge does
  EXPECT_EQ(queue->columnWidth(1), 400);
}

TEST_F(WindowLayoutTest, WindowsOpenWhereTheUserLeftThem) {
  const QRect moved(140, 90, 1400, 700);
  {
    auto window = NewWindow();
    Settle(*window);
    window->setGeometry(moved);
    Settle(*window);
    window->close();
  }
  // The settings file is the user's, under the XDG config folder.
  const QString file = uikit::PlacementSettings().fileName();
  EXPECT_TRUE(file.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + "/Corvina/"))
      << file.toStdString();
  EXPECT_TRUE(QFileInfo::exists(file));
  {
    auto window = NewWindow();  // the next start
    Settle(*window);
    EXPECT_EQ(window->geometry(), moved);
    window->close();
  }

  const QRect exportPlace(300, 200, 900, 500);
  {
    auto dialog = NewExportWindow();
    dialog->show();
    dialog->setGeometry(exportPlace);
    Settle(*dialog);
    dialog->reject();
  }
  {
    auto dialog = NewExportWindow();
    dialog->show();
    Settle(*dialog);
    EXPECT_EQ(dialog->geometry(), exportPlace);
    dialog->reject();
  }
}

TEST_P(WindowLayoutInEachLanguage, ExportWindowKeepsItsDesignSizeAndItsCommandsWholeInARow) {
  auto dialog = NewExportWindow();
  EXPECT_EQ(dialog->size(), QSize(1191, 579));  // the design size on a large screen
  Settle(*dialog);
  const char* row[] = {"按钮4",   "按钮2", "按钮3",   "单选框1", "标签1",
                       "编辑框1", "按钮1", "选择框1", "选择框2"};
  QRect previous;
  for (const char* name : row) {
    SCOPED_TRACE(name);
    QWidget* w = Control(*dialog, name);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    const QRect r = InWindow(*dialog, w);
    EXPECT_TRUE(dialog->rect().contains(r));
    // Whole: a caption never needs more room than its control has.
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      EXPECT_GE(r.width(), button->fontMetrics().horizontalAdvance(button->text()));
    }
    if (!previous.isNull()) {
      EXPECT_GE(r.left(), previous.right());
    }
    previous = r;
  }
  dialog->reject();
}

// What `corvina` with `args` prints to stdout and stderr before any window system exists, and
// the exit status (nothing: the program starts).
struct Answered {
  std::string out, err;
  std::optional<int> code;
  StartRequest request;
};
Answered Answer(std::vector<const char*> args) {
  args.insert(args.begin(), "corvina");
  Answered answered;
  answered.request =
      ReadStartArguments(static_cast<int>(args.size()), const_cast<char**>(args.data()));
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  answered.code = AnswerWithoutDisplay(answered.request, "corvina", out, err);
  for (auto [file, text] : {std::pair{out, &answered.out}, {err, &answered.err}}) {
    std::rewind(file);
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, file)) text->append(buffer, n);
    std::fclose(file);
  }
  return answered;
}

TEST(CommandLine, VersionAndHelpPrintAndEndTheOthersStartTheProgram) {
  const std::string version = std::string("corvina ") + CORVINA_PROJECT_VERSION + "\n";
  EXPECT_EQ(Answer({"--version"}).out, version);
  EXPECT_EQ(Answer({"--version"}).code, 0);
  EXPECT_EQ(Answer({"--demo", "-v"}).out, version);
  // Asking for help wins over a mistake beside it.
  EXPECT_EQ(Answer({"--bogus", "-v"}).out, version);
  for (const char* help : {"--help", "-h"}) {
    const Answered answered = Answer({help});
    EXPECT_EQ(answered.code, 0);
    for (const char* mention : {"--demo", "--version", "share", "records", "cancel", "export",
                                "CORVINA_NETDISK_HOST", "CORVINA_CA_FILE"})
      EXPECT_NE(answered.out.find(mention), std::string::npos) << mention;
  }
  // Qt's own options pass to the window system, with their values.
  for (std::vector<const char*> start : {std::vector<const char*>{},
                                         {"--demo"},
                                         {"--", "--help"},
                                         {"-style", "fusion", "--demo"},
                                         {"--platform=offscreen"},
                                         {"-reverse"}}) {
    const Answered answered = Answer(start);
    EXPECT_EQ(answered.out + answered.err, "");
    EXPECT_FALSE(answered.code.has_value());
  }
  EXPECT_TRUE(Answer({"--demo"}).request.demo);
  EXPECT_FALSE(Answer({"-style", "--demo"}).request.demo);  // "--demo" was the style's value
}

TEST(CommandLine, AnArgumentItDoesNotKnowIsSaidAndEndsWithTwo) {
  for (std::vector<const char*> bad : {std::vector<const char*>{"--bogus"},
                                       {"--demo", "extra"},
                                       {"--demo=1"},
                                       {"-reverse=1"},
                                       {"--webEngineArgs", "--remote-debugging-port=9222"}}) {
    SCOPED_TRACE(bad.front());
    const Answered answered = Answer(bad);
    EXPECT_EQ(answered.code, 2);
    EXPECT_EQ(answered.out, "");
    EXPECT_NE(answered.err.find("不认识的参数"), std::string::npos) << answered.err;
    EXPECT_NE(answered.err.find("corvina --help"), std::string::npos) << answered.err;
  }
  EXPECT_NE(Answer({"--demo", "--bogus", "--worse"}).err.find("--bogus"), std::string::npos);
}

}  // namespace
}  // namespace corvina::app
