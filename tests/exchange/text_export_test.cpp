#include "exchange/text_export.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "exchange/data_package.h"
#include "exchange/file_io.h"
#include "fixtures.h"
#include "text/encoding.h"
#include "temp_folder.h"

namespace corvina::exchange {
namespace {

QueueRow SharedRow() {
  QueueRow row;
  row[kNumber] = "1";
  row[kName] = "a";
  row[kStatus] = "成功";
  row[kLink] = "L";
  row[kCode] = "K";
  row[kShareTime] = "T";
  row[kAccount] = "N";
  row[kValidity] = "永久";
  row[kSize] = "Z";
  row[kPath] = "/a";
  return row;
}

TEST(TextExport, LinesBySeparator) {
  struct Case {
    const char* separator;
    std::string line;
  };
  for (const Case& c : {Case{"|", "a|\xB3\xC9\xB9\xA6|L|K|T|N|\xD3\xC0\xBE\xC3|Z|/a\r\n"},
                        Case{"", "a\xB3\xC9\xB9\xA6LKTN\xD3\xC0\xBE\xC3Z/a\r\n"},
                        Case{" -- ", "a -- \xB3\xC9\xB9\xA6 -- L -- K -- T -- N -- \xD3\xC0\xBE\xC3 -- Z -- /a\r\n"}}) {
    EXPECT_EQ(BuildTextExport({SharedRow()}, c.separator), c.line) << "separator '" << c.separator << "'";
  }
  EXPECT_EQ(BuildTextExport({SharedRow(), SharedRow()}, "|"),
            BuildTextExport({SharedRow()}, "|") + BuildTextExport({SharedRow()}, "|"));
  EXPECT_EQ(BuildTextExport({}, "|"), "");
}

TEST(TextExport, ListLeftByThePackageExportEndsEveryLineWithTheSeparator) {
  const std::vector<QueueRow> queue = testing::AwkwardRows(5);
  const PackageExport package = BuildDataPackage(queue, PackageSelection::kAll);
  const std::string utf8 = GbkToUtf8(BuildTextExport(package.exportList, "|"));
  size_t lines = 0;
  for (size_t end = utf8.find("\r\n"); end != std::string::npos; end = utf8.find("\r\n", end + 2)) {
    EXPECT_EQ(utf8[end - 1], '|');
    ++lines;
  }
  EXPECT_EQ(lines, queue.size());
}

TEST(TextExport, EveryCharacterSurvivesTheGbkFile) {
  const std::vector<QueueRow> rows = testing::AwkwardRows(16);
  const std::string utf8 = GbkToUtf8(BuildTextExport(rows, "‖"));
  std::string expected;
  for (const QueueRow& row : rows) {
    for (size_t f = 0; f < kTextFields.size(); ++f) expected += (f ? "‖" : "") + row[kTextFields[f]];
    expected += "\r\n";
  }
  EXPECT_EQ(utf8, expected);
}

class WorkingFolder : public ::testing::Test {
 protected:
  corvina::testing::TempFolder folder_{"corvina-exchange"};
  const std::filesystem::path dir_ = folder_.path();
};

TEST_F(WorkingFolder, WholeFileWritesReplaceAndReportFailure) {
  const std::string path = (dir_ / "【数据包】x").string();
  ASSERT_TRUE(WriteWholeFile(path, std::string(1000, 'x')));
  ASSERT_TRUE(WriteWholeFile(path, "short"));
  EXPECT_EQ(ReadWholeFile(path), "short");
  ASSERT_TRUE(WriteWholeFile(path, ""));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  EXPECT_FALSE(WriteWholeFile((dir_ / "missing" / "f").string(), "x"));
  EXPECT_FALSE(WriteWholeFile(dir_.string(), "x"));  // a folder of that name
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_FALSE(WriteWholeFile("/dev/full", "x"));  // a full disk
  }
  EXPECT_EQ(ReadWholeFile((dir_ / "missing").string()), std::nullopt);
  EXPECT_EQ(ReadWholeFile(dir_.string()), std::nullopt);
}

TEST(FileNames, TimeStampedNamesInTheWorkingFolder) {
  EXPECT_EQ(TextExportFileName("2026年12月13日13时30分07秒"), "./【文本信息】2026年12月13日13时30分07秒.txt");
  EXPECT_EQ(DataPackageFileName("2026年12月13日13时30分07秒"), "./【数据包】2026年12月13日13时30分07秒");
}

}  // namespace
}  // namespace corvina::exchange
