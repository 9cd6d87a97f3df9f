#include "exchange_ui/export_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <filesystem>

#include "exchange/csv_export.h"
#include "exchange/data_package.h"
#include "exchange/export_list.h"
#include "exchange/file_io.h"
#include "exchange/text_export.h"
#include "exchange_ui/export_folder.h"
#include "fixtures.h"
#include "scripted_prompts.h"
#include "temp_folder.h"
#include "text/encoding.h"

namespace corvina::exchange::ui {
namespace {

namespace fs = std::filesystem;
using corvina::testing::ScriptedPrompts;

constexpr const char* kNow = "2026年12月13日13时30分07秒";

// Each test process has a home and settings of its own (qt_main.cpp), so no export folder is
// kept when a test starts; the tests choose a fresh folder as the export folder.
class ExportWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { queue_ = exchange::testing::AwkwardRows(10); }

  std::unique_ptr<ExportWindow> Open(
      ExportWindow::StartWith start = ExportWindow::StartWith::kEmptyList) {
    auto window = std::make_unique<ExportWindow>(
        nullptr, prompts_,
        ExportSources{[this] { return queue_; }, [] { return std::string(kNow); }}, start);
    window->show();
    return window;
  }
  // The answer to the folder chooser of the first export.
  void ChooseExportFolder() { prompts_.folderAnswers = {QString::fromStdString(dir_.string())}; }
  // Where an export of that name lands.
  fs::path InFolder(const std::string& fileName) const {
    return dir_ / fs::u8path(fileName.substr(2));
  }
  std::vector<std::string> Kinds() const {
    std::vector<std::string> kinds;
    for (const auto& shown : prompts_.shown) kinds.push_back(shown.kind);
    return kinds;
  }
  template <typename W>
  static W* Child(ExportWindow& window, const char* name) {
    W* widget = window.findChild<W*>(QString::fromUtf8(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // A control's rectangle in the window's coordinates (controls sit in groups of their own).
  static QRect InWindow(ExportWindow& window, QWidget* w) {
    return QRect(w->mapTo(&window, QPoint(0, 0)), w->size());
  }
  static void Click(ExportWindow& window, const char* name) {
    QTest::mouseClick(Child<QAbstractButton>(window, name), Qt::LeftButton);
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& shown : prompts_.shown) {
      if (shown.kind == "inform") texts.push_back(shown.text.toStdString());
    }
    return texts;
  }

  corvina::testing::TempFolder folder_{"corvina-export-ui"};
  const fs::path dir_ = folder_.path();
  std::vector<QueueRow> queue_;
  ScriptedPrompts prompts_ = [] {
    ScriptedPrompts p;
    p.confirmWhenUnscripted = false;  // an unscripted question is cancelled
    return p;
  }();
};

// The window is laid out by Qt layouts: the design order (left to right, 表格 above 文本, the
// list under the row) is what stays fixed, and every control is whole, apart, inside the window.
TEST_F(ExportWindowTest, ControlsInTheirOrderWithTheirDefaults) {
  auto window = Open();
  QCoreApplication::processEvents();
  EXPECT_EQ(window->windowTitle(), "数据导出");
  EXPECT_TRUE(window->isModal());

  struct Control {
    const char* name;
    const char* caption;
  };
  const Control controls[] = {
      {"按钮4", "获取全部"},
      {"按钮2", "导出分享成功"},
      {"按钮3", "导出"},
      {"单选框1", "表格"},
      {"单选框_xlsx", "表格(.xlsx)"},
      {"单选框2", "文本"},
      {"单选框_csv", "CSV"},
      {"标签1", "分隔符"},
      {"编辑框1", "|"},
      {"按钮1", "导出数据包(用户导入下次继续分享)"},
      {"选择框1", "导出失败"},
      {"选择框2", "导出全部"},
      {"标签_导出文件夹", "导出到：第一次导出时选择文件夹"},
      {"按钮_导出文件夹", "更改导出文件夹"},
      {"超级列表框1", nullptr},
  };
  std::vector<std::pair<const char*, QRect>> placed;
  for (const Control& c : controls) {
    SCOPED_TRACE(c.name);
    auto* widget = Child<QWidget>(*window, c.name);
    ASSERT_NE(widget, nullptr);
    if (c.caption) {
      EXPECT_EQ(widget->property("text").toString(), QString::fromUtf8(c.caption));
    }
    EXPECT_TRUE(widget->isVisible());
    const QRect r = InWindow(*window, widget);
    EXPECT_TRUE(window->rect().contains(r));
    for (const auto& [other, otherRect] : placed) EXPECT_FALSE(r.intersects(otherRect)) << other;
    placed.push_back({c.name, r});
  }
  for (const char* name :
       {"按钮4", "按钮2", "按钮3", "单选框1", "单选框2", "按钮1", "选择框1", "选择框2"}) {
    EXPECT_EQ(Child<QWidget>(*window, name)->accessibleName(),
              Child<QWidget>(*window, name)->property("text").toString())
        << name;
  }
  auto rect = [&](const char* name) { return InWindow(*window, Child<QWidget>(*window, name)); };
  const char* row[] = {"按钮4",   "按钮2", "按钮3",   "单选框1", "标签1",
                       "编辑框1", "按钮1", "选择框1", "选择框2"};
  // Left to right; on this small screen (800 wide) the row wraps, each line below the last.
  for (size_t i = 1; i < std::size(row); ++i) {
    EXPECT_TRUE(rect(row[i]).left() >= rect(row[i - 1]).right() ||
                rect(row[i]).top() >= rect(row[i - 1]).bottom())
        << row[i];
  }
  EXPECT_EQ(rect("单选框1").left(), rect("单选框2").left());
  EXPECT_LE(rect("单选框1").bottom(), rect("单选框2").top());
  EXPECT_LE(rect("单选框2").bottom(), rect("超级列表框1").top());
  EXPECT_EQ(rect("超级列表框1").width(), window->width());  // the list takes the width
  EXPECT_EQ(Child<QLineEdit>(*window, "编辑框1")->accessibleName(), "分隔符");

  EXPECT_FALSE(Child<QRadioButton>(*window, "单选框1")->isChecked());
  EXPECT_TRUE(Child<QRadioButton>(*window, "单选框2")->isChecked());
  EXPECT_FALSE(Child<QLabel>(*window, "标签_CSV说明")->isVisible());
  EXPECT_TRUE(Child<QCheckBox>(*window, "选择框1")->isChecked());
  EXPECT_FALSE(Child<QCheckBox>(*window, "选择框2")->isChecked());

  auto* list = Child<QTableView>(*window, "超级列表框1");
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(list->accessibleName().isEmpty());
  ASSERT_EQ(list->model()->columnCount(), kColumnCount);
  EXPECT_EQ(list->model()->rowCount(), 0);
  const int widths[kColumnCount] = {50, 250, 80, 200, 100, 0, 0, 100, 100, 100, 100, 100};
  for (int c = 0; c < kColumnCount; ++c) {
    EXPECT_EQ(list->model()->headerData(c, Qt::Horizontal).toString(),
              QString::fromUtf8(kColumnHeaders[c]));
    if (widths[c] == 0) {
      EXPECT_TRUE(list->isColumnHidden(c)) << c;
    } else {
      EXPECT_EQ(list->columnWidth(c), widths[c]) << c;
    }
  }
}

TEST_F(ExportWindowTest, FillsCopyTheQueueAsItIsAtTheClick) {
  auto window = Open();
  auto* list = Child<QTableView>(*window, "超级列表框1");
  Click(*window, "按钮4");
  EXPECT_EQ(window->ExportList(), exchange::FillExportList(queue_, exchange::FillSelection::kAll));
  EXPECT_EQ(list->model()->rowCount(), 10);
  EXPECT_EQ(list->model()->index(9, kName).data().toString().toStdString(), queue_[9][kName]);

  Click(*window, "按钮2");
  ASSERT_EQ(window->ExportList().size(), 3u);  // rows 0, 4, 8 are "成功"
  EXPECT_EQ(list->model()->index(2, kNumber).data().toString(), "3");
  EXPECT_EQ(window->ExportList()[2][kName], queue_[8][kName]);

  queue_.clear();  // a snapshot: later changes of the queue do not reach the list
  EXPECT_EQ(window->ExportList().size(), 3u);
  EXPECT_TRUE(Messages().empty());
}

// The separator belongs to the text form, the note on formula cells to CSV.
TEST_F(ExportWindowTest, EachFormShowsItsOwnOptions) {
  auto window = Open();
  auto* label = Child<QLabel>(*window, "标签1");
  auto* separator = Child<QLineEdit>(*window, "编辑框1");
  auto* csvNote = Child<QLabel>(*window, "标签_CSV说明");
  struct Case {
    const char* form;
    bool separatorShown, noteShown;
  };
  for (const Case& c : {Case{"单选框1", false, false}, Case{"单选框_csv", false, true},
                        Case{"单选框_xlsx", false, false}, Case{"单选框2", true, false}}) {
    Click(*window, c.form);
    EXPECT_TRUE(Child<QRadioButton>(*window, c.form)->isChecked()) << c.form;
    EXPECT_EQ(label->isVisible(), c.separatorShown) << c.form;
    EXPECT_EQ(separator->isVisible(), c.separatorShown) << c.form;
    EXPECT_EQ(csvNote->isVisible(), c.noteShown) << c.form;
  }
  // The note names every leading character that gets the apostrophe.
  for (const char* lead : {"=", "+", "-", "@", "'"})
    EXPECT_TRUE(csvNote->text().contains(lead)) << lead;
}

TEST_F(ExportWindowTest, ExactlyOneOfThePackageChoicesIsTicked) {
  auto window = Open();
  auto* notShared = Child<QCheckBox>(*window, "选择框1");
  auto* all = Child<QCheckBox>(*window, "选择框2");
  struct Step {
    const char* click;
    bool notSharedTicked, allTicked;
  };
  for (const Step& s : {Step{"选择框1", true, false}, Step{"选择框2", false, true},
                        Step{"选择框2", false, true}, Step{"选择框1", true, false}}) {
    Click(*window, s.click);
    EXPECT_EQ(notShared->isChecked(), s.notSharedTicked) << "after " << s.click;
    EXPECT_EQ(all->isChecked(), s.allTicked) << "after " << s.click;
  }
}

// Each form of 导出: the file in the export folder, the user's alone, named in the message,
// which offers to open its folder.
TEST_F(ExportWindowTest, EachFormWritesIntoTheExportFolderForTheUserAlone) {
  struct Form {
    const char* radio;
    std::string fileName;
  };
  const Form forms[] = {
      {"单选框2", exchange::TextExportFileName(kNow)},
      {"单选框1", exchange::SheetExportFileName(kNow, "xls")},
      {"单选框_xlsx", exchange::SheetExportFileName(kNow, "xlsx")},
      {"单选框_csv", exchange::SheetExportFileName(kNow, "csv")},
  };
  auto window = Open();
  Click(*window, "按钮4");
  Child<QLineEdit>(*window, "编辑框1")->setText("——");
  ChooseExportFolder();
  ::umask(022);  // the usual umask would leave a plain file readable by everyone
  for (const Form& form : forms) {
    SCOPED_TRACE(form.radio);
    Click(*window, form.radio);
    Click(*window, "按钮3");
    const fs::path file = InFolder(form.fileName);
    ASSERT_FALSE(prompts_.shown.empty());
    const auto& said = prompts_.shown.back();
    EXPECT_EQ(said.kind, "inform");
    EXPECT_EQ(said.text, "导出成功：" + QString::fromStdString(file.string()));
    EXPECT_EQ(said.action, "打开所在文件夹");
    EXPECT_EQ(said.parent, window.get());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const auto bytes = exchange::ReadWholeFile(file.string());
    ASSERT_TRUE(bytes.has_value());
    if (form.fileName.ends_with(".txt")) {
      EXPECT_EQ(*bytes, exchange::BuildTextExport(window->ExportList(), "——"));
    } else if (form.fileName.ends_with(".csv")) {
      EXPECT_EQ(*bytes, exchange::BuildCsvExport(window->ExportList()));
    } else if (form.fileName.ends_with(".xlsx")) {
      EXPECT_EQ(bytes->substr(0, 4), std::string("PK\x03\x04", 4));
    } else {
      EXPECT_EQ(bytes->substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    }
  }
  // The folder was asked for once, at the first export.
  EXPECT_EQ(Kinds(), (std::vector<std::string>{"folder", "inform", "inform", "inform", "inform"}));
}

// 导出 with nothing listed, and a package of no rows, write nothing and say why.
TEST_F(ExportWindowTest, AnEmptyListIsRefused) {
  for (auto& row : queue_) row[kStatus] = "成功";  // no row left for the default package
  ChooseExportFolder();
  auto window = Open();
  for (const char* form : {"单选框2", "单选框1", "单选框_xlsx", "单选框_csv"}) {
    Click(*window, form);
    Click(*window, "按钮3");
  }
  Click(*window, "按钮1");
  EXPECT_EQ(Messages(), std::vector<std::string>(5, "没有可导出的行"));
  EXPECT_EQ(Kinds(), std::vector<std::string>(5, "inform"));  // no folder asked for
  EXPECT_TRUE(fs::is_empty(dir_));
  EXPECT_TRUE(window->ExportList().empty());
}

// A file that cannot be written is named, whole path and cause, and success is not said.
TEST_F(ExportWindowTest, FailedWritesNameTheFileAndTheCause) {
  const std::string names[] = {
      exchange::TextExportFileName(kNow), exchange::SheetExportFileName(kNow, "xls"),
      exchange::SheetExportFileName(kNow, "xlsx"), exchange::SheetExportFileName(kNow, "csv"),
      exchange::DataPackageFileName(kNow)};
  for (const std::string& name : names)
    fs::create_directory(InFolder(name));  // a folder in the way
  ChooseExportFolder();
  auto window = Open();
  Click(*window, "按钮4");
  for (const char* form : {"单选框2", "单选框1", "单选框_xlsx", "单选框_csv"}) {
    Click(*window, form);
    Click(*window, "按钮3");
  }
  Click(*window, "按钮1");
  ASSERT_EQ(Kinds(),
            (std::vector<std::string>{"folder", "inform", "inform", "inform", "inform", "inform"}));
  for (size_t i = 0; i < std::size(names); ++i) {
    const auto& shown = prompts_.shown[i + 1];
    SCOPED_TRACE(shown.text.toStdString());
    EXPECT_EQ(shown.icon, Prompts::Icon::Error);
    EXPECT_EQ(shown.text, "无法写入文件 " + QString::fromStdString(InFolder(names[i]).string()) +
                              "：已有同名的文件夹");
    EXPECT_TRUE(shown.action.isEmpty());
  }
}

// The folder is asked for at the first export, opening at the documents folder; later exports,
// and later windows, use it without asking; 更改导出文件夹 asks again from where it is.
TEST_F(ExportWindowTest, TheExportFolderIsChosenOnceAndKept) {
  EXPECT_EQ(DefaultExportFolder(), QDir::homePath());  // no documents folder: home
  const QString documents = QDir::homePath() + "/Documents";
  ASSERT_TRUE(QDir().mkpath(documents));
  EXPECT_EQ(DefaultExportFolder(), documents);

  auto window = Open(ExportWindow::StartWith::kAllRows);
  Click(*window, "按钮3");  // the user cancels the chooser: nothing is written or kept
  ASSERT_EQ(Kinds(), std::vector<std::string>{"folder"});
  EXPECT_EQ(prompts_.shown[0].action, documents);
  EXPECT_FALSE(RememberedExportFolder().has_value());

  ChooseExportFolder();
  Click(*window, "按钮3");
  Click(*window, "按钮1");
  EXPECT_EQ(Kinds(), (std::vector<std::string>{"folder", "folder", "inform", "inform"}));
  EXPECT_TRUE(fs::exists(InFolder(exchange::TextExportFileName(kNow))));
  EXPECT_TRUE(fs::exists(InFolder(exchange::DataPackageFileName(kNow))));
  EXPECT_EQ(Child<QLabel>(*window, "标签_导出文件夹")->text(),
            "导出到：" + QString::fromStdString(dir_.string()));
  window.reset();

  prompts_.shown.clear();
  window = Open(ExportWindow::StartWith::kAllRows);  // another day
  EXPECT_EQ(Child<QLabel>(*window, "标签_导出文件夹")->text(),
            "导出到：" + QString::fromStdString(dir_.string()));
  Click(*window, "按钮3");
  EXPECT_EQ(Kinds(), std::vector<std::string>{"inform"});

  const fs::path other = dir_ / "其他";
  fs::create_directory(other);
  prompts_.folderAnswers = {QString::fromStdString(other.string())};
  Click(*window, "按钮_导出文件夹");
  EXPECT_EQ(prompts_.shown.back().kind, "folder");
  EXPECT_EQ(prompts_.shown.back().action, QString::fromStdString(dir_.string()));
  Click(*window, "按钮_导出文件夹");  // cancelled: the folder stays
  EXPECT_EQ(RememberedExportFolder(), QString::fromStdString(other.string()));
  Click(*window, "按钮3");
  EXPECT_TRUE(fs::exists(other / fs::u8path(exchange::TextExportFileName(kNow).substr(2))));
}

// The ledger's window opens with every row listed, so 导出 at once writes them all.
TEST_F(ExportWindowTest, AWindowOpenedWithAllRowsListsThemAtOnce) {
  auto window = Open(ExportWindow::StartWith::kAllRows);
  EXPECT_EQ(window->ExportList(), exchange::FillExportList(queue_, exchange::FillSelection::kAll));
  EXPECT_EQ(Child<QTableView>(*window, "超级列表框1")->model()->rowCount(), 10);
  EXPECT_TRUE(Open()->ExportList().empty());
}

TEST_F(ExportWindowTest, PackageExportWritesTheChosenRowsAndListsThem) {
  ChooseExportFolder();
  auto window = Open();
  Click(*window, "按钮1");  // defaults: the rows not yet shared
  const fs::path file = InFolder(exchange::DataPackageFileName(kNow));
  const auto notShared = exchange::BuildDataPackage(queue_, exchange::PackageSelection::kNotShared);
  EXPECT_EQ(exchange::ReadWholeFile(file.string()), notShared.bytes);
  EXPECT_EQ(window->ExportList(), notShared.exportList);
  EXPECT_EQ(window->ExportList().size(), 7u);

  Click(*window, "选择框2");
  Click(*window, "按钮1");
  const auto all = exchange::BuildDataPackage(queue_, exchange::PackageSelection::kAll);
  EXPECT_EQ(exchange::ReadWholeFile(file.string()), all.bytes);
  EXPECT_EQ(window->ExportList().size(), 10u);
  EXPECT_EQ(exchange::ParseDataPackage(all.bytes).rows.size(), 10u);
  const std::string said = "导出成功：" + file.string();
  EXPECT_EQ(Messages(), (std::vector<std::string>{said, said}));

  // The list the package export leaves has no 原链接, so text lines end with the separator.
  Click(*window, "按钮3");
  const std::string text =
      GbkToUtf8(*exchange::ReadWholeFile(InFolder(exchange::TextExportFileName(kNow)).string()));
  EXPECT_NE(text.find("|\r\n"), std::string::npos);
}

TEST_F(ExportWindowTest, SpreadsheetOverTheSheetLimitSaysTheRestWasNotWritten) {
  queue_.assign(65537, exchange::testing::AwkwardRow(1));
  ChooseExportFolder();
  auto window = Open();
  Click(*window, "单选框1");
  Click(*window, "按钮4");
  Click(*window, "按钮3");
  ASSERT_EQ(Kinds(), (std::vector<std::string>{"folder", "inform"}));
  const QString text = prompts_.shown[1].text;
  EXPECT_TRUE(text.startsWith("导出数据失败！\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("65535")) << text.toStdString();
  EXPECT_TRUE(text.contains(" 2 行未写入")) << text.toStdString();
  EXPECT_TRUE(text.contains(
      QString::fromStdString(InFolder(exchange::SheetExportFileName(kNow, "xls")).string())));
  EXPECT_EQ(prompts_.shown[1].icon, Prompts::Icon::Error);
}

}  // namespace
}  // namespace corvina::exchange::ui
