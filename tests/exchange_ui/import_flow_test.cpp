/*
 * Tests the import dialog flow: a confirm question, a file choice, then messages, all answered by
 * scripted prompts that record each prompt in order. The fixture writes package bytes into a
 * temporary folder and hands the import a callback that counts replacements and stores the new
 * rows. The queue changes only when an import succeeds. Damaged lines are skipped and counted, and
 * a package written by the export window reads back into the share queue unchanged.
 */
#include "exchange_ui/import_flow.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <filesystem>
#include <optional>

#include "exchange/data_package.h"
#include "exchange/file_io.h"
#include "exchange_ui/export_window.h"
#include "fake_clock.h"
#include "fixtures.h"
#include "queue/clock.h"
#include "queue/share_queue.h"
#include "scripted_prompts.h"
#include "temp_folder.h"
#include "text/encoding.h"

namespace corvina::exchange::ui {
namespace {

namespace fs = std::filesystem;
using corvina::testing::ScriptedPrompts;

class ImportFlowTest : public ::testing::Test {
 protected:
  QString WriteFile(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    EXPECT_TRUE(exchange::WriteWholeFile(path.string(), bytes));
    return QString::fromStdString(path.string());
  }
  ImportOutcome Import() {
    // Each call of the callback adds one to replacements_ and takes the rows, so a count of zero
    // proves the queue was never handed anything.
    return ImportDataPackage(&parent_, prompts_, [this](std::vector<QueueRow> rows) {
      ++replacements_;
      queue_ = std::move(rows);
    });
  }
  std::vector<std::string> Kinds() const {
    std::vector<std::string> kinds;
    for (const auto& s : prompts_.shown) kinds.push_back(s.kind);
    return kinds;
  }

  corvina::testing::TempFolder folder_{"corvina-import-ui"};
  const fs::path dir_ = folder_.path();
  QWidget parent_;
  ScriptedPrompts prompts_ = [] {
    ScriptedPrompts p;
    p.confirmWhenUnscripted = false;  // an unscripted question is cancelled
    return p;
  }();
  // The queue starts with two rows, so a failed or cancelled import can be detected by comparing
  // against a copy taken first.
  std::vector<QueueRow> queue_ = exchange::testing::AwkwardRows(2);
  int replacements_ = 0;
};

// A kAll package of five rows is confirmed and chosen, so it must replace the queue once, with
// exactly those rows, after the three prompts in this order.
TEST_F(ImportFlowTest, ImportsAfterAskingThenChoosing) {
  const std::vector<QueueRow> rows = exchange::testing::AwkwardRows(5);
  prompts_.confirmAnswers = {true};
  prompts_.fileAnswers = {
      WriteFile("pkg", exchange::BuildDataPackage(rows, exchange::PackageSelection::kAll).bytes)};
  const ImportOutcome outcome = Import();
  EXPECT_EQ(outcome.result, ImportOutcome::Result::kImported);
  EXPECT_EQ(outcome.rows, 5u);
  EXPECT_EQ(replacements_, 1);
  EXPECT_EQ(queue_, rows);  // numbered 1..5 again, every cell as exported
  EXPECT_EQ(Kinds(), (std::vector<std::string>{"confirm", "open", "inform"}));
  EXPECT_EQ(prompts_.shown[0].text, "确定导入?将会清空现在的列表框内容");
  EXPECT_EQ(prompts_.shown[0].title, "提示");
  EXPECT_EQ(prompts_.shown[2].text, "导入成功");
  EXPECT_EQ(prompts_.shown[2].parent, &parent_);
}

TEST_F(ImportFlowTest, CancellingOrAWrongFileLeavesTheQueueAsItWas) {
  const std::vector<QueueRow> before = queue_;
  struct Case {
    const char* what;
    bool confirm;
    std::optional<std::string> fileBytes;  // nullopt: the file dialog is cancelled
    ImportOutcome::Result result;
    std::vector<std::string> kinds;
  };
  const Case cases[] = {
      {"question cancelled",
       false,
       std::string("x"),
       ImportOutcome::Result::kCancelled,
       {"confirm"}},
      {"file dialog cancelled",
       true,
       std::nullopt,
       ImportOutcome::Result::kCancelled,
       {"confirm", "open"}},
      {"no record",
       true,
       std::string("just text\r\n"),
       ImportOutcome::Result::kFailed,
       {"confirm", "open", "inform"}},
      {"empty file",
       true,
       std::string(),
       ImportOutcome::Result::kFailed,
       {"confirm", "open", "inform"}},
  };
  for (const Case& c : cases) {
    // The prompts are reset for each case, so the shown list and any unused answers from the
    // previous case do not leak into this one.
    prompts_ = ScriptedPrompts();
    prompts_.confirmAnswers = {c.confirm};
    // With no file bytes there is no file answer, so the open prompt returns an empty string,
    // which the import is expected to treat as cancelled. Every case reuses the name "f",
    // overwriting the previous file.
    if (c.fileBytes) prompts_.fileAnswers = {WriteFile("f", *c.fileBytes)};
    EXPECT_EQ(Import().result, c.result) << c.what;
    EXPECT_EQ(Kinds(), c.kinds) << c.what;
    if (c.result == ImportOutcome::Result::kFailed) {
      EXPECT_EQ(prompts_.shown.back().text, "导入失败！数据包错误") << c.what;
    }
  }
  // A file that cannot be read.
  prompts_ = ScriptedPrompts();
  prompts_.confirmAnswers = {true};
  // Nothing named "gone" is ever written, so reading the chosen file fails and gives the same
  // message as a bad package.
  prompts_.fileAnswers = {QString::fromStdString((dir_ / "gone").string())};
  EXPECT_EQ(Import().result, ImportOutcome::Result::kFailed);
  EXPECT_EQ(prompts_.shown.back().text, "导入失败！数据包错误");

  EXPECT_EQ(replacements_, 0);
  EXPECT_EQ(queue_, before);
}

TEST_F(ImportFlowTest, DamagedLinesAreSkippedAndCounted) {
  const std::vector<QueueRow> rows = exchange::testing::AwkwardRows(3);
  // The package is turned into UTF-8 so the edit works on text, then back to GBK before it is
  // written.
  std::string text =
      GbkToUtf8(exchange::BuildDataPackage(rows, exchange::PackageSelection::kAll).bytes);
  const size_t second = text.find("\r\n") + 2;
  // Removing the first run of six equals signs after the first line break damages the second
  // record's line. The import skips it and counts one line, and the third exported row is
  // renumbered "2".
  text.erase(text.find("======", second), 6);
  prompts_.confirmAnswers = {true};
  prompts_.fileAnswers = {WriteFile("damaged", Utf8ToGbk(text))};

  const ImportOutcome outcome = Import();
  EXPECT_EQ(outcome.result, ImportOutcome::Result::kImported);
  EXPECT_EQ(outcome.rows, 2u);
  EXPECT_EQ(outcome.skippedLines, 1u);
  ASSERT_EQ(queue_.size(), 2u);
  EXPECT_EQ(queue_[1][kName], rows[2][kName]);
  EXPECT_EQ(queue_[1][kNumber], "2");
  ASSERT_EQ(Kinds(), (std::vector<std::string>{"confirm", "open", "inform", "inform"}));
  EXPECT_EQ(prompts_.shown[2].text, "导入成功");
  // The second message reports the skipped count, so only the presence of "1" is checked.
  EXPECT_TRUE(prompts_.shown[3].text.contains("1")) << prompts_.shown[3].text.toStdString();
}

}  // namespace
}  // namespace corvina::exchange::ui

