/*
 * Gives the queue table its translated header captions and its column widths. Both are indexed by
 * column from 0 to kColumnCount - 1.
 */
#include "uikit/queue_columns.h"

#include <QCoreApplication>
#include <QTableView>

namespace corvina::uikit {

namespace {

// row.h's captions, spelt out again where the translation tools can find them; a test holds
// the two tables to the same texts.
constexpr std::array<const char*, kColumnCount> kHeaderSources = {
    QT_TRANSLATE_NOOP("QueueColumns", "编号"),     QT_TRANSLATE_NOOP("QueueColumns", "文件名"),
    QT_TRANSLATE_NOOP("QueueColumns", "状态"),     QT_TRANSLATE_NOOP("QueueColumns", "分享链接"),
    QT_TRANSLATE_NOOP("QueueColumns", "密码"),     QT_TRANSLATE_NOOP("QueueColumns", "fid"),
    QT_TRANSLATE_NOOP("QueueColumns", "原链接"),   QT_TRANSLATE_NOOP("QueueColumns", "分享时间"),
    QT_TRANSLATE_NOOP("QueueColumns", "分享账号"), QT_TRANSLATE_NOOP("QueueColumns", "链接有效期"),
    QT_TRANSLATE_NOOP("QueueColumns", "文件大小"), QT_TRANSLATE_NOOP("QueueColumns", "文件类型")};

}  // namespace

// Out-of-range columns give an empty string. The sources are marked in the "QueueColumns" context,
// and translate looks them up in that same context.
QString QueueColumnHeader(int column) {
  if (column < 0 || column >= kColumnCount) return {};
  return QCoreApplication::translate("QueueColumns",
                                     kHeaderSources[static_cast<std::size_t>(column)]);
}

void ApplyQueueColumnWidths(QTableView& view) {
  for (int column = 0; column < kColumnCount; ++column) {
    const int width = kQueueColumnWidths[static_cast<std::size_t>(column)];
    // A width of 0 hides the column instead of sizing it; every other column gets its fixed width.
    if (width == 0)
      view.setColumnHidden(column, true);
    else
      view.setColumnWidth(column, width);
  }
}

}  // namespace corvina::uikit
