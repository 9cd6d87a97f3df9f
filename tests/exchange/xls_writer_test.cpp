// The workbook is read back by readers we did not write (xlrd, LibreOffice), so a fault in
// the compound file, the BIFF records or the string table shows as a read error or a
// wrong cell.
#include "exchange/xls_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "exchange/export_list.h"
#include "exchange/file_io.h"
#include "exchange/spreadsheet_export.h"
#include "fixtures.h"
#include "outside_readers.h"
#include "temp_folder.h"
#include "text/encoding.h"

namespace corvina::exchange {
namespace {

namespace fs = std::filesystem;

using testing::CommandResult;
using testing::LibreOffice;
using testing::LibreOfficeCsv;
using testing::PythonWith;
using testing::RunCommand;
using testing::ShellQuote;

class Workbooks : public ::testing::Test {
 protected:
  // Every cell of the first sheet as [xlrd type, value], plus the sheet names.
  nlohmann::json ReadWithXlrd(const fs::path& file, const std::string& options = "") {
    const auto python = PythonWith("xlrd");
    if (!python) {
      ADD_FAILURE() << "python3 with xlrd is missing (Debian package python3-xlrd)";
      return {};
    }
    const CommandResult dump =
        RunCommand(*python + " " + ShellQuote(CORVINA_XLS_DUMP_SCRIPT) + " " +
                   ShellQuote(file.string()) + " " + options + " 2>&1");
    if (dump.status != 0) {
      ADD_FAILURE() << "xlrd could not read the workbook:\n" << dump.out;
      return {};
    }
    return nlohmann::json::parse(dump.out);
  }

  // The sheet rows expected for an export list: the header, then ten cells per row.
  static std::vector<std::vector<std::string>> Expected(const std::vector<QueueRow>& list,
                                                        size_t rows) {
    std::vector<std::vector<std::string>> out;
    out.emplace_back(kSheetHeaders.begin(), kSheetHeaders.end());
    for (size_t r = 0; r < rows; ++r) {
      auto& cells = out.emplace_back();
      for (Column c : kSheetColumns) cells.push_back(list[r][c]);
    }
    return out;
  }

  static void ExpectCells(const nlohmann::json& book,
                          const std::vector<std::vector<std::string>>& expected) {
    ASSERT_TRUE(book.is_object());
    EXPECT_EQ(book["sheets"], nlohmann::json::array({"Sheet1"}));
    const auto& rows = book["rows"];
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t r = 0; r < expected.size(); ++r) {
      ASSERT_EQ(rows[r].size(), expected[r].size()) << "row " << r;
      for (size_t c = 0; c < expected[r].size(); ++c) {
        EXPECT_EQ(rows[r][c][0], 1) << "row " << r << " column " << c << " is not a text cell";
        ASSERT_EQ(rows[r][c][1].get<std::string>(), expected[r][c])
            << "row " << r << " column " << c;
      }
    }
  }

