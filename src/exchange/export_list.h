// The export window's staging list: a snapshot copy of queue rows that the text and
// spreadsheet exports write out. It has the queue's twelve columns, numbers its own rows
// 1, 2, 3 ... in column 0, and never carries fid (5) or 文件类型 (11).
#pragma once

#include <vector>

#include "queue/row.h"

namespace corvina::exchange {

enum class FillSelection { kAll, kShared };

// Copies the queue rows the selection takes (kShared: status exactly "成功") into a new
// staging list: columns 1, 2, 3, 4, 6, 7, 8, 9 and 10 verbatim, column 0 renumbered.
std::vector<QueueRow> FillExportList(const std::vector<QueueRow>& queue, FillSelection selection);

}  // namespace corvina::exchange
