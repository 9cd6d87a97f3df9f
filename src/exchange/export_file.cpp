/*
 * Writes queue rows to a file in the chosen format and reports the outcome in one
 * ExportFileResult. The package format is built straight from the queue rows; every other format
 * first goes through FillExportList. Text and CSV bodies are built in memory and written whole,
 * while the two spreadsheet formats write their own files and report rows written, rows left out
 * and any write error.
 */
#include "exchange/export_file.h"

#include "exchange/csv_export.h"
#include "exchange/data_package.h"
#include "exchange/export_list.h"
#include "exchange/spreadsheet_export.h"
#include "exchange/text_export.h"
#include "exchange/xlsx_export.h"

namespace corvina::exchange {
namespace {

// Turns a whole-file write into a result: on failure only the outcome and the error are set, and
// rowsWritten is not filled in; on success `rows` is the count reported.
ExportFileResult Written(const FileWriteResult& written, std::size_t rows) {
  ExportFileResult out;
  if (!written) {
    out.outcome = ExportFileResult::Outcome::CannotWrite;
    out.writeError = written.error;
    return out;
  }
  out.rowsWritten = rows;
  return out;
}

}  // namespace

ExportFileResult ExportFile(ExportFormat format, const std::vector<QueueRow>& rows,
                            const std::string& path, std::string_view separator) {
  ExportFileResult out;
  // An empty queue writes no file at all, whatever the format.
  if (rows.empty()) {
    out.outcome = ExportFileResult::Outcome::Empty;
    return out;
  }
  if (format == ExportFormat::Package) {
    const PackageExport package = BuildDataPackage(rows, PackageSelection::kAll);
    return Written(WriteWholeFile(path, package.bytes), package.exportList.size());
  }
  const std::vector<QueueRow> list = FillExportList(rows, FillSelection::kAll);
  switch (format) {
    case ExportFormat::Text:
      return Written(WriteWholeFile(path, BuildTextExport(list, separator)), list.size());
    case ExportFormat::Csv: return Written(WriteWholeFile(path, BuildCsvExport(list)), list.size());
    case ExportFormat::Xls: {
      const SpreadsheetResult sheet = ExportSpreadsheet(path, list);
      out.rowsWritten = sheet.rowsWritten;
      out.rowsLeftOut = sheet.rowsLeftOut;
      out.writeError = sheet.writeError;
      if (sheet.outcome == SpreadsheetOutcome::kCannotWrite) {
        out.outcome = ExportFileResult::Outcome::CannotWrite;
      } else if (sheet.outcome == SpreadsheetOutcome::kRowsLeftOut) {
        out.outcome = ExportFileResult::Outcome::RowsLeftOut;
      }
      return out;
    }
    case ExportFormat::Xlsx: {
      const XlsxResult book = ExportXlsx(path, list);
      out.rowsWritten = book.rowsWritten;
      // Rows left out are derived from the two counts: a list of 70 rows with 60 written reports
      // 10.
      out.rowsLeftOut = book.rowsInList - book.rowsWritten;
      out.cellsCut = book.cellsCut;
      out.writeError = book.writeError;
      if (book.outcome == XlsxOutcome::kCannotWrite) {
        out.outcome = ExportFileResult::Outcome::CannotWrite;
      } else if (book.outcome == XlsxOutcome::kTooManyRows) {
        out.outcome = ExportFileResult::Outcome::TooManyRows;
      }
      return out;
    }
    // This case returned above, so it never reaches here.
    case ExportFormat::Package: break;
  }
  return out;
}

}  // namespace corvina::exchange
