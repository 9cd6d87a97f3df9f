// The data package: the program's own re-importable text file of the share queue.
//
// One record per row: "【" F1 "======" F2 ... "======" F11 "】" CR LF, GBK bytes, fields
// verbatim. Field order (queue column): 文件名 1, 分享账号 8, 文件大小 10, fid 5, 原链接 6,
// 文件类型 11, 状态 2, 分享链接 3, 密码 4, 分享时间 7, 链接有效期 9. The row number is
// not stored; an import numbers the rows 1, 2, 3 ...
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// Limits that keep an import's memory bounded whatever the file holds.
inline constexpr std::size_t kMaxImportRows = 1'000'000;
inline constexpr std::size_t kMaxRecordBytes = 1 << 20;  // one record, as UTF-8

enum class ImportFailure {
  kNone,
  kCannotRead,      // the file could not be opened or read
  kNoRecords,       // not one complete record
  kTooManyRecords,  // more than kMaxImportRows records
  kCancelled,
};

struct PackageImport {
  std::vector<QueueRow> rows;    // column 0 numbered 1, 2, 3 ...; empty on any failure
  std::size_t skippedLines = 0;  // non-blank lines that held no complete record
  ImportFailure failure = ImportFailure::kNone;
};

// Reads a package (GBK or GB18030 bytes). A record is "【", eleven fields split at the first
// "======" each time, and the rest up to the next "】"; a name holding "======" thus shifts
// the later fields right and the last two end up together in 链接有效期. Mends for files that
// went through other programs, none of which changes what an export writes:
// - A record never reaches past the end of its line (CR LF, LF or a lone CR), so a damaged
//   line is skipped on its own and the next line still imports.
// - Records written one after another without line ends: a record never runs across "】【",
//   and a record whose last field holds a "【" with ten separators after it, or whose "】"
//   is followed by a separator before the next "【", lost its "】" (exports write neither);
//   either way the damaged record is dropped and reading goes on at that "【".
// - A UTF-8 byte order mark at the start is dropped; lines that are valid UTF-8 are then
//   taken as UTF-8.
// - The byte 0x80 standing alone (the euro sign of the system code page) reads as "€".
// Text around records is ignored. A record longer than kMaxRecordBytes is not read.
PackageImport ParseDataPackage(std::string_view fileBytes);

// The same, read from a file piece by piece in bounded memory, so that a window can run it on
// a worker: `progress` hears bytes read and the file's size after each piece, and a set
// `cancel` ends the import (kCancelled).
struct ImportControl {
  std::function<void(std::uint64_t bytesRead, std::uint64_t totalBytes)> progress;
  const std::atomic<bool>* cancel = nullptr;
};
PackageImport ImportDataPackageFile(const std::string& path, const ImportControl& control = {});

}  // namespace corvina::exchange
