// The export window's staging list as a table model: the queue's twelve columns, headers
// and widths, holding a snapshot of rows.
#pragma once

#include <QAbstractTableModel>
#include <array>
#include <vector>

#include "queue/row.h"

namespace corvina::app {

class ExportListModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Column widths of the list, by column; 0 hides the column (fid, 原链接).
  static constexpr std::array<int, kColumnCount> kColumnWidths = {50,  250, 80,  200, 100, 0,
                                                                  0,   100, 100, 100, 100, 100};

  using QAbstractTableModel::QAbstractTableModel;

  void SetRows(std::vector<QueueRow> rows);
  const std::vector<QueueRow>& Rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  std::vector<QueueRow> rows_;
};

}  // namespace corvina::app
