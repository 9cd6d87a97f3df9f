/*
 * Turns a successful share into the texts of its row cells. ValidityCell maps each validity to its
 * cell text, and CellsForSuccess fills the six cells in SuccessCells' field order.
 */
#include "queue/share_cells.h"

#include "text/cell_values.h"

namespace corvina::queue {

std::string_view ValidityCell(netdisk::Validity validity) {
  switch (validity) {
    case netdisk::Validity::OneDay: return cells::kOneDay;
    case netdisk::Validity::SevenDays: return cells::kSevenDays;
    case netdisk::Validity::ThirtyDays: return cells::kThirtyDays;
    // Permanent, and any value outside the listed cases, falls through to the permanent text
    // below.
    case netdisk::Validity::Permanent: break;
  }
  return cells::kPermanent;
}

SuccessCells CellsForSuccess(const std::string& link, const std::string& code,
                             netdisk::Validity validity, const std::string& account, WallTime at) {
  return {std::string(cells::kShared),        link, code, DateTimeText(at), account,
          std::string(ValidityCell(validity))};
}

}  // namespace corvina::queue
