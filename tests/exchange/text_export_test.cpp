/*
 * Tests the text export builder and the whole-file writer that saves exports. BuildTextExport
 * output is checked byte for byte for several separators, and through GbkToUtf8 for the awkward
 * fixture rows. WriteWholeFile is run in a temporary folder. The tests cover replacing contents,
 * the absolute path and cause named on failure, 0600 permissions under any umask, and removing
 * temporary files left by writers whose process is gone. The last test covers the time-stamped
 * export file names.
 */
#include "exchange/text_export.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "exchange/data_package.h"
#include "exchange/file_io.h"
#include "fixtures.h"
#include "temp_folder.h"
#include "text/encoding.h"

namespace corvina::exchange {
namespace {

// Each exported cell holds a distinct short text, so the field order can be read off the expected
// lines. kNumber and kFid do not appear in those lines.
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
  // The non-ASCII cells appear as their GBK bytes. Every line ends in CRLF with no separator after
  // the path, and an empty separator joins the fields directly.
  for (const Case& c :
       {Case{"|", "a|\xB3\xC9\xB9\xA6|L|K|T|N|\xD3\xC0\xBE\xC3|Z|/a\r\n"},
        Case{"", "a\xB3\xC9\xB9\xA6LKTN\xD3\xC0\xBE\xC3Z/a\r\n"},
        Case{" -- ",
             "a -- \xB3\xC9\xB9\xA6 -- L -- K -- T -- N -- \xD3\xC0\xBE\xC3 -- Z -- /a\r\n"}}) {
    EXPECT_EQ(BuildTextExport({SharedRow()}, c.separator), c.line)
        << "separator '" << c.separator << "'";
  }
  // Several rows give the concatenation of their single-row exports, with no header. No rows give
  // an empty string.
  EXPECT_EQ(BuildTextExport({SharedRow(), SharedRow()}, "|"),
            BuildTextExport({SharedRow()}, "|") + BuildTextExport({SharedRow()}, "|"));
  EXPECT_EQ(BuildTextExport({}, "|"), "");
}

// The package export's list must give one line per queue row, and each line's last byte before
// CRLF must be the separator. Five rows give five lines.
TEST(TextExport, ListLeftByThePackageExportEndsEveryLineWithTheSeparator) {
  const std::vector<QueueRow> queue = testing::AwkwardRows(5);
  const PackageExport package = BuildDataPackage(queue, PackageSelection::kAll);
  const std::string utf8 = GbkToUtf8(BuildTextExport(package.exportList, "|"));
  size_t lines = 0;
  // Each search starts at end+2 to step past the CRLF just found.
  for (size_t end = utf8.find("\r\n"); end != std::string::npos; end = utf8.find("\r\n", end + 2)) {
    EXPECT_EQ(utf8[end - 1], '|');
    ++lines;
  }
  EXPECT_EQ(lines, queue.size());
}

TEST(TextExport, EveryCharacterSurvivesTheGbkFile) {
  const std::vector<QueueRow> rows = testing::AwkwardRows(16);
  // The fixture names hold characters outside GBK and a non-ASCII separator. Equality with the
  // plain UTF-8 join shows that each character survives the GBK file and comes back unchanged.
  const std::string utf8 = GbkToUtf8(BuildTextExport(rows, "‖"));
  std::string expected;
  for (const QueueRow& row : rows) {
    for (size_t f = 0; f < kTextFields.size(); ++f)
      expected += (f ? "‖" : "") + row[kTextFields[f]];
    expected += "\r\n";
  }
  EXPECT_EQ(utf8, expected);
}

// dir_ is declared after folder_, so it is initialised from an already-created folder.
class WorkingFolder : public ::testing::Test {
 protected:
  corvina::testing::TempFolder folder_{"corvina-exchange"};
  const std::filesystem::path dir_ = folder_.path();
};

// A short write after a long one leaves no tail of the old contents, and an empty write leaves 0
// bytes. ReadWholeFile gives nullopt both for a missing path and for a folder.
TEST_F(WorkingFolder, WholeFileWritesReplaceAndReportFailure) {
  const std::string path = (dir_ / "【数据包】x").string();
  ASSERT_TRUE(WriteWholeFile(path, std::string(1000, 'x')));
  ASSERT_TRUE(WriteWholeFile(path, "short"));
  EXPECT_EQ(ReadWholeFile(path), "short");
  ASSERT_TRUE(WriteWholeFile(path, ""));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  EXPECT_EQ(ReadWholeFile((dir_ / "missing").string()), std::nullopt);
  EXPECT_EQ(ReadWholeFile(dir_.string()), std::nullopt);
}

TEST_F(WorkingFolder, AFailedWriteNamesTheFileAndTheCause) {
  const std::filesystem::path readOnly = dir_ / "read-only";
  std::filesystem::create_directory(readOnly);
  std::filesystem::permissions(
      readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  std::ofstream(dir_ / "plain") << "a file";
  // A case with applies false is skipped: /dev/full may not exist, and root ignores permissions.
  struct Case {
    std::string path;
    std::string shown;  // the absolute path the failure names
    std::errc cause;
    bool applies = true;
  };
  // The last case expects the relative name resolved against the current folder, with "./" and
  // "a/.." collapsed, in the reported path.
  const std::vector<Case> cases = {
      {(dir_ / "missing" / "f").string(), (dir_ / "missing" / "f").string(),
       std::errc::no_such_file_or_directory},
      {dir_.string(), dir_.string(), std::errc::is_a_directory},  // a folder of that name
      {"/dev/full", "/dev/full", std::errc::no_space_on_device,
       std::filesystem::exists("/dev/full")},
      {(dir_ / "plain" / "f").string(), (dir_ / "plain" / "f").string(),
       std::errc::not_a_directory},  // a file where the folder should be
      // Permissions do not hold for root.
      {(readOnly / "f").string(), (readOnly / "f").string(), std::errc::permission_denied,
       ::geteuid() != 0},
      // A name relative to the working folder is named in full.
      {"./corvina-no-such-folder/../corvina-no-such-folder/f",
       (std::filesystem::current_path() / "corvina-no-such-folder" / "f").string(),
       std::errc::no_such_file_or_directory},
  };
  for (const Case& c : cases) {
    if (!c.applies) continue;
    const FileWriteResult result = WriteWholeFile(c.path, "x");
    // On failure the result converts to false and carries the failing path and an errc cause.
    ASSERT_FALSE(result) << c.path;
    ASSERT_TRUE(result.error.has_value()) << c.path;
    EXPECT_EQ(result.error->path, c.shown) << c.path;
    EXPECT_EQ(result.error->cause, c.cause) << c.path << ": " << result.error->cause.message();
  }
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
}

// The file is written under umasks of 022, 0, 077 and 0277, where 0277 even strips owner write.
// The fresh file and the previously 0644 file must both end up exactly 0600.
TEST_F(WorkingFolder, ExportFilesAreTheUsersAloneWhateverTheUmask) {
  const std::string path = (dir_ / "【文本信息】x.txt").string();
  const std::string widened = (dir_ / "shared.xls").string();
  ASSERT_TRUE(WriteWholeFile(widened, "old"));
  ::chmod(widened.c_str(), 0644);  // a file that was readable by everyone before
  for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}, mode_t{0277}}) {
    // The umask is restored before any ASSERT, because an ASSERT returns early and would leave the
    // process-wide mask changed for later tests.
    const mode_t before = ::umask(mask);
    const bool written = static_cast<bool>(WriteWholeFile(path, "links and codes")) &&
                         static_cast<bool>(WriteWholeFile(widened, "links and codes"));
    ::umask(before);
    ASSERT_TRUE(written) << "umask " << std::oct << mask;
    for (const std::string& file : {path, widened}) {
      // Masking with 07777 keeps the permission bits and drops the file type bits.
      struct stat info {};
      ASSERT_EQ(::stat(file.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0600u) << file << ", umask " << std::oct << mask;
    }
    EXPECT_EQ(ReadWholeFile(path), "links and codes");
  }
}

