#include "exchange/data_package.h"

#include <gtest/gtest.h>

#include <random>

#include "exchange/export_list.h"
#include "fixtures.h"
#include "text/encoding.h"
#include "text/regex_matcher.h"

namespace corvina::exchange {
namespace {

using testing::AwkwardRow;
using testing::AwkwardRows;

// The record of a folder "a" at /a, fid 123, size not measured yet, never shared.
QueueRow FolderA() {
  QueueRow row;
  row[kName] = "a";
  row[kStatus] = "正常";
  row[kSize] = "待获取";
  row[kType] = "文件夹";
  row[kFid] = "123";
  row[kPath] = "/a";
  return row;
}

const std::string kFolderARecord =
    "\xA1\xBE"                  // 【
    "a============"             // 文件名, 分享账号 empty
    "\xB4\xFD\xBB\xF1\xC8\xA1"  // 待获取
    "======123======/a======"
    "\xCE\xC4\xBC\xFE\xBC\xD0"  // 文件夹
    "======"
    "\xD5\xFD\xB3\xA3"          // 正常
    "========================"  // four empty fields
    "\xA1\xBF"                  // 】
    "\r\n";

QueueRow WithoutNumber(QueueRow row) {
  row[kNumber].clear();
  return row;
}

TEST(DataPackage, WritesTheRecordByteForByteAndReadsItBack) {
  const PackageExport out = BuildDataPackage({FolderA()}, PackageSelection::kAll);
  EXPECT_EQ(out.bytes, kFolderARecord);

  const PackageImport in = ParseDataPackage(kFolderARecord);
  ASSERT_EQ(in.rows.size(), 1u);
  EXPECT_EQ(in.skippedLines, 0u);
  QueueRow expected = FolderA();
  expected[kNumber] = "1";
  EXPECT_EQ(in.rows[0], expected);
}

TEST(DataPackage, AwkwardRowsComeBackIntoTheSameCells) {
  const std::vector<QueueRow> rows = AwkwardRows(24);
  const PackageExport out = BuildDataPackage(rows, PackageSelection::kAll);
  // Characters outside GBK are kept in GB18030's four-byte form, never replaced.
  EXPECT_EQ(out.bytes.find('?'), std::string::npos);
  EXPECT_NE(out.bytes.find("\x94\x39\xFC\x36"), std::string::npos);  // 😀

  const PackageImport in = ParseDataPackage(out.bytes);
  EXPECT_EQ(in.skippedLines, 0u);
  ASSERT_EQ(in.rows.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(in.rows[i][kNumber], std::to_string(i + 1));
    EXPECT_EQ(WithoutNumber(in.rows[i]), WithoutNumber(rows[i])) << "row " << i;
  }
}

TEST(DataPackage, SelectionOfRowsNotYetSharedAndTheListItLeaves) {
  std::vector<QueueRow> rows = AwkwardRows(8);  // statuses cycle 成功, 正常, "", "成功 "
  const PackageExport out = BuildDataPackage(rows, PackageSelection::kNotShared);
  const PackageImport in = ParseDataPackage(out.bytes);
  ASSERT_EQ(in.rows.size(), 6u);
  ASSERT_EQ(out.exportList.size(), 6u);
  size_t k = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i][kStatus] == "成功") continue;
    EXPECT_EQ(WithoutNumber(in.rows[k]), WithoutNumber(rows[i]));
    const QueueRow& listed = out.exportList[k];
    EXPECT_EQ(listed[kNumber], std::to_string(k + 1));
    for (int c : {kName, kStatus, kLink, kCode, kShareTime, kAccount, kValidity, kSize}) {
      EXPECT_EQ(listed[c], rows[i][c]) << "column " << c;
    }
    for (int c : {kFid, kPath, kType}) EXPECT_EQ(listed[c], "") << "column " << c;
    ++k;
  }
}

