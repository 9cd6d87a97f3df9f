// A minimal Excel 97-2003 workbook (.xls) writer: one worksheet of text cells, stored as a
// BIFF8 "Workbook" stream inside an OLE2 compound file. Strings are kept as UTF-16 in the
// shared string table, so every character survives, emoji included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvina::exchange {

class XlsWorkbook {
 public:
  // A BIFF8 sheet has 65,536 rows and 256 columns.
  static constexpr std::size_t kMaxRows = 65536;
  static constexpr std::size_t kMaxColumns = 256;

  explicit XlsWorkbook(std::string sheetName = "Sheet1");

  // Appends a row of text cells (UTF-8), one per column from A. False, and nothing is
  // added, once the sheet holds kMaxRows rows. Cells past the last column are dropped.
  bool AddRow(std::span<const std::string_view> cells);
  bool AddRow(std::initializer_list<std::string_view> cells) {
    return AddRow(std::span<const std::string_view>(cells.begin(), cells.size()));
  }
  std::size_t RowCount() const { return rowCount_; }
  // Makes room for about `cells` cells, most of them different texts.
  void Reserve(std::size_t cells);

  // The BIFF8 "Workbook" stream and the whole .xls file holding it.
  std::string WorkbookStream() const;
  std::string FileBytes() const;

 private:
  struct Cell {
    std::uint16_t row;
    std::uint16_t column;
    std::uint32_t string;  // index into the shared string table
  };
  std::uint32_t Intern(std::string_view text);
  void AppendWorkbookStream(std::string& out) const;

  std::string sheetName_;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>()(text);
    }
  };
  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> stringIndex_;
  std::vector<const std::string*> strings_;  // in index order; keys of stringIndex_
  std::vector<Cell> cells_;
  std::size_t rowCount_ = 0;
  std::size_t columnCount_ = 0;
};

// Wraps `stream` as the only stream, named "Workbook", of an OLE2 compound file (version 3,
// 512-byte sectors). Streams shorter than 4,096 bytes are padded with zero bytes so the
// stream lives in regular sectors.
std::string CompoundFileWithWorkbook(std::string stream);
// The same in place: `file` holds 512 bytes of room for the header, then the stream.
void FinishCompoundFile(std::string& file);

}  // namespace corvina::exchange
