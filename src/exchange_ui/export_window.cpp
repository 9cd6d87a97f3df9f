/*
 * A modal dialog that stages rows in an ExportListModel and writes them out in one of four forms
 * or as a data package. The fill buttons replace the list with a fresh snapshot from sources_, and
 * the export buttons read the list back. Every export goes through PathInExportFolder, so the
 * folder is settled before anything is written. Each export ends in TellWritten or TellNotWritten
 * for its path. The four format buttons share one QButtonGroup, and the separator field and the
 * CSV note show only with their own form.
 */
#include "exchange_ui/export_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "uikit/flow_layout.h"
#include "uikit/window_placement.h"
#include "uikit/words.h"

#include "exchange/csv_export.h"
#include "exchange/data_package.h"
#include "exchange/export_list.h"
#include "exchange/file_io.h"
#include "exchange/spreadsheet_export.h"
#include "exchange/text_export.h"
#include "exchange/xlsx_export.h"
#include "exchange_ui/export_folder.h"
#include "exchange_ui/export_list_model.h"
#include "queue/clock.h"
#include "queue/share_queue.h"
#include "uikit/queue_columns.h"

namespace corvina::exchange::ui {
namespace {

// Builds a captioned control of fixed size. For example, a caption measuring 100 px needs 124,
// which wins over a design width of 88.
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

// Controls kept on one line when the row wraps.
QWidget* Group(QWidget* parent, std::initializer_list<QWidget*> controls) {
  auto* group = new QWidget(parent);
  auto* row = new QHBoxLayout(group);
  row->setContentsMargins(0, 0, 0, 0);
  // No spacing inside a group, so its controls sit as one block while the flow layout spaces the
  // groups.
  row->setSpacing(0);
  for (QWidget* control : controls) row->addWidget(control);
  return group;
}

}  // namespace

// Both lambdas capture by reference, so queue and clock must outlive every copy of the returned
// sources. Each call takes a new snapshot or reads a new time.
ExportSources SourcesFor(const queue::ShareQueue& queue, const queue::Clock& clock) {
  return ExportSources{[&queue] { return queue.Snapshot(); },
                       [&clock] { return DateTimeText(clock.Now()); }};
}

ExportWindow::ExportWindow(QWidget* parent, Prompts& prompts, ExportSources sources,
                           StartWith start)
    : QDialog(parent), prompts_(prompts), sources_(std::move(sources)) {
  setWindowTitle(tr("数据导出"));
  setModal(true);
  setAccessibleName(tr("数据导出"));

  auto* commandRow = new QWidget(this);
  commandRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  fillAll_ = Make<QPushButton>(commandRow, "按钮4", tr("获取全部"), 88, 32);
  fillShared_ = Make<QPushButton>(commandRow, "按钮2", tr("导出分享成功"), 96, 32);
  export_ = Make<QPushButton>(commandRow, "按钮3", tr("导出"), 80, 32);
  sheetChoice_ = Make<QRadioButton>(commandRow, "单选框1", tr("表格"), 56, 20);
  xlsxChoice_ = Make<QRadioButton>(commandRow, "单选框_xlsx", tr("表格(.xlsx)"), 96, 20);
  csvChoice_ = Make<QRadioButton>(commandRow, "单选框_csv", tr("CSV"), 56, 20);
  textChoice_ = Make<QRadioButton>(commandRow, "单选框2", tr("文本"), 64, 20);
  separatorLabel_ = Make<QLabel>(commandRow, "标签1", tr("分隔符"), 48, 24);
  separator_ = Make<QLineEdit>(commandRow, "编辑框1", QStringLiteral("|"), 64, 20);
  separator_->setAccessibleName(tr("分隔符"));
  separatorLabel_->setBuddy(separator_);
  // The same text export as 导出 with 文本; kept for the layout, not shown.
  exportText_ = Make<QPushButton>(this, "按钮5", tr("导出文本"), 88, 32);
  exportText_->setVisible(false);
  exportPackage_ =
      Make<QPushButton>(commandRow, "按钮1", tr("导出数据包(用户导入下次继续分享)"), 208, 32);
  packageNotShared_ = Make<QCheckBox>(commandRow, "选择框1", tr("导出失败"), 80, 24);
  packageAll_ = Make<QCheckBox>(commandRow, "选择框2", tr("导出全部"), 80, 24);

  // One row of commands above the list, which takes the rest of the window; on a narrow
  // screen the row wraps.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(commandRow);
  // The flow layout wraps the groups added below, and each group stays whole.
  auto* commands = new uikit::FlowLayout(commandRow, 8, 4);
  commands->setContentsMargins(0, 0, 0, 0);
  commands->addWidget(Group(commandRow, {fillAll_, fillShared_, export_}));
  // The four forms in two columns: the spreadsheets above, CSV and text below.
  auto* formats = new QWidget(commandRow);
  auto* formatGrid = new QGridLayout(formats);
  formatGrid->setContentsMargins(0, 0, 0, 0);
  formatGrid->setSpacing(0);
  formatGrid->addWidget(sheetChoice_, 0, 0);
  formatGrid->addWidget(xlsxChoice_, 0, 1);
  formatGrid->addWidget(textChoice_, 1, 0);
  formatGrid->addWidget(csvChoice_, 1, 1);
  commands->addWidget(formats);
  commands->addWidget(Group(commandRow, {separatorLabel_, separator_}));
  commands->addWidget(Group(commandRow, {exportPackage_, packageNotShared_, packageAll_}));

  // Where the files go, and what the CSV form does to cells that look like formulas.
  auto* folderRow = new QHBoxLayout;
  folderRow->setContentsMargins(8, 0, 8, 0);
  folderRow->setSpacing(8);
  folderLabel_ = new QLabel(this);
  folderLabel_->setObjectName(QStringLiteral("标签_导出文件夹"));
  folderLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  folderLabel_->setWordWrap(true);
  changeFolder_ = Make<QPushButton>(this, "按钮_导出文件夹", tr("更改导出文件夹"), 96, 24);
  csvNote_ = new QLabel(
      tr("CSV：以 = + - @ 开头的单元格前加了一个撇号（'），以免表格程序把它当作公式。"), this);
  csvNote_->setObjectName(QStringLiteral("标签_CSV说明"));
  csvNote_->setWordWrap(true);
  csvNote_->setVisible(false);
  folderRow->addWidget(folderLabel_, 1);
  folderRow->addWidget(changeFolder_);
  column->addLayout(folderRow);
  column->addWidget(csvNote_);

  // The group makes the four forms exclusive. Text is checked before ShowFormatOptions is
  // connected, so the controls keep their construction state: the separator shown and the CSV note
  // hidden.
  auto* choice = new QButtonGroup(this);
  for (QRadioButton* form : {sheetChoice_, xlsxChoice_, csvChoice_, textChoice_})
    choice->addButton(form);
  textChoice_->setChecked(true);
  // The 导出失败 box starts ticked, and from then on KeepOneTicked keeps exactly one of the two boxes
  // ticked.
  packageNotShared_->setChecked(true);

  model_ = new ExportListModel(this);
  list_ = new QTableView(this);
  list_->setObjectName(QStringLiteral("超级列表框1"));
  list_->setAccessibleName(tr("导出列表"));
  list_->setMinimumSize(200, 100);
  column->addWidget(list_, 1);
  list_->setModel(model_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab leaves the list for the next control instead of walking its cells.
  list_->setTabKeyNavigation(false);
  list_->verticalHeader()->setVisible(false);
  list_->verticalHeader()->setDefaultSectionSize(20);
  uikit::ApplyQueueColumnWidths(*list_);
  // Filled from the kept setting only, before the window shows; no chooser opens here.
  ShowExportFolder();
  uikit::PlaceWindow(this, QStringLiteral("ExportWindow"), QPoint(50, 50), QSize(1191, 579));
  connect(this, &QDialog::finished, this,
          [this] { uikit::RememberPlacement(this, QStringLiteral("ExportWindow")); });

  connect(fillAll_, &QPushButton::clicked, this, [this] { Fill(false); });
  connect(fillShared_, &QPushButton::clicked, this, [this] { Fill(true); });
  connect(export_, &QPushButton::clicked, this, &ExportWindow::ExportByChoice);
  connect(exportText_, &QPushButton::clicked, this, &ExportWindow::ExportText);
  connect(exportPackage_, &QPushButton::clicked, this, &ExportWindow::ExportPackage);
  // Cancelling the change keeps the old folder. The label is refreshed either way.
  connect(changeFolder_, &QPushButton::clicked, this, [this] {
    ChangeExportFolder(this, prompts_);
    ShowExportFolder();
  });
  // Every toggle reruns ShowFormatOptions, which reads all the checks, so the order of the two
  // toggles in a switch does not matter.
  for (QRadioButton* form : {sheetChoice_, xlsxChoice_, csvChoice_, textChoice_})
    connect(form, &QRadioButton::toggled, this, &ExportWindow::ShowFormatOptions);
  connect(packageNotShared_, &QCheckBox::clicked, this,
          [this](bool ticked) { KeepOneTicked(packageNotShared_, packageAll_, ticked); });
  connect(packageAll_, &QCheckBox::clicked, this,
          [this](bool ticked) { KeepOneTicked(packageAll_, packageNotShared_, ticked); });
  // kAllRows fills the list at once, as if 获取全部 had been clicked.
  if (start == StartWith::kAllRows) Fill(false);
}

const std::vector<QueueRow>& ExportWindow::ExportList() const { return model_->Rows(); }

void ExportWindow::ShowFormatOptions() {
  separatorLabel_->setVisible(textChoice_->isChecked());
  separator_->setVisible(textChoice_->isChecked());
  csvNote_->setVisible(csvChoice_->isChecked());
}

void ExportWindow::ShowExportFolder() {
  const std::optional<QString> folder = RememberedExportFolder();
  folderLabel_->setText(folder ? tr("导出到：%1").arg(QDir::toNativeSeparators(*folder))
                               : tr("导出到：第一次导出时选择文件夹"));
  folderLabel_->setAccessibleName(folderLabel_->text());
}

// Runs on a user click, after the box has already changed state. Ticking one box unticks the
// other, and unticking the ticked box ticks it again, so clicking the only ticked box leaves it
// ticked.
void ExportWindow::KeepOneTicked(QCheckBox* clicked, QCheckBox* other, bool ticked) {
  if (ticked) {
    other->setChecked(false);
  } else {
    clicked->setChecked(true);  // one of the two is always ticked
  }
}

// Replaces the whole list with the filtered snapshot. Rows added to the queue later appear only on
// the next fill.
void ExportWindow::Fill(bool sharedOnly) {
  model_->SetRows(
      exchange::FillExportList(sources_.queueRows(), sharedOnly ? exchange::FillSelection::kShared
                                                                : exchange::FillSelection::kAll));
}

// The button group keeps one form checked, so the last branch is the text form.
void ExportWindow::ExportByChoice() {
  if (sheetChoice_->isChecked()) {
    ExportSpreadsheet();
  } else if (xlsxChoice_->isChecked()) {
    ExportXlsx();
  } else if (csvChoice_->isChecked()) {
    ExportCsv();
  } else {
    ExportText();
  }
}

// Returns the condition it was given, so callers can write if (RefuseEmpty(...)) return.
bool ExportWindow::RefuseEmpty(bool empty) {
  if (empty) prompts_.Inform(this, tr("提示"), tr("没有可导出的行"), Prompts::Icon::Warning);
  return empty;
}

// Asking for the folder may open the chooser, so the label is refreshed even when the user
// cancels. A leading ./ is dropped so the name joins the folder as a plain relative name.
std::optional<std::string> ExportWindow::PathInExportFolder(const std::string& fileName) {
  const std::optional<QString> folder = ExportFolder(this, prompts_);
  ShowExportFolder();
  if (!folder) return std::nullopt;
  QString name = QString::fromStdString(fileName);
  if (name.startsWith(QStringLiteral("./"))) name.remove(0, 2);
  return QDir(*folder).filePath(name).toStdString();
}

// The prompt offers to open the folder holding the file, and openUrl runs only when the user takes
// that action.
void ExportWindow::TellWritten(const std::string& path, const QString& more) {
  QString text = tr("导出成功：%1").arg(QDir::toNativeSeparators(QString::fromStdString(path)));
  if (!more.isEmpty()) text += "\n" + more;
  if (prompts_.InformWithAction(this, tr("提示"), text, tr("打开所在文件夹"),
                                Prompts::Icon::Information)) {
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QFileInfo(QString::fromStdString(path)).absolutePath()));
  }
}