TEST(DataPackage, EmptySelectionGivesZeroBytes) {
  std::vector<QueueRow> shared = {AwkwardRow(0), AwkwardRow(4)};  // both "成功"
  EXPECT_EQ(BuildDataPackage(shared, PackageSelection::kNotShared).bytes, "");
  EXPECT_TRUE(BuildDataPackage({}, PackageSelection::kAll).exportList.empty());
}

TEST(DataPackage, NameHoldingTheSeparatorShiftsTheLaterFields) {
  QueueRow row = AwkwardRow(0);
  row[kName] = "x======y";
  const PackageImport in = ParseDataPackage(BuildDataPackage({row}, PackageSelection::kAll).bytes);
  ASSERT_EQ(in.rows.size(), 1u);
  const QueueRow& got = in.rows[0];
  EXPECT_EQ(got[kName], "x");
  EXPECT_EQ(got[kAccount], "y");
  EXPECT_EQ(got[kSize], row[kAccount]);
  EXPECT_EQ(got[kFid], row[kSize]);
  EXPECT_EQ(got[kPath], row[kFid]);
  EXPECT_EQ(got[kShareTime], row[kCode]);
  EXPECT_EQ(got[kValidity], row[kShareTime] + "======" + row[kValidity]);
}

TEST(DataPackage, DamagedLineIsSkippedWithoutSwallowingTheNext) {
  const std::vector<QueueRow> rows = AwkwardRows(3);
  std::string text = GbkToUtf8(BuildDataPackage(rows, PackageSelection::kAll).bytes);
  // Drop one separator from the middle record.
  const size_t second = text.find("\r\n") + 2;
  const size_t sep = text.find("======", second);
  text.erase(sep, 6);
  text += "\r\n  \r\nnot a record\r\n";  // blank lines are not damage; other text is

  const PackageImport in = ParseDataPackage(Utf8ToGbk(text));
  EXPECT_EQ(in.skippedLines, 2u);
  ASSERT_EQ(in.rows.size(), 2u);
  EXPECT_EQ(WithoutNumber(in.rows[0]), WithoutNumber(rows[0]));
  EXPECT_EQ(in.rows[1][kNumber], "2");
  EXPECT_EQ(WithoutNumber(in.rows[1]), WithoutNumber(rows[2]));
}

TEST(DataPackage, FilesWithoutRecords) {
  struct Case {
    const char* what;
    std::string bytes;
    size_t skipped;
  };
  const std::string truncated = kFolderARecord.substr(0, kFolderARecord.size() - 4);
  for (const Case& c :
       {Case{"empty", "", 0}, Case{"blank lines", "\r\n\r\n", 0},
        Case{"last record cut short", truncated, 1}, Case{"other text", "hello\nworld", 2}}) {
    const PackageImport in = ParseDataPackage(c.bytes);
    EXPECT_TRUE(in.rows.empty()) << c.what;
    EXPECT_EQ(in.skippedLines, c.skipped) << c.what;
  }
}

// The pattern the file format is defined by; every group lazy.
std::string PackagePattern(std::string_view anything) {
  std::string p = "【";
  for (int g = 0; g < 11; ++g) {
    if (g) p += "======";
    p += "(" + std::string(anything) + "*?)";
  }
  return p + "】";
}

// The same pattern with the mends of the reader: a record stays on its line (no CR, no LF),
// takes each separator at the first place it can, never runs across "】【", and fails when it
// lost its "】": a "【" in its last field has ten separators after it, or its "】" is followed
// by a separator before the next "【".
std::string MendedPackagePattern() {
  std::string p = "【";
  for (int g = 0; g < 10; ++g) p += "((?:(?!======|】【)[^\\r\\n])*)======";
  return p + "((?:(?!【(?:[^】\\r\\n]*?======){10})[^】\\r\\n])*)】(?![^【\\r\\n]*?======)";
}

