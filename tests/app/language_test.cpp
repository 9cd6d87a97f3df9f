// The language: chosen from the system locale and the user's pick, Chinese and English
// windows, Qt's own texts following along, and the pick kept for the next start.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>

#include "app/app_state.h"
#include "app/language_menu.h"
#include "app/main_window.h"
#include "app/queue_model.h"
#include "exchange_ui/export_window.h"
#include "exchange_ui/import_flow.h"
#include "fake_clock.h"
#include "fakes.h"
#include "uikit/language.h"
#include "uikit/user_settings.h"
#include "uikit/window_placement.h"

namespace corvina::app {
namespace {

using testing::FakeNetdisk;
using testing::RecordingPrompts;
using uikit::ChooseLanguage;
using uikit::CurrentLanguage;
using uikit::Language;
using uikit::StoredLanguageChoice;
using uikit::UseLanguage;

TEST(LanguageChoice, ThePickWinsElseEnglishLocalesGiveEnglishAndAllOthersChinese) {
  const auto zh = Language::kChinese, en = Language::kEnglish;
  const struct {
    const char* locale;
    const char* stored;
    Language expected;
  } cases[] = {
      {"zh_CN", "", zh},
      {"zh_TW", "", zh},
      {"zh_HK", "", zh},
      {"en_US", "", en},
      {"en_GB", "", en},
      {"en", "", en},
      {"en-US", "", en},
      {"en_US.UTF-8", "", en},
      {"EN_us", "", en},
      {"C", "", zh},
      {"POSIX", "", zh},
      {"", "", zh},
      {"de_DE", "", zh},
      {"eo", "", zh},
      {"enx", "", zh},
      {"zh_CN", "en", en},
      {"C", "en", en},
      {"de_DE", "en", en},
      {"en_US", "zh", zh},
      {"en_GB", "zh", zh},
      // A pick this program did not write counts as none.
      {"en_US", "fr", en},
      {"zh_CN", "English", zh},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseLanguage(QString::fromUtf8(c.locale), QString::fromUtf8(c.stored)), c.expected)
        << "locale '" << c.locale << "', stored '" << c.stored << "'";
  }
}

// Any character of the CJK blocks, CJK punctuation or the full-width forms.
bool HasChinese(const QString& text) {
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) ||
        (u >= 0xFF00 && u <= 0xFFEF))
      return true;
  }
  return false;
}

// Every text a window shows or tells a screen reader, with where it was found; the
// "语言 / Language" menu is named in both languages on purpose and is left out.
QStringList ChineseTexts(QWidget& window) {
  QStringList found;
  auto check = [&found](const QObject* where, const char* what, const QString& text) {
    if (HasChinese(text))
      found << QString("%1 %2: %3").arg(where->objectName(), QString(what), text);
  };
  QList<QWidget*> widgets = window.findChildren<QWidget*>();
  widgets.prepend(&window);
  for (QWidget* w : widgets) {
    if (auto* menu = qobject_cast<QMenu*>(w)) {
      if (menu->objectName() == "语言") continue;
      check(menu, "title", menu->title());
      for (QAction* action : menu->actions()) {
        // The menu bar's overflow menu lists the bar's entries, the language menu among them.
        if (action->menu() && action->menu()->objectName() == "语言") continue;
        check(action, "text", action->text());
      }
      continue;
    }
    check(w, "window title", w->windowTitle());
    check(w, "accessible name", w->accessibleName());
    check(w, "accessible description", w->accessibleDescription());
    check(w, "tool tip", w->toolTip());
    if (auto* button = qobject_cast<QAbstractButton*>(w)) check(w, "caption", button->text());
    if (auto* label = qobject_cast<QLabel*>(w)) check(w, "caption", label->text());
    if (auto* box = qobject_cast<QComboBox*>(w)) {
      for (int i = 0; i < box->count(); ++i) check(w, "item", box->itemText(i));
    }
  }
  return found;
}

QString Header(QWidget& window, const char* view, int column) {
  auto* table = window.findChild<QTableView*>(QString::fromUtf8(view));
  if (!table) return "no view " + QString::fromUtf8(view);
  return table->model()->headerData(column, Qt::Horizontal).toString().trimmed();
}

// Each test speaks the language it sets and leaves the program's default (Chinese) behind.
class LanguageTest : public ::testing::Test {
 protected:
  LanguageTest() : api(std::make_shared<FakeNetdisk>()) { uikit::PlacementSettings().clear(); }
  ~LanguageTest() override {
    UseLanguage(*QCoreApplication::instance(), Language::kChinese);
    uikit::UserSettings().clear();
  }
  static void Speak(Language language) {
    ASSERT_TRUE(UseLanguage(*QCoreApplication::instance(), language));
    ASSERT_EQ(CurrentLanguage(), language);
  }
  std::unique_ptr<MainWindow> NewWindow() {
    return std::make_unique<MainWindow>(api, prompts, &clock);
  }

  std::shared_ptr<FakeNetdisk> api;
  RecordingPrompts prompts;
  queue::FakeClock clock{std::chrono::system_clock::now(), false};
};

