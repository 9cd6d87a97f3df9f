#include "queue/share_cells.h"

namespace corvina::queue {

const char* OutcomeText(netdisk::ShareOutcome outcome) {
  switch (outcome) {
    case netdisk::ShareOutcome::Success: return "成功";
    case netdisk::ShareOutcome::RateLimited: return "失败110";
    case netdisk::ShareOutcome::Failed: break;
  }
  return "失败";
}

std::string PeriodDisplay(std::string_view period) {
  if (period == "0") return "永久";
  if (period == "7") return "7天";
  if (period == "1") return "1天";
  return {};
}

SuccessCells CellsForSuccess(const std::string& link, const std::string& code,
                             std::string_view period, const std::string& account, WallTime at) {
  return {OutcomeText(netdisk::ShareOutcome::Success), link, code, DateTimeText(at), account,
          PeriodDisplay(period)};
}

}  // namespace corvina::queue