void ExpectSameAsPattern(const std::string& utf8, const PackageImport& got,
                         const std::string& pattern) {
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Search(pattern, utf8));
  ASSERT_EQ(got.rows.size(), static_cast<size_t>(matcher.MatchCount())) << utf8;
  for (int m = 1; m <= matcher.MatchCount(); ++m) {
    for (int g = 1; g <= 11; ++g) {
      ASSERT_EQ(got.rows[m - 1][kPackageFields[g - 1]], matcher.SubMatch(m, g))
          << "match " << m << " group " << g << " in\n"
          << utf8;
    }
  }
}

// Random files built from the pieces that matter: brackets, separators, single "=",
// characters outside GBK, line ends. Well-formed files hold one record a line (a "】" in a
// field would end its record early, so there is none). Damaged files shorten separators,
// drop closing brackets and line ends; their fields hold no "=", which keeps the number of
// ways a pattern can place its separators small enough for a backtracking matcher.
std::string RandomPackageText(std::mt19937& rng, bool wellFormed) {
  static const std::vector<std::string> wellFormedPieces = {"a",  "名",     "😀", "=",
                                                            "【", "======", "'", ""};
  static const std::vector<std::string> damagedPieces = {"a", "名", "😀", "【", "】", "'"};
  const auto& pieces = wellFormed ? wellFormedPieces : damagedPieces;
  std::string text;
  const int records = 1 + rng() % 6;
  int missingBrackets = 0;
  for (int r = 0; r < records; ++r) {
    text += "【";
    for (int f = 0; f < 11; ++f) {
      if (f) text += (wellFormed || rng() % 12) ? "======" : "=====";
      const int len = (wellFormed ? 0 : 1) + rng() % 4;
      for (int k = 0; k < len; ++k) text += pieces[rng() % pieces.size()];
    }
    if (wellFormed || missingBrackets > 0 || rng() % 6) {
      text += "】";
    } else {
      ++missingBrackets;
    }
    text += (wellFormed || rng() % 4) ? "\r\n" : "";
  }
  return text;
}

TEST(DataPackage, SameFieldsAsThePatternOnWellFormedFiles) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    const std::string text = RandomPackageText(rng, true);
    ExpectSameAsPattern(text, ParseDataPackage(Utf8ToGbk(text)), PackagePattern("[\\s\\S]"));
    EXPECT_EQ(ParseDataPackage(Utf8ToGbk(text)).skippedLines, 0u) << text;
  }
}

TEST(DataPackage, DamagedFilesReadAsTheMendedPattern) {
  std::mt19937 rng(11);
  size_t skipped = 0, read = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string text = RandomPackageText(rng, false);
    const PackageImport got = ParseDataPackage(Utf8ToGbk(text));
    ExpectSameAsPattern(text, got, MendedPackagePattern());
    skipped += got.skippedLines;
    read += got.rows.size();
  }
  // The files did hold both damaged lines and records.
  EXPECT_GT(skipped, 20u);
  EXPECT_GT(read, 200u);
}

TEST(ExportList, FillCopiesTheRowsAndNumbersThemAnew) {
  const std::vector<QueueRow> queue = AwkwardRows(9);
  for (FillSelection selection : {FillSelection::kAll, FillSelection::kShared}) {
    const std::vector<QueueRow> list = FillExportList(queue, selection);
    size_t k = 0;
    for (const QueueRow& row : queue) {
      if (selection == FillSelection::kShared && row[kStatus] != "成功") continue;
      ASSERT_LT(k, list.size());
      EXPECT_EQ(list[k][kNumber], std::to_string(k + 1));
      for (int c : {kName, kStatus, kLink, kCode, kPath, kShareTime, kAccount, kValidity, kSize}) {
        EXPECT_EQ(list[k][c], row[c]);
      }
      EXPECT_EQ(list[k][kFid], "");
      EXPECT_EQ(list[k][kType], "");
      ++k;
    }
    EXPECT_EQ(list.size(), k);
  }
  EXPECT_EQ(FillExportList(queue, FillSelection::kShared).size(), 3u);  // rows 0, 4, 8
}

}  // namespace
}  // namespace corvina::exchange