// With no error given, the message reports an I/O error on the path.
void ExportWindow::TellNotWritten(const std::optional<FileWriteError>& error,
                                  const std::string& path) {
  const FileWriteError said =
      error.value_or(FileWriteError{path, std::make_error_code(std::errc::io_error)});
  prompts_.Inform(this, tr("提示"), uikit::FileWriteWords(said), Prompts::Icon::Error);
}

// The list is checked before the folder is asked for, so an empty list never opens the chooser.
void ExportWindow::ExportText() {
  if (RefuseEmpty(model_->Rows().empty())) return;
  const auto path = PathInExportFolder(exchange::TextExportFileName(sources_.dateTimeText()));
  if (!path) return;
  const std::string bytes =
      exchange::BuildTextExport(model_->Rows(), separator_->text().toStdString());
  const exchange::FileWriteResult written = exchange::WriteWholeFile(*path, bytes);
  if (!written) return TellNotWritten(written.error, *path);
  TellWritten(*path);
}

void ExportWindow::ExportSpreadsheet() {
  if (RefuseEmpty(model_->Rows().empty())) return;
  const auto path =
      PathInExportFolder(exchange::SheetExportFileName(sources_.dateTimeText(), "xls"));
  if (!path) return;
  const exchange::SpreadsheetResult result = exchange::ExportSpreadsheet(*path, model_->Rows());
  // For kRowsLeftOut the file exists but holds only part of the list. The message gives the rows
  // written, the rows left out and the path.
  switch (result.outcome) {
    case exchange::SpreadsheetOutcome::kCannotWrite:
      return TellNotWritten(result.writeError, *path);
    case exchange::SpreadsheetOutcome::kRowsLeftOut:
      prompts_.Inform(
          this, tr("提示"),
          tr("导出数据失败！\n表格已写入前 %1 行，其余 %2 行未写入（一张表最多 65536 行）：%3\n"
             "请改用表格(.xlsx)或 CSV。")
              .arg(result.rowsWritten)
              .arg(result.rowsLeftOut)
              .arg(QDir::toNativeSeparators(QString::fromStdString(*path))),
          Prompts::Icon::Error);
      return;
    case exchange::SpreadsheetOutcome::kDone: return TellWritten(*path);
  }
}

