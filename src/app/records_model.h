// The account's share records as the 分享记录 window shows them: a table over one vector of
// records, filtered and sorted by a proxy, so that 20,000 records cost the view only the rows
// on screen. The texts the view shows most (path, link, code, creation time) are made once,
// off the window's thread, when the records arrive (RecordRowsOf); the words that follow the
// language (状态, 有效期) are made when a cell is shown.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "netdisk/netdisk.h"
#include "netdisk/share_records.h"

namespace corvina::app {

// One record and what the window shows of it.
struct RecordRow {
  netdisk::ShareRecord record;
  netdisk::RecordValidity validity;
  QString path;  // control characters made visible
  QString link;  // the same
  QString code;
  QString created;  // date-time text; empty when the service gave no time
  // What the last cancel of this record came to, when it did not cancel it: the failure of
  // its call, or Cancelled when a stop left its call out.
  std::optional<netdisk::Failure> cancelFailure;
};
// The rows of `records`, in their order; the texts made here, on any thread.
std::vector<RecordRow> RecordRowsOf(std::vector<netdisk::ShareRecord> records);

class RecordsModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kFile, kLink, kCode, kCreated, kValidity, kState, kColumns };

  using QAbstractTableModel::QAbstractTableModel;

  // Replaces every row (one reset: cheap for the view whatever the count).
  void SetRows(std::vector<RecordRow> rows);
  const std::vector<RecordRow>& Rows() const { return rows_; }
  const RecordRow& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }

  // After a cancel: the shares cancelled now say so; the others carry why not.
  void MarkCancelled(const std::unordered_set<std::uint64_t>& shareIds);
  void MarkNotCancelled(const std::unordered_set<std::uint64_t>& shareIds,
                        const netdisk::Failure& failure);

  // Whether row `a` goes before row `b` when sorted by `column`, ascending.
  bool Less(int a, int b, int column) const;

  // Headers and word columns in the language now installed.
  void Retranslate();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  QString StateText(const RecordRow& row) const;
  void ChangedRows(const std::vector<int>& rows);

  std::vector<RecordRow> rows_;
};

// The filter box and the sorting: a record is shown when its path or its link (as shown)
// holds the filter text, letter case aside; an empty filter shows every record.
class RecordsFilter final : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit RecordsFilter(RecordsModel* model, QObject* parent = nullptr);
  void SetFilterText(const QString& text);
  // The model's rows in the order shown: all of them, or those of the proxy indexes given
  // (one per row, as a view's selectedRows() gives them).
  std::vector<int> ShownRows() const;
  std::vector<int> RowsOf(const QModelIndexList& proxyRows) const;

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  RecordsModel* model_;
  QString text_;
};

// The clipboard's text for records: one "link 提取码: code" line each (the link alone when
// it has no code), in the order given.
QString ClipboardLines(const std::vector<const netdisk::ShareRecord*>& records);

}  // namespace corvina::app
