/*
 * Builds the modal export dialog and routes its buttons to the exports. 获取全部 and 导出分享成功 fill the
 * staging list from a fresh queue snapshot, and the text and spreadsheet exports write that list
 * as it stands. The data package export builds from a new snapshot and then replaces the list with
 * the package's own export list. File names take their date-time from the sources' clock, and
 * every outcome is reported through the prompts.
 */
#include "exchange/ui/export_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "uikit/window_placement.h"

#include "exchange/data_package.h"
#include "exchange/export_list.h"
#include "exchange/file_io.h"
#include "exchange/spreadsheet_export.h"
#include "exchange/text_export.h"
#include "exchange/ui/export_list_model.h"
#include "queue/clock.h"
#include "queue/share_queue.h"
#include "uikit/queue_columns.h"

namespace corvina::exchange::ui {
namespace {

// Creates a widget of kind W with the caption, names it for lookup and accessibility, and fixes
// its size; W must take a caption and a parent.
template <typename W>
W* Make(QWidget* parent, const char* name, const QString& caption, int designWidth, int height) {
  auto* widget = new W(caption, parent);
  widget->setObjectName(QString::fromUtf8(name));
  widget->setAccessibleName(caption);
  // The design width, or more when the caption needs it in this machine's font.
  const int needed = widget->fontMetrics().horizontalAdvance(caption) + 24;
  widget->setFixedSize(std::max(designWidth, needed), height);
  return widget;
}

// The message for a failed write, naming the file it was meant for.
QString FileWriteError(const std::string& fileName) {
  return ExportWindow::tr("导出失败，无法写入文件：%1").arg(QString::fromStdString(fileName));
}

}  // namespace

// Both lambdas capture by reference, so the queue and the clock must outlive the sources and any
// window holding them.
ExportSources SourcesFor(const queue::ShareQueue& queue, const queue::Clock& clock) {
  return ExportSources{[&queue] { return queue.Snapshot(); },
                       [&clock] { return DateTimeText(clock.Now()); }};
}

ExportWindow::ExportWindow(QWidget* parent, Prompts& prompts, ExportSources sources)
    : QDialog(parent), prompts_(prompts), sources_(std::move(sources)) {
  setWindowTitle(tr("数据导出"));
  setModal(true);

  fillAll_ = Make<QPushButton>(this, "按钮4", tr("获取全部"), 88, 32);
  fillShared_ = Make<QPushButton>(this, "按钮2", tr("导出分享成功"), 96, 32);
  export_ = Make<QPushButton>(this, "按钮3", tr("导出"), 80, 32);
  sheetChoice_ = Make<QRadioButton>(this, "单选框1", tr("表格"), 56, 20);
  textChoice_ = Make<QRadioButton>(this, "单选框2", tr("文本"), 64, 20);
  separatorLabel_ = Make<QLabel>(this, "标签1", tr("分隔符"), 48, 24);
  // The field starts with "|", the same separator that ExportFile defaults to.
  separator_ = Make<QLineEdit>(this, "编辑框1", QStringLiteral("|"), 64, 20);
  // The caption here is the text "|", so the accessible name is replaced with the label's.
  separator_->setAccessibleName(tr("分隔符"));
  separatorLabel_->setBuddy(separator_);
  // The same text export as 导出 with 文本; kept for the layout, not shown.
  exportText_ = Make<QPushButton>(this, "按钮5", tr("导出文本"), 88, 32);
  exportText_->setVisible(false);
  exportPackage_ = Make<QPushButton>(this, "按钮1", tr("导出数据包(用户导入下次继续分享)"),
                                     208, 32);
  packageNotShared_ = Make<QCheckBox>(this, "选择框1", tr("导出失败"), 80, 24);
  packageAll_ = Make<QCheckBox>(this, "选择框2", tr("导出全部"), 80, 24);

  // One row of commands above the list, which takes the rest of the window.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* commands = new QHBoxLayout;
  commands->setContentsMargins(0, 0, 0, 0);
  commands->setSpacing(0);
  column->addLayout(commands);
  commands->addWidget(fillAll_);
  commands->addWidget(fillShared_);
  commands->addWidget(export_);
  commands->addSpacing(8);
  auto* format = new QVBoxLayout;
  format->setSpacing(0);
  format->addWidget(sheetChoice_);
  format->addWidget(textChoice_);
  commands->addLayout(format);
  commands->addSpacing(8);
  commands->addWidget(separatorLabel_);
  commands->addWidget(separator_);
  commands->addSpacing(8);
  commands->addWidget(exportText_);
  commands->addStretch(1);
  commands->addWidget(exportPackage_);
  commands->addSpacing(8);
  commands->addWidget(packageNotShared_);
  commands->addSpacing(8);
  commands->addWidget(packageAll_);
  commands->addSpacing(8);

  auto* choice = new QButtonGroup(this);
  choice->addButton(sheetChoice_);
  choice->addButton(textChoice_);
  // This is checked before the toggled handler is connected, so the separator keeps its default
  // visible state, which matches 文本.
  textChoice_->setChecked(true);
  // The package selection starts at 导出失败; KeepOneTicked keeps one of the pair ticked from then on.
  packageNotShared_->setChecked(true);

  model_ = new ExportListModel(this);
  list_ = new QTableView(this);
  list_->setObjectName(QStringLiteral("超级列表框1"));
  list_->setAccessibleName(tr("导出列表"));
  list_->setMinimumSize(400, 160);
  column->addWidget(list_, 1);
  list_->setModel(model_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->setVisible(false);
  list_->verticalHeader()->setDefaultSectionSize(20);
  uikit::ApplyQueueColumnWidths(*list_);
  // Uses the same key as the finished handler's RememberPlacement; the two must stay equal.
  uikit::PlaceWindow(this, QStringLiteral("ExportWindow"), QPoint(50, 50), QSize(1191, 579));
  connect(this, &QDialog::finished, this,
          [this] { uikit::RememberPlacement(this, QStringLiteral("ExportWindow")); });

  connect(fillAll_, &QPushButton::clicked, this, [this] { Fill(false); });
  connect(fillShared_, &QPushButton::clicked, this, [this] { Fill(true); });
  connect(export_, &QPushButton::clicked, this, &ExportWindow::ExportByChoice);
  connect(exportText_, &QPushButton::clicked, this, &ExportWindow::ExportText);
  connect(exportPackage_, &QPushButton::clicked, this, &ExportWindow::ExportPackage);
  // Only the sheet button is watched: in the exclusive group, checking either button toggles this
  // one, and that is enough to show or hide the separator.
  connect(sheetChoice_, &QRadioButton::toggled, this, [this](bool on) {
    separatorLabel_->setVisible(!on);
    separator_->setVisible(!on);
  });
  connect(packageNotShared_, &QCheckBox::clicked, this,
          [this](bool ticked) { KeepOneTicked(packageNotShared_, packageAll_, ticked); });
  connect(packageAll_, &QCheckBox::clicked, this,
          [this](bool ticked) { KeepOneTicked(packageAll_, packageNotShared_, ticked); });
}

const std::vector<QueueRow>& ExportWindow::ExportList() const { return model_->Rows(); }

// Ticking one box unticks the other, and unticking the clicked box ticks it back. It is connected
// to clicked, not toggled, so the setChecked calls here raise no further clicks and cannot loop.
void ExportWindow::KeepOneTicked(QCheckBox* clicked, QCheckBox* other, bool ticked) {
  if (ticked) {
    other->setChecked(false);
  } else {
    clicked->setChecked(true);  // one of the two is always ticked
  }
}

// Each click takes a new snapshot and replaces the whole list; no rows are merged.
void ExportWindow::Fill(bool sharedOnly) {
  model_->SetRows(exchange::FillExportList(
      sources_.queueRows(), sharedOnly ? exchange::FillSelection::kShared : exchange::FillSelection::kAll));
}

void ExportWindow::ExportByChoice() {
  if (sheetChoice_->isChecked()) {
    ExportSpreadsheet();
  } else {
    ExportText();
  }
}

void ExportWindow::ExportText() {
  // Uses the list as it stands; an empty list gives an empty file. The separator is passed as
  // UTF-8 and written verbatim.
  const std::string bytes = exchange::BuildTextExport(model_->Rows(), separator_->text().toStdString());
  // The name is relative ("./..."), so the file lands in the process's working folder.
  const std::string fileName = exchange::TextExportFileName(sources_.dateTimeText());
  if (!exchange::WriteWholeFile(fileName, bytes)) {
    prompts_.Inform(this, tr("提示"), FileWriteError(fileName), Prompts::Icon::Error);
    return;
  }
  prompts_.Inform(this, tr("提示"), tr("导出成功，在软件根目录下"));
}

void ExportWindow::ExportSpreadsheet() {
  const QString path = prompts_.SaveFile(this, QStringLiteral("xls"), QStringLiteral("*.xls"));
  // An empty path ends the export without writing anything.
  if (path.isEmpty()) return;
  const exchange::SpreadsheetResult result =
      exchange::ExportSpreadsheet(path.toStdString(), model_->Rows());
  switch (result.outcome) {
    case exchange::SpreadsheetOutcome::kCannotWrite:
      prompts_.Inform(this, QString(), tr("数据库连接失败！"), Prompts::Icon::Error);
      return;
    case exchange::SpreadsheetOutcome::kRowsLeftOut:
      // The file was still written with the rows that fit; both counts come from the build.
      prompts_.Inform(this, QString(),
                      tr("导出数据失败！\n表格已写入前 %1 行，其余 %2 行未写入（一张表最多 65536 行）")
                          .arg(result.rowsWritten)
                          .arg(result.rowsLeftOut),
                      Prompts::Icon::Error);
      return;
    case exchange::SpreadsheetOutcome::kDone:
      prompts_.Inform(this, QString(), tr("恭喜您，导出成功！"), Prompts::Icon::Information);
      return;
  }
}

void ExportWindow::ExportPackage() {
  // With 导出失败 ticked, the package takes the rows that were not shared; otherwise it takes every
  // row.
  const auto selection = packageNotShared_->isChecked() ? exchange::PackageSelection::kNotShared
                                                         : exchange::PackageSelection::kAll;
  exchange::PackageExport package = exchange::BuildDataPackage(sources_.queueRows(), selection);
  // The list shows the package's export list before the write is tried, so it changes even when
  // the write fails.
  model_->SetRows(std::move(package.exportList));
  // A relative name, like the text export's; the date-time is read afresh for each export.
  const std::string fileName = exchange::DataPackageFileName(sources_.dateTimeText());
  if (!exchange::WriteWholeFile(fileName, package.bytes)) {
    prompts_.Inform(this, tr("提示"), FileWriteError(fileName), Prompts::Icon::Error);
    return;
  }
  prompts_.Inform(this, tr("提示"), tr("导出成功，数据包在软件根目录下"));
}

}  // namespace corvina::exchange::ui
