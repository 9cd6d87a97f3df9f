/*
 * Copies the selected queue rows into a new staging list, column by column, leaving out fid and
 * 文件类型.
 */
#include "exchange/export_list.h"

#include <string>

namespace corvina::exchange {

std::vector<QueueRow> FillExportList(const std::vector<QueueRow>& queue, FillSelection selection) {
  static constexpr Column kCopied[] = {kName,      kStatus,  kLink,     kCode, kPath,
                                       kShareTime, kAccount, kValidity, kSize};
  std::vector<QueueRow> list;
  list.reserve(queue.size());
  for (const QueueRow& row : queue) {
    if (selection == FillSelection::kShared && !IsShared(row)) continue;
    QueueRow& copy = list.emplace_back();
    // The size already counts this new row, so numbers run 1, 2, 3 even where kShared skips queue
    // rows.
    copy[kNumber] = std::to_string(list.size());
    for (Column c : kCopied) copy[c] = row[c];
  }
  return list;
}

}  // namespace corvina::exchange
