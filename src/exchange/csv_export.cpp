/*
 * Writes the export list as CSV text: a byte order mark, the spreadsheet headers, then each row's
 * cells in kSheetColumns order. Every field goes through AppendField, and every record ends in CR
 * LF.
 */
#include "exchange/csv_export.h"

#include <string_view>

#include "exchange/spreadsheet_export.h"

namespace corvina::exchange {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool StartsLikeAFormula(std::string_view cell) {
  if (cell.empty()) return false;
  switch (cell.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r': return true;
    default: return false;
  }
}

// One field: guarded, then quoted when it holds a comma, a quote, CR or LF (quotes doubled).
void AppendField(std::string& out, std::string_view cell) {
  const bool guard = StartsLikeAFormula(cell);
  const bool quote = cell.find_first_of(",\"\r\n") != std::string_view::npos;
  // The apostrophe goes inside the quotes, so a cell such as =a,b comes out as "'=a,b" and the
  // guard stays part of the cell's text.
  if (quote) out += '"';
  if (guard) out += '\'';
  if (!quote) {
    out += cell;
    return;
  }
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string BuildCsvExport(const std::vector<QueueRow>& exportList) {
  // Counts each cell plus its comma, CR LF per row, and room for the header; quoting can still
  // make the string grow past this.
  std::size_t estimate = kByteOrderMark.size() + 128;
  for (const QueueRow& row : exportList) {
    for (Column c : kSheetColumns) estimate += row[c].size() + 1;
    estimate += 2;
  }
  std::string out;
  out.reserve(estimate);
  out += kByteOrderMark;
  for (std::size_t c = 0; c < kSheetHeaders.size(); ++c) {
    if (c > 0) out += ',';
    AppendField(out, kSheetHeaders[c]);
  }
  out += "\r\n";
  for (const QueueRow& row : exportList) {
    for (std::size_t c = 0; c < kSheetColumns.size(); ++c) {
      if (c > 0) out += ',';
      AppendField(out, row[kSheetColumns[c]]);
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace corvina::exchange
