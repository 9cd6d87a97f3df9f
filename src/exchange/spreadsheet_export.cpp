/*
 * Builds the .xls bytes in memory first and then writes them as one whole file. ExportSpreadsheet
 * reports the row counts from the build along with how the write ended.
 */
#include "exchange/spreadsheet_export.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "exchange/file_io.h"
#include "exchange/xls_writer.h"

namespace corvina::exchange {

SpreadsheetWorkbook BuildSpreadsheet(const std::vector<QueueRow>& exportList) {
  XlsWorkbook book("Sheet1");
  // Room for the header plus the list, capped at the sheet's row limit, times the ten columns.
  book.Reserve(std::min(exportList.size() + 1, XlsWorkbook::kMaxRows) * kSheetHeaders.size());
  std::array<std::string_view, kSheetHeaders.size()> cells;
  for (size_t c = 0; c < cells.size(); ++c) cells[c] = kSheetHeaders[c];
  book.AddRow(cells);

  SpreadsheetWorkbook out;
  for (const QueueRow& row : exportList) {
    for (size_t c = 0; c < cells.size(); ++c) cells[c] = row[kSheetColumns[c]];
    // AddRow returns false once the sheet is full, and the rest of the list is then counted as
    // left out.
    if (!book.AddRow(cells)) break;
    ++out.rowsWritten;
  }
  out.rowsLeftOut = exportList.size() - out.rowsWritten;
  out.bytes = book.FileBytes();
  return out;
}

SpreadsheetResult ExportSpreadsheet(const std::string& path,
                                    const std::vector<QueueRow>& exportList) {
  SpreadsheetWorkbook book = BuildSpreadsheet(exportList);
  SpreadsheetResult result;
  result.rowsWritten = book.rowsWritten;
  result.rowsLeftOut = book.rowsLeftOut;
  if (FileWriteResult written = WriteWholeFile(path, book.bytes); !written) {
    result.outcome = SpreadsheetOutcome::kCannotWrite;
    result.writeError = std::move(written.error);
  } else if (book.rowsLeftOut > 0) {
    result.outcome = SpreadsheetOutcome::kRowsLeftOut;
  }
  return result;
}

}  // namespace corvina::exchange