void ExportWindow::ExportXlsx() {
  if (RefuseEmpty(model_->Rows().empty())) return;
  // Checked before the folder is asked for and before any file is made, so a list that is too long
  // opens no chooser.
  if (model_->Rows().size() > exchange::kXlsxMaxDataRows) {
    prompts_.Inform(this, tr("提示"),
                    tr("列表有 %1 行，超过一张表格最多的 %2 行，没有导出；请改用 CSV。")
                        .arg(model_->Rows().size())
                        .arg(exchange::kXlsxMaxDataRows),
                    Prompts::Icon::Error);
    return;
  }
  const auto path =
      PathInExportFolder(exchange::SheetExportFileName(sources_.dateTimeText(), "xlsx"));
  if (!path) return;
  const exchange::XlsxResult result = exchange::ExportXlsx(*path, model_->Rows());
  switch (result.outcome) {
    case exchange::XlsxOutcome::kCannotWrite: return TellNotWritten(result.writeError, *path);
    case exchange::XlsxOutcome::kTooManyRows:  // checked above; the list cannot grow meanwhile
      return TellNotWritten(std::nullopt, *path);
    case exchange::XlsxOutcome::kDone:
      // The note on cut cells is added only when there are any; %n picks the plural form from the
      // count.
      return TellWritten(*path, result.cellsCut == 0
                                    ? QString()
                                    : tr("有 %n 个单元格超过 32767 个字符，已截断", nullptr,
                                         static_cast<int>(result.cellsCut)));
  }
}

