// The spreadsheet export: the export list as an .xls workbook, sheet "Sheet1", a header
// row and one row of ten text cells per listed row, in list order.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "exchange/file_io.h"
#include "queue/row.h"

namespace corvina::exchange {

inline constexpr std::array<const char*, 10> kSheetHeaders = {
    "编号",     "文件名",   "状态",       "分享链接", "密码",
    "分享时间", "分享账号", "分享有效期", "文件大小", "原链接"};
// The export-list column behind each sheet column.
inline constexpr std::array<Column, 10> kSheetColumns = {
    kNumber, kName, kStatus, kLink, kCode, kShareTime, kAccount, kValidity, kSize, kPath};

struct SpreadsheetWorkbook {
  std::string bytes;
  std::size_t rowsWritten = 0;  // list rows in the sheet (the header not counted)
  std::size_t rowsLeftOut = 0;  // list rows past the sheet's last row
};

SpreadsheetWorkbook BuildSpreadsheet(const std::vector<QueueRow>& exportList);

enum class SpreadsheetOutcome {
  kDone,
  kCannotWrite,  // the file could not be written at all
  kRowsLeftOut,  // written, but the sheet was full before the list ended
};
struct SpreadsheetResult {
  SpreadsheetOutcome outcome = SpreadsheetOutcome::kDone;
  std::size_t rowsWritten = 0;
  std::size_t rowsLeftOut = 0;
  std::optional<FileWriteError> writeError;  // with kCannotWrite: the file and the cause
};

// Builds the workbook and writes it to `path`, replacing any file of that name.
SpreadsheetResult ExportSpreadsheet(const std::string& path,
                                    const std::vector<QueueRow>& exportList);

}  // namespace corvina::exchange
