// The .xlsx workbook read back by readers we did not write (openpyxl, LibreOffice when
// installed): every cell where it belongs, as text, whatever the text holds.
#include "exchange/xlsx_export.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "exchange/export_list.h"
#include "exchange/file_io.h"
#include "exchange/spreadsheet_export.h"
#include "fixtures.h"
#include "outside_readers.h"

namespace corvina::exchange {
namespace {

namespace fs = std::filesystem;

using testing::PythonWith;
using testing::RunCommand;
using testing::ShellQuote;

class XlsxExport : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/corvina-xlsx-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The first sheet as openpyxl reads it: per cell [type, value].
  static nlohmann::json ReadWithOpenpyxl(const fs::path& file, const std::string& options = "") {
    const auto python = PythonWith("openpyxl");
    if (!python) {
      ADD_FAILURE() << "python3 with openpyxl is missing (Debian package python3-openpyxl)";
      return {};
    }
    const auto dump = RunCommand(*python + " " + ShellQuote(CORVINA_XLSX_DUMP_SCRIPT) + " " +
                                 ShellQuote(file.string()) + " " + options + " 2>&1");
    if (dump.status != 0) {
      ADD_FAILURE() << "openpyxl could not read the workbook:\n" << dump.out.substr(0, 4000);
      return {};
    }
    return nlohmann::json::parse(dump.out);
  }

  // The sheet rows expected for an export list: the header, then ten cells per row.
  static std::vector<std::vector<std::string>> Expected(const std::vector<QueueRow>& list) {
    std::vector<std::vector<std::string>> out;
    out.emplace_back(kSheetHeaders.begin(), kSheetHeaders.end());
    for (const QueueRow& row : list) {
      auto& cells = out.emplace_back();
      for (Column c : kSheetColumns) cells.push_back(row[c]);
    }
    return out;
  }

  // A text cell holds its text; an empty text is a blank cell, which the format cannot
  // tell from an empty text.
  static void ExpectRow(const nlohmann::json& read, const std::vector<std::string>& expected,
                        std::size_t r) {
    ASSERT_EQ(read.size(), expected.size()) << "row " << r;
    for (std::size_t c = 0; c < expected.size(); ++c) {
      if (expected[c].empty()) {
        ASSERT_TRUE(read[c][1].is_null()) << "row " << r << " column " << c << ": " << read[c];
      } else {
        ASSERT_EQ(read[c][0], "s") << "row " << r << " column " << c << " is not a text cell";
        ASSERT_EQ(read[c][1].get<std::string>(), expected[c]) << "row " << r << " column " << c;
      }
    }
  }

