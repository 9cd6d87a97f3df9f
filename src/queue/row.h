// One row of the share queue: twelve text cells, addressed by column.
#pragma once

#include <array>
#include <string>

#include "text/cell_values.h"

namespace corvina {

enum Column : int {
  kNumber = 0,     // 编号
  kName = 1,       // 文件名
  kStatus = 2,     // 状态
  kLink = 3,       // 分享链接
  kCode = 4,       // 密码
  kFid = 5,        // fid
  kPath = 6,       // 原链接
  kShareTime = 7,  // 分享时间
  kAccount = 8,    // 分享账号
  kValidity = 9,   // 链接有效期
  kSize = 10,      // 文件大小
  kType = 11,      // 文件类型
};
inline constexpr int kColumnCount = 12;

using QueueRow = std::array<std::string, kColumnCount>;

// The column headers, in order.
inline constexpr auto kColumnHeaders = cells::kColumnNames;
static_assert(kColumnHeaders.size() == kColumnCount);

// A row counts as not yet shared whenever its status is not exactly "成功".
inline bool IsShared(const QueueRow& row) { return row[kStatus] == cells::kShared; }

}  // namespace corvina