void ExportWindow::ExportCsv() {
  if (RefuseEmpty(model_->Rows().empty())) return;
  const auto path =
      PathInExportFolder(exchange::SheetExportFileName(sources_.dateTimeText(), "csv"));
  if (!path) return;
  // The CSV is built whole in memory and written in one call, like the text export and the
  // package.
  const exchange::FileWriteResult written =
      exchange::WriteWholeFile(*path, exchange::BuildCsvExport(model_->Rows()));
  if (!written) return TellNotWritten(written.error, *path);
  TellWritten(*path);
}

void ExportWindow::ExportPackage() {
  // The two boxes are kept mutually exclusive, so an unticked 导出失败 means 导出全部.
  const auto selection = packageNotShared_->isChecked() ? exchange::PackageSelection::kNotShared
                                                        : exchange::PackageSelection::kAll;
  // The package is built from a fresh snapshot, not from the list shown. The list is replaced by
  // the package's rows only after a path is chosen, and stays replaced even if the write then
  // fails.
  exchange::PackageExport package = exchange::BuildDataPackage(sources_.queueRows(), selection);
  if (RefuseEmpty(package.exportList.empty())) return;
  const auto path = PathInExportFolder(exchange::DataPackageFileName(sources_.dateTimeText()));
  if (!path) return;
  model_->SetRows(std::move(package.exportList));
  const exchange::FileWriteResult written = exchange::WriteWholeFile(*path, package.bytes);
  if (!written) return TellNotWritten(written.error, *path);
  TellWritten(*path);
}

}  // namespace corvina::exchange::ui
