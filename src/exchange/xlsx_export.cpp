#include "exchange/xlsx_export.h"

#include <cerrno>

#include <xlsxwriter.h>

#include <array>
#include <string_view>

#include "exchange/file_io.h"
#include "exchange/spreadsheet_export.h"
#include "text/utf8.h"

namespace corvina::exchange {
namespace {

// Excel keeps a cell's text to 32,767 UTF-16 units, as the .xls writer does; libxlsxwriter
// refuses a text of more code points than that.
constexpr std::size_t kMaxCellUnits = 32767;

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "_xHHHH_" in a cell's text stands for the character U+HHHH to every reader of the format
// (ECMA-376, ST_Xstring), so one meant literally starts with an escaped "_".
bool EscapeLooksLikeAt(std::string_view text, std::size_t pos) {
  return pos + 7 <= text.size() && text[pos] == '_' && text[pos + 1] == 'x' &&
         IsHex(text[pos + 2]) && IsHex(text[pos + 3]) && IsHex(text[pos + 4]) &&
         IsHex(text[pos + 5]) && text[pos + 6] == '_';
}

// U+FFFE and U+FFFF cannot stand in XML at all.
constexpr std::string_view kUFFFE = "\xEF\xBF\xBE", kUFFFF = "\xEF\xBF\xBF";

// The cell's text as the workbook file holds it: valid UTF-8, escaped where the format
// needs it (libxlsxwriter escapes control characters itself), and cut before the first
// character that would take it past kMaxCellUnits (`cut` is then set). `valid` and `out` are
// buffers the result may live in.
std::string_view CellText(const std::string& cell, std::string& valid, std::string& out, bool& cut) {
  std::string_view text = cell;
  if (!IsValidUtf8(text)) {
    valid = ToValidUtf8(text);
    text = valid;
  }
  // No more units than bytes: most texts need no count and no escape.
  if (text.size() <= kMaxCellUnits && text.find("_x") == std::string_view::npos &&
      text.find(kUFFFE) == std::string_view::npos && text.find(kUFFFF) == std::string_view::npos) {
    return text;
  }
  out.clear();
  std::size_t units = 0, written = 0;  // the cell's UTF-16 units; code points written
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp;
    const std::size_t length = DecodeUtf8(text, pos, cp);
    std::string_view piece = text.substr(pos, length);
    std::size_t points = 1;
    if (cp == 0xFFFE || cp == 0xFFFF || EscapeLooksLikeAt(text, pos)) {
      piece = cp == 0xFFFE ? "_xFFFE_" : cp == 0xFFFF ? "_xFFFF_" : "_x005F_";
      points = piece.size();
    }
    units += cp > 0xFFFF ? 2 : 1;
    if (units > kMaxCellUnits || written + points > kMaxCellUnits) {
      cut = true;
      break;
    }
    written += points;
    out += piece;
    pos += length;
  }
  return out;
}

class Workbook {
 public:
  explicit Workbook(const std::string& fileName) {
    lxw_workbook_options options{};
    // Each row goes to a temporary file as it is written, so a long list needs no more
    // memory than a short one.
    options.constant_memory = LXW_TRUE;
    book_ = workbook_new_opt(fileName.c_str(), &options);
    if (book_) sheet_ = workbook_add_worksheet(book_, "Sheet1");
  }
  ~Workbook() {
    if (book_) workbook_close(book_);
  }
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  bool ok() const { return sheet_ != nullptr && ok_; }

  // A row of text cells from column A. An empty text leaves its cell blank: the format has
  // no empty text cell to write.
  void WriteRow(lxw_row_t row, const std::array<std::string_view, kSheetColumns.size()>& cells) {
    for (std::size_t c = 0; c < cells.size() && ok_; ++c) {
      if (cells[c].empty()) continue;
      // Cells need a terminated text; most fit the buffer kept for that.
      text_.assign(cells[c]);
      ok_ = worksheet_write_string(sheet_, row, static_cast<lxw_col_t>(c), text_.c_str(),
                                   nullptr) == LXW_NO_ERROR;
    }
  }

  // Writes the file; false when any step failed.
  bool Close() {
    lxw_workbook* book = book_;
    book_ = nullptr;
    return book && workbook_close(book) == LXW_NO_ERROR && ok_;
  }

 private:
  lxw_workbook* book_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  bool ok_ = true;
  std::string text_;
};

bool WriteWorkbook(const std::string& fileName, const std::vector<QueueRow>& exportList,
                   XlsxResult& result) {
  Workbook book(fileName);
  if (!book.ok()) return false;
  std::array<std::string_view, kSheetColumns.size()> cells;
  for (std::size_t c = 0; c < cells.size(); ++c) cells[c] = kSheetHeaders[c];
  book.WriteRow(0, cells);
  std::array<std::string, kSheetColumns.size()> valid, escaped;
  lxw_row_t row = 1;
  for (const QueueRow& listed : exportList) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      bool cut = false;
      cells[c] = CellText(listed[kSheetColumns[c]], valid[c], escaped[c], cut);
      if (cut) ++result.cellsCut;
    }
    book.WriteRow(row++, cells);
    if (!book.ok()) break;
  }
  const bool whole = book.ok();
  return book.Close() && whole;
}

}  // namespace

XlsxResult ExportXlsx(const std::string& path, const std::vector<QueueRow>& exportList) {
  XlsxResult result;
  result.rowsInList = exportList.size();
  if (exportList.size() > kXlsxMaxDataRows) {
    result.outcome = XlsxOutcome::kTooManyRows;
    return result;
  }
  // The library says only that it failed, not why: EIO stands for its reasons.
  FileWriteResult written = WriteWholeFileWith(path, [&](int, const std::string& name) {
    return WriteWorkbook(name, exportList, result) ? 0 : EIO;
  });
  if (!written) {
    result.outcome = XlsxOutcome::kCannotWrite;
    result.writeError = std::move(written.error);
    result.cellsCut = 0;
    return result;
  }
  result.rowsWritten = exportList.size();
  return result;
}

}  // namespace corvina::exchange