namespace corvina::exchange::ui {
namespace {

// The forms the main window uses: the share queue itself and its clock.
TEST_F(ImportFlowTest, ShareQueueRoundTripThroughTheWindowAndTheImport) {
  queue::ShareQueue shareQueue;
  shareQueue.ReplaceAll(exchange::testing::AwkwardRows(6));
  queue::FakeClock clock(std::chrono::system_clock::now());
  prompts_.folderAnswers = {QString::fromStdString(dir_.string())};  // the export folder
  {
    // The window exists only in this block, so it is destroyed before the package file is looked
    // for.
    ExportWindow window(nullptr, prompts_, SourcesFor(shareQueue, clock));
    window.findChild<QAbstractButton*>(QStringLiteral("选择框2"))->click();
    window.findChild<QAbstractButton*>(QStringLiteral("按钮1"))->click();
  }
  // The expected name is built from the fake clock's time, the same source the export window was
  // given.
  const fs::path package =
      dir_ / fs::u8path(exchange::DataPackageFileName(DateTimeText(clock.Now())));
  ASSERT_TRUE(fs::exists(package)) << package;

  const std::vector<QueueRow> exported = shareQueue.Snapshot();
  shareQueue.ReplaceAll(exchange::testing::AwkwardRows(1));
  prompts_ = ScriptedPrompts();
  // Two imports, two answers each. The second file "none" does not exist, so that import fails and
  // the queue keeps what the first import put there.
  prompts_.confirmAnswers = {true, true};
  prompts_.fileAnswers = {QString::fromStdString(package.string()),
                          QString::fromStdString((dir_ / "none").string())};
  EXPECT_EQ(ImportDataPackage(&parent_, prompts_, shareQueue).result,
            ImportOutcome::Result::kImported);
  EXPECT_EQ(shareQueue.Snapshot(), exported);
  EXPECT_EQ(ImportDataPackage(&parent_, prompts_, shareQueue).result,
            ImportOutcome::Result::kFailed);
  EXPECT_EQ(shareQueue.Snapshot(), exported);
}

}  // namespace
}  // namespace corvina::exchange::ui
