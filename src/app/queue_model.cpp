/*
 * Presents the share queue to a Qt table view without copying it: the model keeps only its own row
 * count and reads each cell from the queue when the view asks. The queue's observer may fire on
 * any thread; it only posts through the relay to start a single-shot timer, whose timeout runs
 * Sync. Sync drains the queue's collected changes, replays inserts and removals as row signals,
 * and falls back to a full reset when a step does not fit or the counts disagree. data() derives
 * the tint and icon from each row's latest result, drawing rows being shared in blue.
 */
#include "app/queue_model.h"

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QStyle>

#include "text/visible_text.h"
#include "uikit/queue_columns.h"
#include "uikit/words.h"

namespace corvina::app {

QueueModel::QueueModel(queue::ShareQueue& queue, int refreshMs, QObject* parent)
    : QAbstractTableModel(parent), queue_(queue), relay_(std::make_shared<UiRelay>(this)) {
  // The starting count is taken and the pending changes discarded together, so Sync later replays
  // only changes made after this point.
  rows_ = queue_.RowCount();
  queue_.TakeChanges();
  refresh_.setSingleShot(true);
  refresh_.setInterval(refreshMs);
  connect(&refresh_, &QTimer::timeout, this, &QueueModel::Sync);
  // The observer fires once per batch of changes, from whichever thread wrote first.
  std::weak_ptr<UiRelay> relay = relay_;
  // The observer holds only a weak pointer, so once the relay is gone it does nothing; the posted
  // task starts the timer only when it is idle, so a burst of writes gives one Sync per interval.
  queue_.SetObserver([this, relay] {
    if (auto r = relay.lock())
      r->Post([this] {
        if (!refresh_.isActive()) refresh_.start();
      });
  });
}

QueueModel::~QueueModel() {
  relay_->Detach();
  // Clearing the observer leaves the queue with no callback into this model.
  queue_.SetObserver({});
}

void QueueModel::Sync() {
  // Stopping the timer means an explicit Sync also stands in for the pending refresh, since the
  // changes it would apply are taken now.
  refresh_.stop();
  const queue::QueueChanges changes = queue_.TakeChanges();
  if (changes.Empty()) return;
  bool reset = false;
  // A Reset anywhere in the batch makes the individual steps meaningless, so they are not
  // replayed.
  for (const auto& step : changes.structure) {
    if (step.kind == queue::StructureChange::Kind::Reset) reset = true;
  }
  if (!reset) {
    for (const auto& step : changes.structure) {
      // Empty steps are skipped; they would give Qt a range whose last row is before its first.
      if (step.count <= 0) continue;
      if (step.kind == queue::StructureChange::Kind::Inserted) {
        // An insert may start at rows_, appending: rows_=5, first=5, count=3 signals rows 5..7 and
        // rows_ becomes 8. A start beyond that means the steps and the model disagree, and a reset
        // follows.
        if (step.first < 0 || step.first > rows_) {
          reset = true;
          break;
        }
        beginInsertRows({}, step.first, step.first + step.count - 1);
        rows_ += step.count;
        endInsertRows();
      } else {
        // A removal must lie wholly within the current rows: with rows_=5, first=3 and count=2
        // removes rows 3..4, while count=3 would overrun and forces a reset.
        if (step.first < 0 || step.first + step.count > rows_) {
          reset = true;
          break;
        }
        beginRemoveRows({}, step.first, step.first + step.count - 1);
        rows_ -= step.count;
        endRemoveRows();
      }
    }
  }
  // A structural change from another thread may have arrived since; the queue is the truth.
  if (reset || rows_ != queue_.RowCount()) {
    beginResetModel();
    // After a reset every range is stale, so no dataChanged follows it.
    rows_ = queue_.RowCount();
    endResetModel();
    return;
  }
  // Ranges starting past the end are dropped and the rest clipped to the last row: with rows_=10,
  // a range 8..15 signals rows 8..9 across every view column, for text, tint and icon.
  for (const auto& [first, last] : changes.ChangedRanges()) {
    if (first >= rows_) continue;
    emit dataChanged(index(first, 0), index(std::min(last, rows_ - 1), kViewColumnCount - 1),
                     {Qt::DisplayRole, Qt::BackgroundRole, Qt::DecorationRole});
  }
}

void QueueModel::Retranslate() {
  emit headerDataChanged(Qt::Horizontal, 0, kViewColumnCount - 1);
  if (rows_ > 0) {
    // Of the cells, only 结果 gets its text from language-dependent words, so only that column is
    // refreshed.
    emit dataChanged(index(0, kResultColumn), index(rows_ - 1, kResultColumn), {Qt::DisplayRole});
  }
}

int QueueModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int QueueModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kViewColumnCount;
}

