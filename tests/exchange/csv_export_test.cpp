// The CSV export read back by Python's csv module, and its bytes where a reader would not
// tell the difference (the byte order mark, CR LF, quoting only where needed).
#include "exchange/csv_export.h"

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

// Every export starts with these bytes, the UTF-8 byte order mark.
const std::string kBom = "\xEF\xBB\xBF";
// Ten column names ending in CR LF. An empty list exports only the mark and this line.
const std::string kHeaderLine =
    "编号,文件名,状态,分享链接,密码,分享时间,分享账号,分享有效期,文件大小,原链接\r\n";

// Cells a spreadsheet would run as formulas, and cells that need quoting, each with what a
// CSV reader gets back.
struct Cell {
  // The value put into every exported column of one row.
  std::string written;
  // What Python's csv module must give back for that value.
  std::string read;
};
// Cells starting with "=", "+", "-", "@", tab or CR come back with a leading apostrophe. The same
// characters later in a cell, or after a leading space, leave it unchanged.
const std::vector<Cell>& AwkwardCells() {
  static const std::vector<Cell> cells = {
      {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
      {"+1", "'+1"},
      {"-2 下载", "'-2 下载"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tlead", "'\tlead"},
      {"\rlead", "'\rlead"},
      {"a=b+c-d@e", "a=b+c-d@e"},
      {" =spaced", " =spaced"},
      {"a,b", "a,b"},
      {"say \"hi\"", "say \"hi\""},
      {"\"", "\""},
      {"two\nlines", "two\nlines"},
      {"cr\rlf\r\nend", "cr\rlf\r\nend"},
      {"", ""},
      {"表情😀 𠀀", "表情😀 𠀀"},
  };
  return cells;
}

class CsvExport : public ::testing::Test {
 protected:
  // Writes the bytes to a file, has python3 dump it through the csv module, and parses the JSON
  // rows that come back. Any failure is recorded and returns no rows, so the comparison that
  // follows also fails.
  std::vector<std::vector<std::string>> ReadWithPython(const std::string& bytes) {
    const fs::path file = dir_ / "export.csv";
    EXPECT_TRUE(WriteWholeFile(file.string(), bytes));
    const auto python = testing::PythonWith("csv");
    if (!python) {
      ADD_FAILURE() << "python3 is missing";
      return {};
    }
    const auto dump =
        testing::RunCommand(*python + " " + testing::ShellQuote(CORVINA_CSV_DUMP_SCRIPT) + " " +
                            testing::ShellQuote(file.string()) + " 2>&1");
    if (dump.status != 0) {
      ADD_FAILURE() << "the csv module could not read the file:\n" << dump.out.substr(0, 4000);
      return {};
    }
    return nlohmann::json::parse(dump.out).get<std::vector<std::vector<std::string>>>();
  }

  corvina::testing::TempFolder folder_{"corvina-csv"};
  const fs::path dir_ = folder_.path();
};

TEST_F(CsvExport, PythonReadsEveryCellBackWithFormulasGuarded) {
  // Builds the expected rows from kSheetColumns only, so columns a row holds beyond those are not
  // part of the export.
  std::vector<QueueRow> list = FillExportList(testing::AwkwardRows(2000), FillSelection::kAll);
  std::vector<std::vector<std::string>> expected;
  expected.emplace_back(kSheetHeaders.begin(), kSheetHeaders.end());
  for (const QueueRow& row : list) {
    auto& cells = expected.emplace_back();
    for (Column c : kSheetColumns) cells.push_back(row[c]);
  }
  // Each awkward cell once in every column.
  for (const Cell& cell : AwkwardCells()) {
    QueueRow& row = list.emplace_back();
    auto& cells = expected.emplace_back();
    for (Column c : kSheetColumns) {
      row[c] = cell.written;
      cells.push_back(cell.read);
    }
  }
  const std::string bytes = BuildCsvExport(list);
  // The mark and header come first, ahead of any data.
  EXPECT_EQ(bytes.substr(0, kBom.size() + kHeaderLine.size()), kBom + kHeaderLine);
  EXPECT_EQ(ReadWithPython(bytes), expected);
}

TEST_F(CsvExport, RecordsEndInCrLfAndOnlyFieldsThatNeedItAreQuoted) {
  QueueRow row;
  row[kNumber] = "7";
  row[kName] = "a,b";
  row[kStatus] = "成功";
  row[kLink] = "https://pan.example/s/1x";
  row[kCode] = "-k2";
  row[kShareTime] = "=1";
  row[kAccount] = "say \"hi\"";
  row[kValidity] = "永久";
  row[kSize] = "1.5 MB";
  row[kPath] = "/a\nb";
  row[kFid] = "not exported";
  // "a,b", the embedded quotes (doubled) and the newline in the path are quoted. "-k2" and "=1"
  // get an apostrophe but no quotes. kFid is not written, and the record ends in CR LF.
  EXPECT_EQ(BuildCsvExport({row}),
            kBom + kHeaderLine +
                "7,\"a,b\",成功,https://pan.example/s/1x,'-k2,'=1,\"say \"\"hi\"\"\",永久,1.5 MB,"
                "\"/a\nb\"\r\n");
  EXPECT_EQ(BuildCsvExport({}), kBom + kHeaderLine);
}

}  // namespace
}  // namespace corvina::exchange
