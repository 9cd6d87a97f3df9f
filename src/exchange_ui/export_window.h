// The export window "数据导出": a staging list filled from the share queue, written out as
// text, an .xls or .xlsx workbook or CSV, and the data package export with its own choice of
// rows. Every file goes into the export folder (export_folder.h); an empty list is refused.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "exchange/file_io.h"
#include "queue/row.h"
#include "uikit/prompts.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;

namespace corvina::queue {
class Clock;
class ShareQueue;
}  // namespace corvina::queue

namespace corvina::exchange::ui {

using uikit::Prompts;

class ExportListModel;

// What the window reads: the queue as it is at the moment of a fill or package export,
// and the current date-time text for file names.
struct ExportSources {
  std::function<std::vector<QueueRow>()> queueRows;
  std::function<std::string()> dateTimeText;
};
ExportSources SourcesFor(const queue::ShareQueue& queue, const queue::Clock& clock);

class ExportWindow final : public QDialog {
  Q_OBJECT

 public:
  // What the list holds when the window opens: nothing (the queue's export, where the user
  // picks the rows), or every row of the sources (the ledger, which is exported whole).
  enum class StartWith { kEmptyList, kAllRows };
  ExportWindow(QWidget* parent, Prompts& prompts, ExportSources sources,
               StartWith start = StartWith::kEmptyList);

  const std::vector<QueueRow>& ExportList() const;

 private:
  void Fill(bool sharedOnly);
  void ExportByChoice();
  void ExportText();
  void ExportSpreadsheet();
  void ExportXlsx();
  void ExportCsv();
  void ExportPackage();
  void ShowFormatOptions();
  void ShowExportFolder();
  // The full path of `fileName` ("./name") in the export folder, asking for the folder the
  // first time; nothing when the user cancels.
  std::optional<std::string> PathInExportFolder(const std::string& fileName);
  // The list is empty: says so and returns true.
  bool RefuseEmpty(bool empty);
  void TellWritten(const std::string& path, const QString& more = QString());
  void TellNotWritten(const std::optional<FileWriteError>& error, const std::string& path);
  void KeepOneTicked(QCheckBox* clicked, QCheckBox* other, bool ticked);

  Prompts& prompts_;
  ExportSources sources_;
  ExportListModel* model_;
  QPushButton* fillAll_;
  QPushButton* fillShared_;
  QPushButton* export_;
  QRadioButton* sheetChoice_;
  QRadioButton* xlsxChoice_;
  QRadioButton* csvChoice_;
  QRadioButton* textChoice_;
  QLabel* csvNote_;
  QLabel* folderLabel_;
  QPushButton* changeFolder_;
  QLabel* separatorLabel_;
  QLineEdit* separator_;
  QPushButton* exportText_;
  QPushButton* exportPackage_;
  QCheckBox* packageNotShared_;
  QCheckBox* packageAll_;
  QTableView* list_;
};

}  // namespace corvina::exchange::ui