namespace {

using ResultKind = queue::RowResult::Kind;

// A row's tint: its result's hue mixed lightly into the palette's base colour, so the text
// keeps the palette's contrast on a light and on a dark theme alike.
QColor MixedIntoBase(const QColor& hue) {
  // The base colour is read on every call, so a palette change shows at the next repaint.
  const QColor base = QApplication::palette().color(QPalette::Base);
  constexpr int kHuePercent = 22;
  // An integer weighted average, 78% base and 22% hue: a white base channel 255 with a hue channel
  // 220 gives (255*78 + 220*22)/100 = 247.
  auto mix = [](int a, int b) { return (a * (100 - kHuePercent) + b * kHuePercent) / 100; };
  return QColor(mix(base.red(), hue.red()), mix(base.green(), hue.green()),
                mix(base.blue(), hue.blue()));
}

QColor Tint(ResultKind kind) {
  switch (kind) {
    case ResultKind::Shared: return MixedIntoBase(QColor(40, 170, 70));
    case ResultKind::Failed: return MixedIntoBase(QColor(220, 50, 50));
    case ResultKind::Unknown: return MixedIntoBase(QColor(230, 160, 20));
    case ResultKind::Skipped:
    case ResultKind::AsStored: break;
  }
  // An invalid colour, which data() turns into no background.
  return {};
}

QIcon ResultIcon(ResultKind kind) {
  QStyle* style = QApplication::style();
  switch (kind) {
    case ResultKind::Shared: return style->standardIcon(QStyle::SP_DialogApplyButton);
    case ResultKind::Failed: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case ResultKind::Unknown: return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case ResultKind::Skipped:
    case ResultKind::AsStored: break;
  }
  // A null icon, which data() turns into no decoration.
  return {};
}

}  // namespace

QVariant QueueModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // Background applies to every column; the icon goes only in the 结果 column.
  if (role == Qt::BackgroundRole ||
      (role == Qt::DecorationRole && index.column() == kResultColumn)) {
    // A row being shared overrides its stored result: a blue tint and a reload icon.
    if (queue_.BeingShared(index.row())) {
      if (role == Qt::DecorationRole) {
        return QApplication::style()->standardIcon(QStyle::SP_BrowserReload);
      }
      return MixedIntoBase(QColor(40, 120, 220));
    }
    const std::optional<queue::RowResult> result = queue_.Result(index.row());
    if (!result) return {};
    if (role == Qt::DecorationRole) {
      const QIcon icon = ResultIcon(result->kind);
      return icon.isNull() ? QVariant() : QVariant(icon);
    }
    const QColor tint = Tint(result->kind);
    return tint.isValid() ? QVariant(tint) : QVariant();
  }
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  // The 结果 text comes from the row's result, not from a cell; the tooltip shows the same text as
  // the cell.
  if (index.column() == kResultColumn) return uikit::ResultWords(queue_.Result(index.row()));
  // Names and paths are the service's text, imports the user's: a line break or a reversing
  // mark in them is shown, not obeyed. The cells keep the text as it came.
  return QString::fromStdString(VisibleText(queue_.Cell(index.row(), index.column())));
}

QVariant QueueModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section == kResultColumn) return tr("结果");
  // Sections past the queue's own columns, other than 结果, have no caption.
  if (section < 0 || section >= kColumnCount) return {};
  return uikit::QueueColumnHeader(section);
}

}  // namespace corvina::app
