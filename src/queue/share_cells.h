// What a share result writes into its queue row: the texts of the status, link, code, time,
// account and validity cells.
#pragma once

#include <string>
#include <string_view>

#include "netdisk/netdisk.h"
#include "queue/clock.h"

namespace corvina::queue {

// "成功", "失败110", "失败"
const char* OutcomeText(netdisk::ShareOutcome outcome);
// "0" -> "永久", "7" -> "7天", "1" -> "1天"; anything else "".
std::string PeriodDisplay(std::string_view period);

// The six cells a success writes: columns 2, 3, 4, 7, 8 and 9 of the row.
struct SuccessCells {
  std::string status;    // "成功"
  std::string link;
  std::string code;
  std::string time;      // the date-time text of the moment of success
  std::string account;
  std::string validity;  // PeriodDisplay(period)
};
SuccessCells CellsForSuccess(const std::string& link, const std::string& code,
                             std::string_view period, const std::string& account, WallTime at);

}  // namespace corvina::queue
