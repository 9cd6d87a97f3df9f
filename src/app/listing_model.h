// The two browse lists: the folders and the files of the browsed folder, one listing at a
// time. Columns: name, path, fs_id, size, type (path, fs_id and size stay hidden in the view).
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "netdisk/netdisk.h"

namespace corvina::app {

class ListingModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit ListingModel(QObject* parent = nullptr);

  // The first column's caption ("文件夹" or "文件"), in the user's language; the other
  // captions are worded as the view asks for them.
  void SetNameHeader(QString nameHeader);

  void SetRows(std::vector<netdisk::ListingRow> rows);
  void Clear() { SetRows({}); }
  const std::vector<netdisk::ListingRow>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QString nameHeader_;
  std::vector<netdisk::ListingRow> rows_;
};

}  // namespace corvina::app
