// The share queue as the table view sees it. The view asks only for the rows on screen and
// the queue is read cell by cell, so a queue of 100,000 rows costs the view nothing extra.
// Writes from worker threads are collected by the queue and applied here in one batch per
// refresh interval, on the window's thread.
#pragma once

#include <QAbstractTableModel>
#include <QTimer>
#include <memory>

#include "queue/share_queue.h"
#include "uikit/ui_relay.h"

namespace corvina::app {

using uikit::UiRelay;
using uikit::UiRelayPtr;

// The model holds the twelve cells and, last, the 结果 column: the outcome of each row's latest
// share attempt, which the queue keeps beside the cells (exports never see it). The window
// shows 结果 right after 状态. Each row is tinted by that outcome, and 结果 carries its icon.
inline constexpr int kResultColumn = kColumnCount;
inline constexpr int kViewColumnCount = kColumnCount + 1;

class QueueModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // `queue` must outlive the model. `refreshMs` bounds how often cell writes reach the view.
  explicit QueueModel(queue::ShareQueue& queue, int refreshMs = 40, QObject* parent = nullptr);
  ~QueueModel() override;

  // Applies every change the queue has collected; call right after changing the queue's
  // rows on this thread so the view never lags behind a structural change.
  void Sync();

  // The captions and the 结果 column in the language now installed.
  void Retranslate();

  queue::ShareQueue& queue() const { return queue_; }
  queue::RowId IdAt(int row) const { return queue_.IdAt(row); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  queue::ShareQueue& queue_;
  int rows_ = 0;
  QTimer refresh_;
  UiRelayPtr relay_;
};

}  // namespace corvina::app
