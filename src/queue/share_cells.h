// What a share result writes into its queue row: the texts of the status, link, code, time,
// account and validity cells.
#pragma once

#include <string>
#include <string_view>

#include "netdisk/netdisk.h"
#include "queue/clock.h"

namespace corvina::queue {

// The 链接有效期 cell of a validity: "永久", "1天", "7天", "30天".
std::string_view ValidityCell(netdisk::Validity validity);

// The six cells a success writes: columns 2, 3, 4, 7, 8 and 9 of the row.
struct SuccessCells {
  std::string status;  // "成功"
  std::string link;
  std::string code;
  std::string time;  // the date-time text of the moment of success
  std::string account;
  std::string validity;  // ValidityCell
};
SuccessCells CellsForSuccess(const std::string& link, const std::string& code,
                             netdisk::Validity validity, const std::string& account, WallTime at);

}  // namespace corvina::queue
