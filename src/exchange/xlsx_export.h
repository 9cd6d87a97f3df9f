// The .xlsx export: the export list as an Office Open XML workbook, sheet "Sheet1", with the
// columns and header row of the .xls export and one row of text cells per listed row, in
// list order. Unlike .xls it takes any list up to the sheet's last row; a longer list is
// refused whole, so no file holds part of it without saying so.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "exchange/file_io.h"
#include "queue/row.h"

namespace corvina::exchange {

// A sheet has 1,048,576 rows; the first holds the header.
inline constexpr std::size_t kXlsxMaxDataRows = 1'048'575;

enum class XlsxOutcome {
  kDone,
  kCannotWrite,  // the file could not be written; a file of that name is as it was
  kTooManyRows,  // the list is longer than kXlsxMaxDataRows; nothing was written
};
struct XlsxResult {
  XlsxOutcome outcome = XlsxOutcome::kDone;
  std::size_t rowsWritten = 0;
  std::size_t rowsInList = 0;
  // Cells longer than a spreadsheet cell holds (32,767 characters), written cut to that.
  std::size_t cellsCut = 0;
  // kCannotWrite: the file and the cause.
  std::optional<FileWriteError> writeError;
};

// Writes the workbook to `path`, replacing any file of that name once it is whole.
XlsxResult ExportXlsx(const std::string& path, const std::vector<QueueRow>& exportList);

}  // namespace corvina::exchange