  corvina::testing::TempFolder folder_{"corvina-xls"};
  const fs::path dir_ = folder_.path();
};

TEST_F(Workbooks, XlrdReadsEveryCellOfAThousandRowExport) {
  const std::vector<QueueRow> list =
      FillExportList(testing::AwkwardRows(1000), FillSelection::kAll);
  const fs::path file = dir_ / "it's 导出.xls";
  const SpreadsheetResult result = ExportSpreadsheet(file.string(), list);
  EXPECT_EQ(result.outcome, SpreadsheetOutcome::kDone);
  EXPECT_EQ(result.rowsWritten, 1000u);
  EXPECT_EQ(result.rowsLeftOut, 0u);
  ExpectCells(ReadWithXlrd(file), Expected(list, list.size()));
}

TEST_F(Workbooks, LongStringsSplitAcrossContinueRecordsStayWhole) {
  // Strings longer than one record, in one-byte and two-byte form, with surrogate pairs
  // at both parities around the record boundaries.
  std::vector<std::string> texts = {std::string(9000, 'a'), ""};
  std::string cjk;
  for (int i = 0; i < 5000; ++i) cjk += "汉";
  texts.push_back(cjk);
  for (int shift = 0; shift < 4; ++shift) {
    std::string t(shift, 'x');
    for (int i = 0; i < 3000; ++i) t += "😀";
    texts.push_back(t);
  }
  XlsWorkbook book;
  std::vector<std::vector<std::string>> expected;
  for (const std::string& t : texts) {
    const std::string other = "short " + std::to_string(expected.size());
    ASSERT_TRUE(book.AddRow({t, other}));
    expected.push_back({t, other});
  }
  const fs::path file = dir_ / "long.xls";
  ASSERT_TRUE(WriteWholeFile(file.string(), book.FileBytes()));
  const nlohmann::json read = ReadWithXlrd(file);
  ASSERT_TRUE(read.is_object());
  ASSERT_EQ(read["rows"].size(), expected.size());
  for (size_t r = 0; r < expected.size(); ++r) {
    for (size_t c = 0; c < 2; ++c) {
      EXPECT_EQ(read["rows"][r][c][1].get<std::string>(), expected[r][c]) << "row " << r;
    }
  }
}

TEST_F(Workbooks, SheetEndsAtRow65536AndTheRestIsReported) {
  std::vector<QueueRow> list(65540);
  for (size_t i = 0; i < list.size(); ++i) {
    list[i][kNumber] = std::to_string(i + 1);
    list[i][kName] = "文件" + std::to_string(i);
    list[i][kPath] = "/p/" + std::to_string(i);
  }
  const fs::path file = dir_ / "full.xls";
  const SpreadsheetResult result = ExportSpreadsheet(file.string(), list);
  EXPECT_EQ(result.outcome, SpreadsheetOutcome::kRowsLeftOut);
  EXPECT_EQ(result.rowsWritten, 65535u);
  EXPECT_EQ(result.rowsLeftOut, 5u);

  // A file this size needs more FAT sectors than the header lists: DIFAT sectors in use.
  const std::string bytes = *ReadWholeFile(file.string());
  ASSERT_GT(bytes.size(), 0x4Cu);
  EXPECT_GT(static_cast<unsigned char>(bytes[0x48]), 0) << "no DIFAT sector";

  // Reading all 650,000 cells back takes xlrd long; the first and last rows show the
  // layout, the row count shows where the sheet ends.
  const nlohmann::json read = ReadWithXlrd(file, "--edges 3");
  ASSERT_TRUE(read.is_object());
  EXPECT_EQ(read["nrows"], 65536);
  const auto expected = Expected(list, 65535);
  for (size_t k = 0; k < 3; ++k) {
    for (size_t c = 0; c < 10; ++c) {
      EXPECT_EQ(read["head"][k][c][1].get<std::string>(), expected[k][c]);
      EXPECT_EQ(read["tail"][k][c][1].get<std::string>(), expected[65533 + k][c]);
    }
  }
  EXPECT_EQ(read["tail"][2][0][1], "65535");
}

TEST_F(Workbooks, EmptyListReplacesAnOldWorkbookWithTheHeaderAlone) {
  const fs::path file = dir_ / "again.xls";
  const std::vector<QueueRow> list = FillExportList(testing::AwkwardRows(300), FillSelection::kAll);
  ASSERT_EQ(ExportSpreadsheet(file.string(), list).outcome, SpreadsheetOutcome::kDone);
  const SpreadsheetResult result = ExportSpreadsheet(file.string(), {});
  EXPECT_EQ(result.outcome, SpreadsheetOutcome::kDone);
  EXPECT_EQ(result.rowsWritten, 0u);
  ExpectCells(ReadWithXlrd(file), Expected({}, 0));
}

TEST_F(Workbooks, UnwritableFileIsReported) {
  const SpreadsheetResult result =
      ExportSpreadsheet((dir_ / "no such folder" / "x.xls").string(), testing::AwkwardRows(3));
  EXPECT_EQ(result.outcome, SpreadsheetOutcome::kCannotWrite);
}

std::uint32_t Le(const std::string& b, size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(b[at + k]);
  return v;
}

// Neither reader uses the string table's index (EXTSST), so it is checked here: every
// bucket must point at the header of its first string, inside an SST or CONTINUE record.
TEST(XlsWorkbook, StringIndexPointsAtTheBucketStarts) {
  XlsWorkbook book;
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) {
    texts.push_back((i % 3 ? "名字" : "name") + std::to_string(i) +
                    std::string(i % 50, i % 2 ? 'x' : 'y'));
    ASSERT_TRUE(book.AddRow({texts.back()}));
  }
  // The stream as stored: it fills the file from sector 0, right after the header.
  const std::string stream = book.FileBytes().substr(512);
  ASSERT_EQ(stream.substr(0, 64), book.WorkbookStream().substr(0, 64));
  std::map<size_t, std::uint16_t> recordAt;  // record start -> type
  size_t extsst = std::string::npos;
  for (size_t at = 0; at + 4 <= stream.size();) {
    const auto type = static_cast<std::uint16_t>(Le(stream, at, 2));
    recordAt[at] = type;
    if (type == 0x00FF) extsst = at;
    if (type == 0x000A && extsst != std::string::npos) break;  // end of the globals
    at += 4 + Le(stream, at + 2, 2);
  }
  ASSERT_NE(extsst, std::string::npos);
  const size_t dsst = Le(stream, extsst + 4, 2);
  const size_t buckets = (Le(stream, extsst + 2, 2) - 2) / 8;
  ASSERT_GE(dsst, 8u);
  ASSERT_EQ(buckets, (texts.size() + dsst - 1) / dsst);
  for (size_t k = 0; k < buckets; ++k) {
    const size_t ib = Le(stream, extsst + 6 + 8 * k, 4);
    const size_t cb = Le(stream, extsst + 10 + 8 * k, 2);
    ASSERT_TRUE(recordAt.count(ib - cb)) << "bucket " << k;
    const auto type = recordAt[ib - cb];
    EXPECT_TRUE(type == 0x00FC || type == 0x003C) << "bucket " << k;
    const std::string& first = texts[k * dsst];
    EXPECT_EQ(Le(stream, ib, 2), AnsiToUtf16(first).size() - 1) << "bucket " << k;  // its length
  }
}

TEST_F(Workbooks, LibreOfficeReadsTheSameCells) {
  const auto office = LibreOffice();
  if (!office) GTEST_SKIP() << "LibreOffice (soffice) is not installed; this check needs it";
  const std::vector<QueueRow> list =
      FillExportList(testing::AwkwardRows(1000), FillSelection::kAll);
  const fs::path file = dir_ / "book.xls";
  ASSERT_EQ(ExportSpreadsheet(file.string(), list).outcome, SpreadsheetOutcome::kDone);
  std::string messages;
  const auto csv = LibreOfficeCsv(*office, file.string(), dir_.string(), messages);
  ASSERT_TRUE(csv.has_value()) << messages;
  EXPECT_EQ(*csv, Expected(list, list.size()));
}

}  // namespace
}  // namespace corvina::exchange
