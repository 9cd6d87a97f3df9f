/*
 * Presents the rows given to SetRows as a flat table of kColumnCount columns. SetRows swaps the
 * whole vector inside a model reset, so attached views reload everything at once.
 */
#include "exchange_ui/export_list_model.h"

#include "uikit/queue_columns.h"

namespace corvina::exchange::ui {

void ExportListModel::SetRows(std::vector<QueueRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int ExportListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ExportListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant ExportListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  // The tooltip carries the same text, so a cell too narrow for its text can still be read by
  // hovering.
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  return QString::fromStdString(rows_[index.row()][index.column()]);
}

QVariant ExportListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return {};
  if (section < 0 || section >= kColumnCount) return {};
  return uikit::QueueColumnHeader(section);
}

}  // namespace corvina::exchange::ui