TEST_F(LanguageTest, TheMainWindowSpeaksEnglishWithItsDesignNamesUnchanged) {
  Speak(Language::kEnglish);
  auto window = NewWindow();
  const struct {
    const char* name;
    const char* caption;  // nullptr: the control has none
    const char* accessibleName;
  } controls[] = {
      {"按钮20", "Create links", "Create links"},
      {"按钮23", "Stop", "Stop"},
      {"透明标签13", "Valid for", "Valid for"},
      {"组合框1", nullptr, "Valid for"},
      {"单选框6", "Fixed code", "Fixed code"},
      {"编辑框14", nullptr, "Fixed code"},
      {"选择框3", "Random wait", "Random wait"},
      {"编辑框_发布时间2", nullptr, "Random wait to"},
      {"选择框2", "Unshared only", "Unshared only"},
      {"按钮4", "Up one level", "Up one level"},
      {"按钮26", "Start", "Start timed sharing"},
      {"标签17", "Idle", "Timer"},
      {"超级列表框1", nullptr, "Share queue"},
      {"超级列表框2", nullptr, "Folders"},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    QWidget* w = window->findChild<QWidget*>(QString::fromUtf8(c.name));
    ASSERT_NE(w, nullptr);
    if (c.caption) {
      EXPECT_EQ(w->property("text").toString(), c.caption);
    }
    EXPECT_EQ(w->accessibleName(), c.accessibleName);
  }
  auto* period = window->findChild<QComboBox*>("组合框1");
  ASSERT_NE(period, nullptr);
  EXPECT_EQ(period->itemText(0), "Permanent");
  EXPECT_EQ(period->itemText(2), "1 day");
  auto* files = window->findChild<QMenu*>("文件操作");
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->title(), "Files");
  auto* ledger = window->findChild<QAction*>("导出全部分享记录");
  ASSERT_NE(ledger, nullptr);
  EXPECT_EQ(ledger->text(), "Export all share records");
  EXPECT_EQ(window->queueMenu()->actions().value(0)->text(), "Delete this row");
  EXPECT_EQ(Header(*window, "超级列表框2", 0), "Folders");
  EXPECT_EQ(Header(*window, "超级列表框3", 0), "Files");
  EXPECT_EQ(Header(*window, "超级列表框3", 4), "Type");

  const QStringList chinese = ChineseTexts(*window);
  EXPECT_TRUE(chinese.isEmpty()) << chinese.join("\n").toStdString();
}

TEST_F(LanguageTest, TheExportWindowAndTheImportFlowSpeakEnglish) {
  Speak(Language::kEnglish);
  exchange::ui::ExportWindow window(
      nullptr, prompts,
      exchange::ui::ExportSources{[] { return std::vector<QueueRow>{}; },
                                  [] { return std::string("t"); }});
  EXPECT_EQ(window.windowTitle(), "Data export");
  auto* takeAll = window.findChild<QPushButton*>("按钮4");
  ASSERT_NE(takeAll, nullptr);
  EXPECT_EQ(takeAll->text(), "Take all");
  EXPECT_EQ(takeAll->accessibleName(), "Take all");
  EXPECT_EQ(Header(window, "超级列表框1", kName), "Name");
  EXPECT_EQ(Header(window, "超级列表框1", kShareTime), "Shared at");
  const QStringList chinese = ChineseTexts(window);
  EXPECT_TRUE(chinese.isEmpty()) << chinese.join("\n").toStdString();

  // The count of damaged lines takes the plural English wants.
  for (const auto& [skipped, text] : {std::pair{1, "1 damaged line was not imported."},
                                      {2, "2 damaged lines were not imported."}}) {
    RecordingPrompts told;
    exchange::PackageImport package;
    package.rows.resize(1);
    package.skippedLines = static_cast<std::size_t>(skipped);
    exchange::ui::FinishPackageImport(nullptr, told, std::move(package),
                                      [](std::vector<QueueRow>) {});
    EXPECT_EQ(told.Texts(), QStringList({"Imported.", text}));
  }
}

TEST_F(LanguageTest, QtsOwnTextsFollowAndASwitchBackLeavesNoEnglishBehind) {
  auto okCancel = [] {
    QMessageBox box(QMessageBox::Question, "t", "q", QMessageBox::Ok | QMessageBox::Cancel);
    return QStringList{box.button(QMessageBox::Ok)->text(),
                       box.button(QMessageBox::Cancel)->text()};
  };
  auto shareCaption = [] { return QCoreApplication::translate("Words", "创建链接"); };

  Speak(Language::kChinese);
  EXPECT_EQ(okCancel(), QStringList({"确定", "取消"}));
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  EXPECT_TRUE(buttons->button(QDialogButtonBox::Open)->text().contains("打开"))
      << buttons->button(QDialogButtonBox::Open)->text().toStdString();
  auto* nameLabel = dialog.findChild<QLabel*>("fileNameLabel");
  ASSERT_NE(nameLabel, nullptr);
  EXPECT_TRUE(nameLabel->text().contains("文件名")) << nameLabel->text().toStdString();
  EXPECT_EQ(shareCaption(), "创建链接");

  Speak(Language::kEnglish);
  EXPECT_EQ(okCancel(), QStringList({"OK", "Cancel"}));
  EXPECT_EQ(shareCaption(), "Create links");

  Speak(Language::kChinese);
  EXPECT_EQ(okCancel(), QStringList({"确定", "取消"}));
  EXPECT_EQ(shareCaption(), "创建链接");
}