  fs::path dir_;
};

TEST_F(XlsxExport, OpenpyxlReadsAHundredThousandRowsCellForCell) {
  const std::vector<QueueRow> list =
      FillExportList(testing::AwkwardRows(100000), FillSelection::kAll);
  const fs::path file = dir_ / "it's 导出 😀.xlsx";
  const XlsxResult result = ExportXlsx(file.string(), list);
  EXPECT_EQ(result.outcome, XlsxOutcome::kDone);
  EXPECT_EQ(result.rowsWritten, 100000u);
  EXPECT_EQ(result.rowsInList, 100000u);
  EXPECT_EQ(result.cellsCut, 0u);
  // Only the workbook is left in the folder: no temporary file of the write.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  const nlohmann::json book = ReadWithOpenpyxl(file);
  ASSERT_TRUE(book.is_object());
  EXPECT_EQ(book["sheets"], nlohmann::json::array({"Sheet1"}));
  const auto expected = Expected(list);
  ASSERT_EQ(book["rows"].size(), expected.size());
  for (std::size_t r = 0; r < expected.size(); ++r) ExpectRow(book["rows"][r], expected[r], r);
}

TEST_F(XlsxExport, TextsTheFormatMustEscapeOrCutArriveAsTheyWere) {
  std::string emoji;
  for (int i = 0; i < 20000; ++i) emoji += "😀";  // 40,000 UTF-16 units
  struct Case {
    std::string cell;
    std::string read;  // as a spreadsheet program shows it
  } cases[] = {
      {"_x0041_ is no letter A", "_x0041_ is no letter A"},
      {"a_x005F_b _x00e9_", "a_x005F_b _x00e9_"},
      {"_x12", "_x12"},
      {"ctl\x01\x08\x1f end", "ctl\x01\x08\x1f end"},
      {"<tag attr=\"&amp;\">'", "<tag attr=\"&amp;\">'"},
      {"  spaces around  ", "  spaces around  "},
      {"line\nbreak\ttab", "line\nbreak\ttab"},
      {"cr\rand crlf\r\n", "cr\rand crlf\r\n"},
      {"=1+1", "=1+1"},
      {"00123", "00123"},
      {"non\xEF\xBF\xBE" "character\xEF\xBF\xBF", "non\xEF\xBF\xBE" "character\xEF\xBF\xBF"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {std::string(40000, 'a'), std::string(32767, 'a')},
      // Cut before the pair that would make 32,768 units.
      {emoji, emoji.substr(0, 16383 * 4)},
      {"𠀀 汉字 Ω", "𠀀 汉字 Ω"},
  };
  std::vector<QueueRow> list;
  for (const Case& c : cases) {
    QueueRow& row = list.emplace_back();
    row[kNumber] = std::to_string(list.size());
    row[kName] = c.cell;
    row[kPath] = c.cell;
  }
  const fs::path file = dir_ / "awkward.xlsx";
  const XlsxResult result = ExportXlsx(file.string(), list);
  ASSERT_EQ(result.outcome, XlsxOutcome::kDone);
  EXPECT_EQ(result.cellsCut, 4u);  // two texts, each in two columns

  const nlohmann::json book = ReadWithOpenpyxl(file);
  ASSERT_TRUE(book.is_object());
  ASSERT_EQ(book["rows"].size(), list.size() + 1);
  for (std::size_t r = 0; r < list.size(); ++r) {
    SCOPED_TRACE(cases[r].cell.substr(0, 40));
    const nlohmann::json& row = book["rows"][r + 1];
    EXPECT_EQ(row[0][1], std::to_string(r + 1));
    EXPECT_EQ(row[1][0], "s");
    EXPECT_EQ(row[1][1].get<std::string>(), cases[r].read);
    EXPECT_EQ(row[9][1].get<std::string>(), cases[r].read);
  }
}

TEST_F(XlsxExport, AListLongerThanTheSheetIsRefusedWholeAndTheLastRowFits) {
  const fs::path file = dir_ / "full.xlsx";
  ASSERT_TRUE(WriteWholeFile(file.string(), "an older file"));
  std::vector<QueueRow> list(kXlsxMaxDataRows + 1);
  list[kXlsxMaxDataRows - 1][kName] = "末行";
  list[kXlsxMaxDataRows][kName] = "多出一行";
  const XlsxResult refused = ExportXlsx(file.string(), list);
  EXPECT_EQ(refused.outcome, XlsxOutcome::kTooManyRows);
  EXPECT_EQ(refused.rowsInList, 1048576u);
  EXPECT_EQ(refused.rowsWritten, 0u);
  EXPECT_EQ(ReadWholeFile(file.string()), "an older file");

  list.pop_back();
  const XlsxResult full = ExportXlsx(file.string(), list);
  ASSERT_EQ(full.outcome, XlsxOutcome::kDone);
  EXPECT_EQ(full.rowsWritten, kXlsxMaxDataRows);
  const nlohmann::json book = ReadWithOpenpyxl(file, "--edges 1");
  ASSERT_TRUE(book.is_object());
  EXPECT_EQ(book["nrows"], 1048576);
  ExpectRow(book["head"][0], Expected({})[0], 0);
  ExpectRow(book["tail"][0], {"", "末行", "", "", "", "", "", "", "", ""}, 1048575);
}

TEST_F(XlsxExport, AFileThatCannotBeWrittenIsSaidAndLeavesNothingBehind) {
  const std::vector<QueueRow> list = testing::AwkwardRows(3);
  EXPECT_EQ(ExportXlsx((dir_ / "no such folder" / "x.xlsx").string(), list).outcome,
            XlsxOutcome::kCannotWrite);
  // A folder of that name is not replaced, and nothing is written beside it.
  fs::create_directory(dir_ / "taken.xlsx");
  fs::create_directory(dir_ / "taken.xlsx" / "inside");
  const XlsxResult result = ExportXlsx((dir_ / "taken.xlsx").string(), list);
  EXPECT_EQ(result.outcome, XlsxOutcome::kCannotWrite);
  EXPECT_EQ(result.rowsWritten, 0u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(XlsxExport, LibreOfficeReadsTheSameCells) {
  const auto office = testing::LibreOffice();
  if (!office) GTEST_SKIP() << "LibreOffice (soffice) is not installed; this check needs it";
  const std::vector<QueueRow> list = FillExportList(testing::AwkwardRows(1000), FillSelection::kAll);
  const fs::path file = dir_ / "book.xlsx";
  ASSERT_EQ(ExportXlsx(file.string(), list).outcome, XlsxOutcome::kDone);
  std::string messages;
  const auto csv = testing::LibreOfficeCsv(*office, file.string(), dir_.string(), messages);
  ASSERT_TRUE(csv.has_value()) << messages;
  EXPECT_EQ(*csv, Expected(list));
}

}  // namespace
}  // namespace corvina::exchange
