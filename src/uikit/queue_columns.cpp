#include "uikit/queue_columns.h"

#include <QTableView>

namespace corvina::uikit {

void ApplyQueueColumnWidths(QTableView& view) {
  for (int column = 0; column < kColumnCount; ++column) {
    const int width = kQueueColumnWidths[static_cast<std::size_t>(column)];
    if (width == 0)
      view.setColumnHidden(column, true);
    else
      view.setColumnWidth(column, width);
  }
}

}  // namespace corvina::uikit