// The pick applies at once to the open window, its state texts included, and is kept for
// the next start.
TEST_F(LanguageTest, TheMenuSwitchesTheWindowAtOnceAndKeepsThePick) {
  Speak(Language::kChinese);
  auto window = NewWindow();
  auto* menu = window->findChild<QMenu*>("语言");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title(), "语言 / Language");
  auto* chinese = window->findChild<QAction*>("中文");
  auto* english = window->findChild<QAction*>("English");
  ASSERT_NE(chinese, nullptr);
  ASSERT_NE(english, nullptr);
  EXPECT_TRUE(chinese->isChecked());
  EXPECT_FALSE(english->isChecked());
  EXPECT_EQ(StoredLanguageChoice(), "");

  // A row with a result, and a batch run going (a six-second wait on a clock that does not
  // move keeps it going): its caption and the 结果 column change with the language too.
  QueueRow row{};
  row[kNumber] = "1";
  row[kStatus] = "正常";
  row[kFid] = "100";
  window->workspace().ReplaceRows({row, row});
  window->queueModel()->Sync();
  auto* share = window->findChild<QPushButton*>("按钮20");
  share->click();
  ASSERT_TRUE(testing::WaitFor([&] { return api->Shares().size() == 1 && clock.AwaitIdle(1); }));
  window->queueModel()->Sync();
  auto result = [&] { return window->queueModel()->index(0, kResultColumn).data().toString(); };
  EXPECT_TRUE(result().endsWith(" 成功")) << result().toStdString();
  EXPECT_EQ(share->text(), "暂停");

  english->trigger();
  QCoreApplication::processEvents();  // the windows hear of the change
  EXPECT_EQ(CurrentLanguage(), Language::kEnglish);
  EXPECT_TRUE(english->isChecked());
  EXPECT_EQ(StoredLanguageChoice(), "en");
  EXPECT_TRUE(prompts.messages.empty());  // nothing to tell: the window speaks it
  EXPECT_EQ(share->text(), "Pause");
  EXPECT_EQ(window->findChild<QLabel*>("标签17")->text(), "Idle");
  EXPECT_EQ(window->findChild<QMenu*>("文件操作")->title(), "Files");
  EXPECT_EQ(Header(*window, "超级列表框1", kName), "Name");
  EXPECT_EQ(Header(*window, "超级列表框2", 0), "Folders");
  EXPECT_TRUE(result().endsWith(" Shared")) << result().toStdString();
  window->RefreshProgress();
  EXPECT_TRUE(window->findChild<QLabel*>("进度文字")->text().startsWith("Sharing: row 1/2"))
      << window->findChild<QLabel*>("进度文字")->text().toStdString();
  QStringList left = ChineseTexts(*window);
  EXPECT_TRUE(left.isEmpty()) << left.join("\n").toStdString();
  // Every caption still fits its control in the other language.
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    if (!button->isVisibleTo(window.get()) || button->text().isEmpty()) continue;
    EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()))
        << button->objectName().toStdString();
  }
  // In the user's settings file, read again as the next start reads it.
  const QString file = uikit::UserSettings().fileName();
  EXPECT_EQ(file, qEnvironmentVariable("XDG_CONFIG_HOME") + "/Corvina/Corvina.conf");
  EXPECT_TRUE(QFileInfo::exists(file));
  EXPECT_EQ(ChooseLanguage("zh_CN", StoredLanguageChoice()), Language::kEnglish);

  // Back again: no English left behind.
  chinese->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(StoredLanguageChoice(), "zh");
  EXPECT_EQ(share->text(), "暂停");
  EXPECT_EQ(Header(*window, "超级列表框1", kName), "文件名");
  EXPECT_TRUE(result().endsWith(" 成功")) << result().toStdString();
  EXPECT_EQ(ChooseLanguage("en_US", StoredLanguageChoice()), Language::kChinese);
  EXPECT_TRUE(prompts.messages.empty());

  // A pick that cannot be kept (the settings file's place is taken by a folder) still
  // applies now, and says it will not be kept.
  ASSERT_TRUE(QFile::remove(file));
  ASSERT_TRUE(QDir().mkpath(file));
  english->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(share->text(), "Pause");
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].title, LanguageMenuTitle());
  EXPECT_TRUE(prompts.messages[0].text.contains("could not be saved"))
      << prompts.messages[0].text.toStdString();
  ASSERT_TRUE(QDir(file).removeRecursively());

  // A window opened in English ticks English.
  auto englishWindow = NewWindow();
  EXPECT_TRUE(englishWindow->findChild<QAction*>("English")->isChecked());
  EXPECT_FALSE(englishWindow->findChild<QAction*>("中文")->isChecked());
}

}  // namespace
}  // namespace corvina::app
