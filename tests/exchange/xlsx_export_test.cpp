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
#include "temp_folder.h"

namespace corvina::exchange {
namespace {

namespace fs = std::filesystem;

using testing::PythonWith;
using testing::RunCommand;
using testing::ShellQuote;

class XlsxExport : public ::testing::Test {
 protected:
  // The first sheet as openpyxl reads it: a text cell as a string, a blank one as null.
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

  // A row as the reader gives it: each text cell as a string; an empty text is a blank
  // cell, which the format cannot tell from an empty text.
  static nlohmann::json AsRead(const std::vector<std::string>& cells) {
    nlohmann::json row = nlohmann::json::array();
    for (const std::string& cell : cells) {
      row.push_back(cell.empty() ? nlohmann::json() : nlohmann::json(cell));
    }
    return row;
  }

  // The sheet rows expected for an export list: the header, then ten cells per row.
  static nlohmann::json Expected(const std::vector<QueueRow>& list) {
    nlohmann::json rows = nlohmann::json::array();
    rows.push_back(AsRead({kSheetHeaders.begin(), kSheetHeaders.end()}));
    for (const QueueRow& row : list) {
      std::vector<std::string> cells;
      for (Column c : kSheetColumns) cells.push_back(row[c]);
      rows.push_back(AsRead(cells));
    }
    return rows;
  }

  // Compared whole; on a difference the first row that differs is shown.
  static void ExpectRows(const nlohmann::json& read, const nlohmann::json& expected) {
    ASSERT_TRUE(read.is_array());
    ASSERT_EQ(read.size(), expected.size());
    if (read == expected) return;
    for (std::size_t r = 0; r < expected.size(); ++r) {
      ASSERT_EQ(read[r], expected[r]) << "row " << r;
    }
  }

  corvina::testing::TempFolder folder_{"corvina-xlsx"};
  const fs::path dir_ = folder_.path();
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
  ExpectRows(book["rows"], Expected(list));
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
      {"non\xEF\xBF\xBE"
       "character\xEF\xBF\xBF",
       "non\xEF\xBF\xBE"
       "character\xEF\xBF\xBF"},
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
    EXPECT_EQ(row[0], std::to_string(r + 1));
    ASSERT_TRUE(row[1].is_string() && row[9].is_string());
    EXPECT_EQ(row[1].get<std::string>(), cases[r].read);
    EXPECT_EQ(row[9].get<std::string>(), cases[r].read);
  }
}

// The package as any ZIP reader and XML parser sees it: sound, in plain ZIP form, every part
// well-formed, the sheet's extent declared, and white space a reader may drop marked as kept.
TEST_F(XlsxExport, TheWorkbookIsASoundArchiveOfWellFormedParts) {
  std::vector<QueueRow> awkward = FillExportList(testing::AwkwardRows(2000), FillSelection::kAll);
  for (const std::string text : {" lead", "trail\t", "in\nside", "\nline first", "cr\r",
                                 "\x01\x1f\x7f", "a & b < c > d ]]> \"q\" 'a'", "&amp; &#1;"}) {
    QueueRow& row = awkward.emplace_back();
    row[kName] = text;
  }
  const std::vector<std::string> parts = {"[Content_Types].xml", "_rels/.rels",
                                          "xl/workbook.xml",     "xl/_rels/workbook.xml.rels",
                                          "xl/styles.xml",       "xl/worksheets/sheet1.xml"};
  const struct {
    const char* what;
    std::vector<QueueRow> list;
  } cases[] = {{"no rows", {}}, {"awkward rows", awkward}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir_ / "sound.xlsx";
    ASSERT_EQ(ExportXlsx(file.string(), c.list).outcome, XlsxOutcome::kDone);
    const auto inspected = testing::InspectZip(file.string(), "--xml");
    ASSERT_EQ(inspected.status, 0) << inspected.out.substr(0, 4000);
    const nlohmann::json archive = nlohmann::json::parse(inspected.out);
    EXPECT_TRUE(archive["bad"].is_null()) << archive["bad"];
    EXPECT_TRUE(archive["malformed"].is_null()) << archive["malformed"];
    std::vector<std::string> names;
    for (const auto& entry : archive["entries"]) {
      names.push_back(entry["name"]);
      EXPECT_FALSE(entry["local_zip64"]) << entry["name"];
    }
    EXPECT_EQ(names, parts);
    EXPECT_FALSE(archive["zip64_end"]);
    EXPECT_EQ(archive["dimension"], "A1:J" + std::to_string(c.list.size() + 1));
    EXPECT_EQ(archive["unpreserved"], nlohmann::json::array());
    if (!c.list.empty()) {
      EXPECT_GT(archive["preserved"], 0);
    }
  }
  // The same cells as a spreadsheet program shows them.
  const nlohmann::json book = ReadWithOpenpyxl(dir_ / "sound.xlsx");
  ASSERT_TRUE(book.is_object());
  ExpectRows(book["rows"], Expected(awkward));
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
  EXPECT_EQ(book["head"][0], Expected({})[0]);
  EXPECT_EQ(book["tail"][0], AsRead({"", "末行", "", "", "", "", "", "", "", ""}));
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
  const std::vector<QueueRow> list =
      FillExportList(testing::AwkwardRows(1000), FillSelection::kAll);
  const fs::path file = dir_ / "book.xlsx";
  ASSERT_EQ(ExportXlsx(file.string(), list).outcome, XlsxOutcome::kDone);
  std::string messages;
  const auto csv = testing::LibreOfficeCsv(*office, file.string(), dir_.string(), messages);
  ASSERT_TRUE(csv.has_value()) << messages;
  std::vector<std::vector<std::string>> expected = {{kSheetHeaders.begin(), kSheetHeaders.end()}};
  for (const QueueRow& row : list) {
    auto& cells = expected.emplace_back();
    for (Column c : kSheetColumns) cells.push_back(row[c]);
  }
  EXPECT_EQ(*csv, expected);
}

}  // namespace
}  // namespace corvina::exchange
