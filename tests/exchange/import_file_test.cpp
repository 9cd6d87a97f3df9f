// Reading packages that went through other programs, large and hostile files, and exports
// that fail half way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>  // setrlimit
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "exchange/data_package.h"
#include "exchange/file_io.h"
#include "exchange/spreadsheet_export.h"
#include "fixtures.h"
#include "temp_folder.h"
#include "text/encoding.h"

namespace corvina::exchange {
namespace {
namespace fs = std::filesystem;

QueueRow Named(const std::string& name) {
  QueueRow row = testing::AwkwardRow(1);
  row[kName] = name;
  return row;
}

// The GBK record of a row, without its line end.
std::string Record(const QueueRow& row) {
  std::string bytes = BuildDataPackage({row}, PackageSelection::kAll).bytes;
  return bytes.substr(0, bytes.size() - 2);
}

std::string DropOneSeparator(std::string record) { return record.erase(record.find("======"), 6); }
std::string DropClose(std::string record) {
  return record.substr(0, record.size() - 2);
}  // 】 is A1 BF

// A record line whose name is the given file bytes, which no UTF-8 text converts to.
std::string WithRawName(const std::string& bytes) {
  std::string record = Record(Named("NAME")) + "\r\n";
  return record.replace(record.find("NAME"), 4, bytes);
}

std::vector<std::string> Names(const PackageImport& in) {
  std::vector<std::string> names;
  for (const QueueRow& row : in.rows) names.push_back(row[kName]);
  return names;
}

TEST(ImportMends, DamageStaysInItsOwnRecordAndMarksDoNotCostRecords) {
  const std::string a = Record(Named("a")), b = Record(Named("b")), c = Record(Named("c"));
  using Names_ = std::vector<std::string>;
  struct Case {
    const char* what;
    std::string bytes;
    Names_ names;
  };
  const Case cases[] = {
      {"CR LF", a + "\r\n" + b + "\r\n", {"a", "b"}},
      {"CR only", a + "\r" + b + "\r" + c + "\r", {"a", "b", "c"}},
      {"CR only, middle damaged", a + "\r" + DropOneSeparator(b) + "\r" + c, {"a", "c"}},
      {"LF only, middle damaged", a + "\n" + DropOneSeparator(b) + "\n" + c + "\n", {"a", "c"}},
      {"no line ends", a + b + c, {"a", "b", "c"}},
      {"no line ends, separator missing", a + DropOneSeparator(b) + c, {"a", "c"}},
      {"no line ends, 】 missing", a + DropClose(b) + c, {"a", "c"}},
      {"no line ends, first damaged", DropOneSeparator(a) + b + c, {"b", "c"}},
      {"UTF-8 byte order mark", "\xEF\xBB\xBF" + a + "\r\n" + b + "\r\n", {"a", "b"}},
      {"byte order mark before UTF-8 text",
       "\xEF\xBB\xBF" + GbkToUtf8(Record(Named("名字"))) + "\r\n",
       {"名字"}},
      {"lone 0x80 is the euro sign", WithRawName("price \x80 5"), {"price € 5"}},
      // 0x80 as the second byte of a character stays part of that character.
      {"0x80 inside a character", WithRawName("\x81\x80\x80"), {GbkToUtf8("\x81\x80") + "€"}},
  };
  for (const Case& c : cases) {
    const PackageImport in = ParseDataPackage(c.bytes);
    EXPECT_EQ(Names(in), c.names) << c.what;
    for (const QueueRow& row : in.rows) {
      EXPECT_EQ(row[kLink], testing::AwkwardRow(1)[kLink]) << c.what;  // no shifted fields
      EXPECT_EQ(row[kSize], testing::AwkwardRow(1)[kSize]) << c.what;
    }
  }
  // What an export writes is read exactly as before: names with brackets, separators.
  for (const std::string name : {"x【y", "结尾】", "【精选】合集", "a======b"}) {
    const PackageImport in = ParseDataPackage(Record(Named(name)) + "\r\n");
    ASSERT_EQ(in.rows.size(), 1u) << name;
    EXPECT_EQ(in.rows[0][kName], name.substr(0, name.find("======"))) << name;
  }
  // The price of reading joined records: a name holding "】【" is cut at its "【".
  EXPECT_EQ(Names(ParseDataPackage(Record(Named("x】【y")))), std::vector<std::string>{"y"});
}

class ImportFolder : public ::testing::Test {
 protected:
  corvina::testing::TempFolder folder_{"corvina-import"};
  const fs::path dir_ = folder_.path();
};

TEST_F(ImportFolder, FileImportReportsProgressCancelsAndSaysWhy) {
  const std::vector<QueueRow> rows = testing::AwkwardRows(40000);
  const std::string path = (dir_ / "package").string();
  ASSERT_TRUE(WriteWholeFile(path, BuildDataPackage(rows, PackageSelection::kAll).bytes));
  const auto size = fs::file_size(path);

  std::vector<std::uint64_t> seen;
  ImportControl control;
  control.progress = [&](std::uint64_t read, std::uint64_t total) {
    EXPECT_EQ(total, size);
    seen.push_back(read);
  };
  const PackageImport in = ImportDataPackageFile(path, control);
  EXPECT_EQ(in.failure, ImportFailure::kNone);
  ASSERT_EQ(in.rows.size(), rows.size());
  EXPECT_EQ(in.rows.back()[kNumber], std::to_string(rows.size()));
  EXPECT_EQ(in.rows.back()[kPath], rows.back()[kPath]);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), size);

