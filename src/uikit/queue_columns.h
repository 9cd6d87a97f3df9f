// The share queue's columns as every table of them shows them: the captions of row.h and the
// widths the tables start with (0: hidden; fid and 原链接 are read, not shown).
#pragma once

#include <array>

#include "queue/row.h"

class QTableView;

namespace corvina::uikit {

inline constexpr std::array<int, kColumnCount> kQueueColumnWidths = {50,  250, 80,  200,
                                                                     100, 0,   0,   100,
                                                                     100, 100, 100, 100};

// Sets the starting widths of a view over queue rows and hides the columns of width 0.
void ApplyQueueColumnWidths(QTableView& view);

}  // namespace corvina::uikit
