// One export of a list of queue rows into a file of any of the formats, the way every front
// end makes it: the text, spreadsheet and CSV forms take the rows as an export list
// (FillExportList, every row), the data package takes them as they are. The file is written
// whole or not at all (file_io.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/file_io.h"
#include "queue/row.h"

namespace corvina::exchange {

enum class ExportFormat { Text, Xls, Xlsx, Csv, Package };

struct ExportFileResult {
  enum class Outcome {
    Done,
    Empty,        // no row to export: nothing was written
    CannotWrite,  // `writeError` says why
    RowsLeftOut,  // .xls: written, but the sheet was full before the list ended
    TooManyRows,  // .xlsx: the list is longer than a sheet holds; nothing was written
  };
  Outcome outcome = Outcome::Done;
  std::size_t rowsWritten = 0;
  std::size_t rowsLeftOut = 0;
  std::size_t cellsCut = 0;  // .xlsx: cells cut to what a spreadsheet cell holds
  std::optional<FileWriteError> writeError;
};

// Writes `rows` to `path` in `format`; `separator` is the text export's.
ExportFileResult ExportFile(ExportFormat format, const std::vector<QueueRow>& rows,
                            const std::string& path, std::string_view separator = "|");

}  // namespace corvina::exchange