  std::atomic<bool> cancel{false};
  control.progress = [&](std::uint64_t, std::uint64_t) { cancel = true; };
  control.cancel = &cancel;
  const PackageImport cancelled = ImportDataPackageFile(path, control);
  EXPECT_EQ(cancelled.failure, ImportFailure::kCancelled);
  EXPECT_TRUE(cancelled.rows.empty());

  const PackageImport missing = ImportDataPackageFile((dir_ / "missing").string());
  EXPECT_EQ(missing.failure, ImportFailure::kCannotRead);
  const PackageImport none = ParseDataPackage("hello\r\n");
  EXPECT_EQ(none.failure, ImportFailure::kNoRecords);
}

// Runs the probe in a child and returns its output and its peak resident size in MiB.
std::pair<std::string, long> Probe(const fs::path& dir, const char* kind, int megabytes) {
  const std::string command = std::string(CORVINA_IMPORT_PROBE) + " " + dir.string() + " " + kind +
                              " " + std::to_string(megabytes);
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  const size_t at = out.find("peak_kib=");
  return {out, at == std::string::npos ? -1 : std::stol(out.substr(at + 9)) / 1024};
}

TEST_F(ImportFolder, HostileFilesImportOrSayWhyInBoundedMemory) {
  // 48 MiB of each kind. Memory may grow with the records kept, never with the file's lines
  // or its size: a file of line breaks must stay far below one row's worth per line.
  for (const char* kind : {"newlines", "random"}) {
    const auto [out, peakMiB] = Probe(dir_, kind, 48);
    EXPECT_NE(out.find("rows=0 "), std::string::npos) << kind << ": " << out;
    EXPECT_NE(out.find("failure=2 "), std::string::npos) << kind << ": " << out;  // no records
    EXPECT_GT(peakMiB, 0) << kind << ": " << out;
    EXPECT_LT(peakMiB, 48) << kind << ": " << out;
  }
  const auto [out, peakMiB] = Probe(dir_, "records", 48);
  EXPECT_NE(out.find("failure=0 "), std::string::npos) << out;
  EXPECT_EQ(out.find("rows=0 "), std::string::npos) << out;
}

TEST_F(ImportFolder, FailedWriteLeavesTheOldFileWholeAndNoPart) {
  // A file size limit makes every write past 64 KiB fail; the child reports what it saw.
  const std::string text = (dir_ / "【文本信息】x.txt").string();
  const std::string sheet = (dir_ / "book.xls").string();
  ASSERT_TRUE(WriteWholeFile(text, "old text"));
  ASSERT_TRUE(WriteWholeFile(sheet, "old sheet"));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64 << 10, 64 << 10};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    int failures = 0;
    failures += WriteWholeFile(text, std::string(1 << 20, 'n')) ? 1 : 0;
    failures += ExportSpreadsheet(sheet, testing::AwkwardRows(20000)).outcome ==
                        SpreadsheetOutcome::kCannotWrite
                    ? 0
                    : 2;
    failures += WriteWholeFile(text, "small enough") ? 0 : 4;  // a write that fits still works
    _exit(failures);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1/2: a failed write was reported as done, 4: small write failed";
  EXPECT_EQ(ReadWholeFile(text), "small enough");
  EXPECT_EQ(ReadWholeFile(sheet), "old sheet");
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    ++files;
    EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();
  }
  EXPECT_EQ(files, 2u);
}

}  // namespace
}  // namespace corvina::exchange
