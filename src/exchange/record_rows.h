// The account's share records as rows of the queue's twelve columns, so that every export
// format takes them as it takes the queue's rows.
#pragma once

#include <string_view>
#include <vector>

#include "netdisk/share_records.h"
#include "queue/row.h"

namespace corvina::exchange {

// One row per record, in the order given, numbered 1, 2, 3 ... in column 0:
//   文件名  the last part of the record's path;
//   状态    "成功" for a working link (as a shared row says), else "已过期", "已取消" or
//           "不可用";
//   分享链接, 密码, 原链接 (the path) as the service sent them;
//   fid     the first shared item's fs_id, empty when the record names none;
//   分享时间 the creation time as a date-time text, empty when the service gave none;
//   分享账号 `account`;
//   链接有效期 "永久", "<N>天" or the date-time text of its end;
//   文件大小, 文件类型 empty (the records do not say).
std::vector<QueueRow> RecordRows(const std::vector<const netdisk::ShareRecord*>& records,
                                 std::string_view account);

}  // namespace corvina::exchange
