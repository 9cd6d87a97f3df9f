/*
 * A flat five-column table model over one folder listing, for the folder and file lists. SetRows
 * swaps in a whole listing through a model reset. data words each cell from its ListingRow, and
 * headerData gives the captions, of which only the first is stored.
 */
#include "app/listing_model.h"

#include "queue/from_listing.h"
#include "text/visible_text.h"

namespace corvina::app {

ListingModel::ListingModel(QObject* parent) : QAbstractTableModel(parent) {}

void ListingModel::SetNameHeader(QString nameHeader) {
  nameHeader_ = std::move(nameHeader);
  // The signal covers all five columns (0 to 4), although only the first caption changes.
  emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void ListingModel::SetRows(std::vector<netdisk::ListingRow> rows) {
  // The reset replaces every row at once, so views drop their selection and read the rows anew.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int ListingModel::rowCount(const QModelIndex& parent) const {
  // A flat table: a valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ListingModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

QVariant ListingModel::data(const QModelIndex& index, int role) const {
  // Rows out of range and roles other than display and tooltip give an empty value. A tooltip
  // shows the same text as its cell.
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const netdisk::ListingRow& row = rows_[static_cast<size_t>(index.row())];
  switch (index.column()) {
    // The service's names as they came, with the characters that would act made visible.
    case 0: return QString::fromStdString(VisibleText(row.name));
    case 1: return QString::fromStdString(VisibleText(row.path));
    case 2: return QString::fromStdString(row.fsId);
    case 3: return QString::fromStdString(queue::ListedSizeCell(row));
    case 4: return QString::fromUtf8(queue::ListedTypeCell(row));
  }
  return {};
}

QVariant ListingModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    // Only column 0's caption is stored. The others go through tr at each call, so they follow the
    // language in use at that moment.
    case 0: return nameHeader_;
    case 1: return tr("原链接");
    case 2: return QStringLiteral("fs_id");
    case 3: return tr("文件大小");
    case 4: return tr("类型");
  }
  return {};
}

}  // namespace corvina::app
