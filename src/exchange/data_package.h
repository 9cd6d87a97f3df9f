// The data package: the program's own re-importable text file of the share queue.
//
// One record per row: "【" F1 "======" F2 ... "======" F11 "】" CR LF, GBK bytes, fields
// verbatim. Field order (queue column): 文件名 1, 分享账号 8, 文件大小 10, fid 5, 原链接 6,
// 文件类型 11, 状态 2, 分享链接 3, 密码 4, 分享时间 7, 链接有效期 9. The row number is
// not stored; an import numbers the rows 1, 2, 3 ...
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "queue/row.h"

namespace corvina::exchange {

// The queue column each record field comes from and goes back to, in record order.
inline constexpr std::array<Column, 11> kPackageFields = {
    kName, kAccount, kSize, kFid, kPath, kType, kStatus, kLink, kCode, kShareTime, kValidity};

enum class PackageSelection { kAll, kNotShared };

struct PackageExport {
  std::string bytes;  // the whole file, GBK (GB18030 for characters GBK lacks)
  // What the export window lists afterwards: the written rows numbered 1, 2, 3 ... with
  // columns 1, 2, 3, 4, 7, 8, 9 and 10 copied; 5, 6 and 11 stay empty.
  std::vector<QueueRow> exportList;
};

// Builds the package of the queue rows the selection takes (kNotShared: status not
// exactly "成功"). No row selected gives zero bytes.
PackageExport BuildDataPackage(const std::vector<QueueRow>& queue, PackageSelection selection);

struct PackageImport {
  std::vector<QueueRow> rows;    // column 0 numbered 1, 2, 3 ...
  std::size_t skippedLines = 0;  // non-blank lines that held no complete record
};

// Reads a package file (GBK or GB18030 bytes). A record is "【", eleven fields split at the
// first "======" each time, and the rest up to the next "】"; a name holding "======" thus
// shifts the later fields right and the last two end up together in 链接有效期. A record
// never reaches past the end of its line, so a damaged line is skipped on its own and the
// next line still imports. Text around records is ignored.
PackageImport ParseDataPackage(std::string_view fileBytes);

}  // namespace corvina::exchange
