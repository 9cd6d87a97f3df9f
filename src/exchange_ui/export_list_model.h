// The export window's staging list as a table model: the queue's twelve columns, headers
// and widths, holding a snapshot of rows.
#pragma once

#include <QAbstractTableModel>
#include <array>
#include <vector>

#include "queue/row.h"

namespace corvina::exchange::ui {

class ExportListModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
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

}  // namespace corvina::exchange::ui
