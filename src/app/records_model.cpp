/*
 * Builds the rows of the share-records table and the proxy that filters and sorts them.
 * RecordRowsOf turns fetched records into rows with their display texts prepared; RecordsModel
 * holds the rows, answers the view, and after a cancel marks rows cancelled or records why not,
 * signalling only the 状态 column. RecordsFilter matches the filter text against path and link and
 * sorts through RecordsModel::Less, whose tie-break on creation time and share id keeps equal rows
 * in one order in both directions. ClipboardLines formats records for copying.
 */
#include "app/records_model.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "text/date_time.h"
#include "text/visible_text.h"
#include "uikit/words.h"

namespace corvina::app {
namespace {

// The service's texts with the characters that would act instead of showing made visible.
QString Shown(const std::string& text) { return QString::fromStdString(VisibleText(text)); }

// When a link stops working, for sorting by 有效期: permanent ones last.
std::int64_t EndOf(const RecordRow& row) {
  using Kind = netdisk::RecordValidity::Kind;
  switch (row.validity.kind) {
    // Permanent links take the largest value, so they sort after every dated one.
    case Kind::Permanent: return std::numeric_limits<std::int64_t>::max();
    // Days count from creation: created 1,000,000 with 7 days gives 1,000,000 + 604,800 =
    // 1,604,800; widening to 64 bits keeps days times 86400 from overflowing an int.
    case Kind::Days: return row.record.created + std::int64_t{row.validity.days} * 86400;
    case Kind::Until: break;
  }
  // Until, and any kind the switch does not name, use the stored end time.
  return row.validity.until;
}

}  // namespace

std::vector<RecordRow> RecordRowsOf(std::vector<netdisk::ShareRecord> records) {
  std::vector<RecordRow> rows;
  rows.reserve(records.size());
  // Each record is read for its texts first and only then moved into its row.
  for (netdisk::ShareRecord& record : records) {
    RecordRow& row = rows.emplace_back();
    row.validity = netdisk::RecordValidityOf(record);
    row.path = Shown(record.path);
    row.link = Shown(record.link);
    row.code = Shown(record.code);
    // A creation time of zero is taken as no time and leaves the text empty.
    if (record.created != 0) {
      row.created = QString::fromStdString(DateTimeText(
          std::chrono::system_clock::time_point(std::chrono::seconds(record.created))));
    }
    row.record = std::move(record);
  }
  return rows;
}

void RecordsModel::SetRows(std::vector<RecordRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void RecordsModel::MarkCancelled(const std::unordered_set<std::uint64_t>& shareIds) {
  std::vector<int> changed;
  for (std::size_t k = 0; k < rows_.size(); ++k) {
    RecordRow& row = rows_[k];
    // Rows whose share id is not in the set are left alone; a set matching no row sends no signal.
    if (!shareIds.count(row.record.shareId)) continue;
    row.record.state = netdisk::ShareState::Cancelled;
    row.record.status = netdisk::kRecordStatusCancelled;
    // A cancel that succeeded drops any earlier failure, so the 状态 text comes from the record
    // again.
    row.cancelFailure.reset();
    changed.push_back(static_cast<int>(k));
  }
  ChangedRows(changed);
}

void RecordsModel::MarkNotCancelled(const std::unordered_set<std::uint64_t>& shareIds,
                                    const netdisk::Failure& failure) {
  std::vector<int> changed;
  for (std::size_t k = 0; k < rows_.size(); ++k) {
    RecordRow& row = rows_[k];
    if (!shareIds.count(row.record.shareId)) continue;
    // The record's own state is kept; StateText shows this failure in its place.
    row.cancelFailure = failure;
    changed.push_back(static_cast<int>(k));
  }
  ChangedRows(changed);
}

void RecordsModel::ChangedRows(const std::vector<int>& rows) {
  if (rows.empty()) return;
  // One signal over the span: the proxy re-sorts and re-filters once.
  const auto [first, last] = std::minmax_element(rows.begin(), rows.end());
  emit dataChanged(index(*first, kState), index(*last, kState));
}

bool RecordsModel::Less(int a, int b, int column) const {
  const RecordRow& x = Row(a);
  const RecordRow& y = Row(b);
  // Equal cells keep one order whichever way the column is sorted: by age, then by share.
  const auto tie = [&] {
    return std::pair{x.record.created, x.record.shareId} <
           std::pair{y.record.created, y.record.shareId};
  };
  const auto by = [&](const auto& left, const auto& right) {
    // Strictly less, or equal (neither less than the other) with the tie-break deciding.
    return left < right || (!(right < left) && tie());
  };
  switch (column) {
    case kFile: {
      // Paths compare without regard to case, so a difference in case alone counts as equal and
      // goes to the tie-break.
      const int order = x.path.compare(y.path, Qt::CaseInsensitive);
      return order < 0 || (order == 0 && tie());
    }
    case kLink: return by(x.link, y.link);
    case kCode: return by(x.code, y.code);
    // Sorted by the raw time and then share id, not by the date text.
    case kCreated: return tie();
    case kValidity: return by(EndOf(x), EndOf(y));
    case kState: {
      const auto key = [](const RecordRow& r) {
        // By the state's enum value, then rows with a cancel failure after those without.
        return std::pair{static_cast<int>(r.record.state), r.cancelFailure.has_value()};
      };
      return by(key(x), key(y));
    }
    default: break;
  }
  // An unknown column orders no row before another.
  return false;
}

void RecordsModel::Retranslate() {
  emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
  // Every cell is signalled because 状态 and 有效期, and the failure words, follow the language.
  if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, kColumns - 1));
}

int RecordsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RecordsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QString RecordsModel::StateText(const RecordRow& row) const {
  // A cancel failure replaces the record's state in the 状态 text; a stopped cancel has its own
  // words.
  if (row.cancelFailure) {
    return row.cancelFailure->kind == netdisk::Failure::Kind::Cancelled
               ? uikit::CancelStoppedWords()
               : uikit::CancelFailedWords(*row.cancelFailure);
  }
  return uikit::ShareStateWords(row.record.state, row.record.status);
}

QVariant RecordsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const RecordRow& row = Row(index.row());
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    switch (index.column()) {
      case kFile: return row.path;
      case kLink: return row.link;
      case kCode: return row.code;
      case kCreated: return row.created;
      // Built at display time so the words follow the language.
      case kValidity: return uikit::RecordValidityWords(row.validity);
      case kState: return StateText(row);
      default: break;
    }
  }
  return {};
}

QVariant RecordsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kFile: return tr("文件");
    case kLink: return tr("分享链接");
    case kCode: return tr("提取码");
    case kCreated: return tr("创建时间");
    case kValidity: return tr("有效期");
    case kState: return tr("状态");
    default: break;
  }
  return {};
}

QString ClipboardLines(const std::vector<const netdisk::ShareRecord*>& records) {
  QString text;
  for (const netdisk::ShareRecord* record : records) {
    // Lines are joined by single newlines, with none after the last; an empty list gives an empty
    // string.
    if (!text.isEmpty()) text += '\n';
    text += QString::fromStdString(record->link);
    // The form people paste into posts and messages, whatever language the window speaks.
    if (!record->code.empty())
      text += QStringLiteral(" 提取码: ") + QString::fromStdString(record->code);
  }
  return text;
}

RecordsFilter::RecordsFilter(RecordsModel* model, QObject* parent)
    : QSortFilterProxyModel(parent), model_(model) {
  setSourceModel(model);
  // The state column changes under a cancel; the records stay where the user sees them.
  setDynamicSortFilter(false);
}

void RecordsFilter::SetFilterText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  invalidateFilter();
  // The rows stay sorted only when asked to (a cancel's marks do not move them): the rows a
  // filter brings back are sorted here.
  if (sortColumn() >= 0) sort(sortColumn(), sortOrder());
}

std::vector<int> RecordsFilter::ShownRows() const {
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(rowCount()));
  // Proxy row r is mapped to its source row, giving source rows in on-screen order.
  for (int r = 0; r < rowCount(); ++r) rows.push_back(mapToSource(index(r, 0)).row());
  return rows;
}

std::vector<int> RecordsFilter::RowsOf(const QModelIndexList& proxyRows) const {
  std::vector<int> shown;
  shown.reserve(static_cast<std::size_t>(proxyRows.size()));
  for (const QModelIndex& index : proxyRows) shown.push_back(index.row());
  // Duplicate proxy rows are dropped and the rest put in on-screen order before mapping: proxy
  // rows 4, 1, 4 give the source rows of proxy rows 1 and 4.
  std::sort(shown.begin(), shown.end());
  shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
  std::vector<int> rows;
  rows.reserve(shown.size());
  for (const int r : shown) rows.push_back(mapToSource(index(r, 0)).row());
  return rows;
}

bool RecordsFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
  if (text_.isEmpty()) return true;
  const RecordRow& row = model_->Row(sourceRow);
  return row.path.contains(text_, Qt::CaseInsensitive) ||
         row.link.contains(text_, Qt::CaseInsensitive);
}

bool RecordsFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  // Only the left index's column is used; the proxy compares two cells from the sorted column.
  return model_->Less(left.row(), right.row(), left.column());
}

}  // namespace corvina::app
