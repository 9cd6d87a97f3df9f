#include "exchange/ui/export_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <filesystem>

#include "exchange/data_package.h"
#include "exchange/export_list.h"
#include "exchange/file_io.h"
#include "exchange/text_export.h"
#include "fixtures.h"
#include "text/encoding.h"
#include "scripted_prompts.h"
#include "temp_folder.h"

namespace corvina::exchange::ui {
namespace {

namespace fs = std::filesystem;
using corvina::testing::ScriptedPrompts;

constexpr const char* kNow = "2026年12月13日13时30分07秒";

// Runs each test in a fresh working folder, as the exports write there.
class ExportWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(dir_);
    queue_ = exchange::testing::AwkwardRows(10);
  }
  void TearDown() override { fs::current_path(previous_); }

  std::unique_ptr<ExportWindow> Open() {
    auto window = std::make_unique<ExportWindow>(
        nullptr, prompts_, ExportSources{[this] { return queue_; }, [] { return std::string(kNow); }});
    window->show();
    return window;
  }
  template <typename W>
  static W* Child(ExportWindow& window, const char* name) {
    W* widget = window.findChild<W*>(QString::fromUtf8(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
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
  fs::path previous_;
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
      {"单选框2", "文本"},
      {"标签1", "分隔符"},
      {"编辑框1", "|"},
      {"按钮1", "导出数据包(用户导入下次继续分享)"},
      {"选择框1", "导出失败"},
      {"选择框2", "导出全部"},
      {"超级列表框1", nullptr},
  };
  std::vector<std::pair<const char*, QRect>> placed;
  for (const Control& c : controls) {
    SCOPED_TRACE(c.name);
    auto* widget = Child<QWidget>(*window, c.name);
    ASSERT_NE(widget, nullptr);
    if (c.caption) EXPECT_EQ(widget->property("text").toString(), QString::fromUtf8(c.caption));
    EXPECT_TRUE(widget->isVisible());
    const QRect r = widget->geometry();
    EXPECT_TRUE(window->rect().contains(r));
    for (const auto& [other, otherRect] : placed) EXPECT_FALSE(r.intersects(otherRect)) << other;
    placed.push_back({c.name, r});
  }
  for (const char* name : {"按钮4", "按钮2", "按钮3", "单选框1", "单选框2", "按钮1", "选择框1", "选择框2"}) {
    EXPECT_EQ(Child<QWidget>(*window, name)->accessibleName(),
              Child<QWidget>(*window, name)->property("text").toString()) << name;
  }
  auto rect = [&](const char* name) { return Child<QWidget>(*window, name)->geometry(); };
  const char* row[] = {"按钮4", "按钮2", "按钮3", "单选框1", "标签1", "编辑框1", "按钮1", "选择框1", "选择框2"};
  for (size_t i = 1; i < std::size(row); ++i) EXPECT_GE(rect(row[i]).left(), rect(row[i - 1]).right()) << row[i];
  EXPECT_EQ(rect("单选框1").left(), rect("单选框2").left());
  EXPECT_LE(rect("单选框1").bottom(), rect("单选框2").top());
  EXPECT_LE(rect("单选框2").bottom(), rect("超级列表框1").top());
  EXPECT_EQ(rect("超级列表框1").width(), window->width());  // the list takes the width
  EXPECT_EQ(Child<QLineEdit>(*window, "编辑框1")->accessibleName(), "分隔符");

  EXPECT_FALSE(Child<QRadioButton>(*window, "单选框1")->isChecked());
  EXPECT_TRUE(Child<QRadioButton>(*window, "单选框2")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(*window, "选择框1")->isChecked());
  EXPECT_FALSE(Child<QCheckBox>(*window, "选择框2")->isChecked());

  auto* list = Child<QTableView>(*window, "超级列表框1");
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(list->accessibleName().isEmpty());
  ASSERT_EQ(list->model()->columnCount(), kColumnCount);
  EXPECT_EQ(list->model()->rowCount(), 0);
  const int widths[kColumnCount] = {50, 250, 80, 200, 100, 0, 0, 100, 100, 100, 100, 100};
  for (int c = 0; c < kColumnCount; ++c) {
    EXPECT_EQ(list->model()->headerData(c, Qt::Horizontal).toString(), QString::fromUtf8(kColumnHeaders[c]));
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

TEST_F(ExportWindowTest, TextChoiceShowsTheSeparatorAndTableChoiceHidesIt) {
  auto window = Open();
  auto* label = Child<QLabel>(*window, "标签1");
  auto* separator = Child<QLineEdit>(*window, "编辑框1");
  Click(*window, "单选框1");
  EXPECT_TRUE(Child<QRadioButton>(*window, "单选框1")->isChecked());
  EXPECT_FALSE(Child<QRadioButton>(*window, "单选框2")->isChecked());
  EXPECT_FALSE(label->isVisible());
  EXPECT_FALSE(separator->isVisible());
  Click(*window, "单选框2");
  EXPECT_TRUE(label->isVisible());
  EXPECT_TRUE(separator->isVisible());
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

TEST_F(ExportWindowTest, TextExportWritesTheListWithTheSeparator) {
  auto window = Open();
  Click(*window, "按钮3");  // right after opening: an empty file, and success
  const std::string fileName = exchange::TextExportFileName(kNow);
  EXPECT_EQ(exchange::ReadWholeFile(fileName), "");

  Click(*window, "按钮4");
  auto* separator = Child<QLineEdit>(*window, "编辑框1");
  separator->setText("——");
  Click(*window, "按钮3");  // same second: the file is replaced
  EXPECT_EQ(exchange::ReadWholeFile(fileName), exchange::BuildTextExport(window->ExportList(), "——"));
  EXPECT_EQ(Messages(), (std::vector<std::string>{"导出成功，在软件根目录下", "导出成功，在软件根目录下"}));
  EXPECT_EQ(prompts_.shown.back().title, "提示");
  EXPECT_EQ(prompts_.shown.back().parent, window.get());
}

TEST_F(ExportWindowTest, FailedWritesNameTheFileInsteadOfReportingSuccess) {
  auto window = Open();
  // A folder in the way of each file.
  fs::create_directory(fs::u8path(exchange::TextExportFileName(kNow)));
  fs::create_directory(fs::u8path(exchange::DataPackageFileName(kNow)));
  Click(*window, "按钮3");
  Click(*window, "按钮1");
  ASSERT_EQ(prompts_.shown.size(), 2u);
  for (const auto& shown : prompts_.shown) {
    EXPECT_EQ(shown.icon, Prompts::Icon::Error);
    EXPECT_FALSE(shown.text.contains("导出成功"));
  }
  EXPECT_TRUE(prompts_.shown[0].text.contains("【文本信息】" + QString(kNow) + ".txt"));
  EXPECT_TRUE(prompts_.shown[1].text.contains("【数据包】" + QString(kNow)));
}

TEST_F(ExportWindowTest, PackageExportWritesTheChosenRowsAndListsThem) {
  auto window = Open();
  Click(*window, "按钮1");  // defaults: the rows not yet shared
  const std::string fileName = exchange::DataPackageFileName(kNow);
  const auto notShared = exchange::BuildDataPackage(queue_, exchange::PackageSelection::kNotShared);
  EXPECT_EQ(exchange::ReadWholeFile(fileName), notShared.bytes);
  EXPECT_EQ(window->ExportList(), notShared.exportList);
  EXPECT_EQ(window->ExportList().size(), 7u);

  Click(*window, "选择框2");
  Click(*window, "按钮1");
  const auto all = exchange::BuildDataPackage(queue_, exchange::PackageSelection::kAll);
  EXPECT_EQ(exchange::ReadWholeFile(fileName), all.bytes);
  EXPECT_EQ(window->ExportList().size(), 10u);
  EXPECT_EQ(exchange::ParseDataPackage(all.bytes).rows.size(), 10u);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"导出成功，数据包在软件根目录下",
                                                  "导出成功，数据包在软件根目录下"}));

  // The list the package export leaves has no 原链接, so text lines end with the separator.
  Click(*window, "按钮3");
  const std::string text = GbkToUtf8(*exchange::ReadWholeFile(exchange::TextExportFileName(kNow)));
  EXPECT_NE(text.find("|\r\n"), std::string::npos);
}

TEST_F(ExportWindowTest, SpreadsheetExportAsksForTheFileAndReports) {
  auto window = Open();
  Click(*window, "单选框1");
  Click(*window, "按钮4");

  Click(*window, "按钮3");  // dialog cancelled: nothing happens
  EXPECT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.saveSuffix, "xls");
  EXPECT_EQ(prompts_.saveFilter, "*.xls");

  const fs::path book = dir_ / "导出.xls";
  prompts_.fileAnswers = {QString::fromStdString(book.string()),
                          QString::fromStdString((dir_ / "missing" / "x.xls").string())};
  Click(*window, "按钮3");
  Click(*window, "按钮3");
  ASSERT_EQ(prompts_.shown.size(), 5u);
  EXPECT_EQ(prompts_.shown[2].text, "恭喜您，导出成功！");
  EXPECT_EQ(prompts_.shown[2].icon, Prompts::Icon::Information);
  EXPECT_EQ(prompts_.shown[4].text, "数据库连接失败！");
  EXPECT_EQ(prompts_.shown[4].icon, Prompts::Icon::Error);
  const auto bytes = exchange::ReadWholeFile(book.string());
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
}

TEST_F(ExportWindowTest, SpreadsheetOverTheSheetLimitSaysTheRestWasNotWritten) {
  queue_.assign(65537, exchange::testing::AwkwardRow(1));
  auto window = Open();
  Click(*window, "单选框1");
  Click(*window, "按钮4");
  prompts_.fileAnswers = {QString::fromStdString((dir_ / "full.xls").string())};
  Click(*window, "按钮3");
  ASSERT_EQ(prompts_.shown.size(), 2u);
  const QString text = prompts_.shown[1].text;
  EXPECT_TRUE(text.startsWith("导出数据失败！\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("65535")) << text.toStdString();
  EXPECT_TRUE(text.contains(" 2 行未写入")) << text.toStdString();
  EXPECT_EQ(prompts_.shown[1].icon, Prompts::Icon::Error);
}

}  // namespace
}  // namespace corvina::exchange::ui
