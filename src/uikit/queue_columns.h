// The share queue's columns as every table of them shows them: the captions of row.h in the
// user's language and the widths the tables start with (0: hidden; fid and 原链接 are read,
// not shown).
#pragma once

#include <QString>
#include <array>

#include "queue/row.h"

class QTableView;

namespace corvina::uikit {

inline constexpr std::array<int, kColumnCount> kQueueColumnWidths = {50, 250, 80,  200, 100, 0,
                                                                     0,  100, 100, 100, 100, 100};

// The caption of `column` (0 to kColumnCount - 1) in the user's language; "" for others.
QString QueueColumnHeader(int column);

// Sets the starting widths of a view over queue rows and hides the columns of width 0.
void ApplyQueueColumnWidths(QTableView& view);

}  // namespace corvina::uikit
