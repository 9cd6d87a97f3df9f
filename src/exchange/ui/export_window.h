// The export window "数据导出": a staging list filled from the share queue, written out as
// text or as an .xls workbook, and the data package export with its own choice of rows.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "uikit/prompts.h"
#include "queue/row.h"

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
  ExportWindow(QWidget* parent, Prompts& prompts, ExportSources sources);

  const std::vector<QueueRow>& ExportList() const;

 private:
  void Fill(bool sharedOnly);
  void ExportByChoice();
  void ExportText();
  void ExportSpreadsheet();
  void ExportPackage();
  void KeepOneTicked(QCheckBox* clicked, QCheckBox* other, bool ticked);

  Prompts& prompts_;
  ExportSources sources_;
  ExportListModel* model_;
  QPushButton* fillAll_;
  QPushButton* fillShared_;
  QPushButton* export_;
  QRadioButton* sheetChoice_;
  QRadioButton* textChoice_;
  QLabel* separatorLabel_;
  QLineEdit* separator_;
  QPushButton* exportText_;
  QPushButton* exportPackage_;
  QCheckBox* packageNotShared_;
  QCheckBox* packageAll_;
  QTableView* list_;
};

}  // namespace corvina::exchange::ui