// A process id that was in use a moment ago and is free now.
pid_t GonePid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Only plain files named "<name>.tmp-<pid>-<digits>" whose pid no longer runs are removed. The
// kept list covers a live pid, a missing or empty counter, a non-numeric or empty pid, a suffix
// after the counter, an empty base name and uppercase TMP.
TEST_F(WorkingFolder, LeftoverTemporaryFilesGoWithTheNextWriteIntoTheirFolder) {
  const std::string gone = std::to_string(GonePid());
  // The test process's parent runs for as long as the test does, so its pid marks a write still in
  // flight.
  const std::string alive = std::to_string(::getppid());
  const std::filesystem::path other = dir_ / "other";
  std::filesystem::create_directory(other);
  const auto make = [](const std::filesystem::path& file) { std::ofstream(file) << "part"; };
  // Left by writes that were killed: removed.
  const std::vector<std::string> leftovers = {
      "【数据包】2026年01月01日00时00分00秒.tmp-" + gone + "-0",
      "【文本信息】a.txt.tmp-" + gone + "-17",
      "book.xls.tmp-" + gone + "-4294967295",
  };
  // Not Corvina's, or still being written, or not a plain file: kept.
  const std::vector<std::string> kept = {
      "notes.txt",
      "a.tmp-" + alive + "-0",  // its process runs: a write in flight
      "a.tmp-" + gone,
      "a.tmp-" + gone + "-",
      "a.tmp-x-1",
      "a.tmp--1",
      "a.tmp-" + gone + "-1.bak",
      ".tmp-" + gone + "-1",
      "a.TMP-" + gone + "-1",
  };
  for (const auto& name : leftovers) make(dir_ / name);
  for (const auto& name : kept) make(dir_ / name);
  std::filesystem::create_directory(dir_ / ("folder.tmp-" + gone + "-0"));
  // This symlink matches the leftover pattern but must stay. The check that notes.txt still reads
  // "part" shows its target is untouched too.
  std::filesystem::create_symlink(dir_ / "notes.txt", dir_ / ("link.tmp-" + gone + "-0"));
  const std::string elsewhere = "x.tmp-" + gone + "-0";
  make(other / elsewhere);

  // One write into dir_ triggers the sweep of dir_ only.
  ASSERT_TRUE(WriteWholeFile((dir_ / "【文本信息】b.txt").string(), "new"));
  for (const auto& name : leftovers) EXPECT_FALSE(std::filesystem::exists(dir_ / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(dir_ / name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / ("folder.tmp-" + gone + "-0")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / ("link.tmp-" + gone + "-0")));
  EXPECT_TRUE(std::filesystem::exists(other / elsewhere));  // another folder: not this write's
  EXPECT_EQ(ReadWholeFile((dir_ / "notes.txt").string()), "part");
  EXPECT_EQ(ReadWholeFile((dir_ / "【文本信息】b.txt").string()), "new");

  // The leftover in "other" goes only once a write lands in that folder.
  ASSERT_TRUE(WriteWholeFile((other / "y").string(), "new"));
  EXPECT_FALSE(std::filesystem::exists(other / elsewhere));
}

// Both names sit in the working folder behind "./" and hold the time text unchanged. The text
// export adds ".txt", while the data package has no extension.
TEST(FileNames, TimeStampedNamesInTheWorkingFolder) {
  EXPECT_EQ(TextExportFileName("2026年12月13日13时30分07秒"),
            "./【文本信息】2026年12月13日13时30分07秒.txt");
  EXPECT_EQ(DataPackageFileName("2026年12月13日13时30分07秒"),
            "./【数据包】2026年12月13日13时30分07秒");
}

}  // namespace
}  // namespace corvina::exchange
