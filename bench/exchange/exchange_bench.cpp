// Export and import speed with a large queue: the data package both ways (the import
// includes filling the share queue), the text and CSV exports, a full .xls sheet and an
// .xlsx workbook of 100,000 rows. Each figure is the median of several runs, files written
// to a temporary folder.
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "exchange/csv_export.h"
#include "exchange/data_package.h"
#include "exchange/export_list.h"
#include "exchange/file_io.h"
#include "exchange/spreadsheet_export.h"
#include "exchange/text_export.h"
#include "exchange/xlsx_export.h"
#ifdef CORVINA_BENCH_FILL_QUEUE
#include "queue/share_queue.h"
#endif

using namespace corvina;
using namespace corvina::exchange;

namespace {

// Builds `count` queue rows that vary by index. Every third row, from row 0, is 正常 with no link,
// code, time, account or validity. The others are 成功 with all of these. Even rows are folders of
// unknown size and odd rows are files, so row 0 is a 正常 folder numbered "1".
std::vector<QueueRow> MakeQueue(size_t count) {
  std::vector<QueueRow> rows(count);
  for (size_t i = 0; i < count; ++i) {
    QueueRow& r = rows[i];
    const std::string n = std::to_string(i + 1);
    r[kNumber] = n;
    // The name ends in an emoji, a four-byte UTF-8 character, and the path below repeats the name,
    // so the name must be set first.
    r[kName] = "2026年度项目资料汇总【第" + n + "期】😀";
    r[kStatus] = i % 3 ? "成功" : "正常";
    r[kLink] = i % 3 ? "https://pan.baidu.com/s/1aBcDeFgHiJkLmN" + n : "";
    r[kCode] = i % 3 ? "k7x2" : "";
    r[kFid] = std::to_string(700000000000000ull + i * 7919);
    r[kPath] = "/我的资源/项目资料/2026/" + r[kName];
    r[kShareTime] = i % 3 ? "2026年12月13日13时30分07秒" : "";
    r[kAccount] = i % 3 ? "网盘用户名" : "";
    r[kValidity] = i % 3 ? "永久" : "";
    r[kSize] = i % 2 ? "123.45 MB" : "待获取";
    r[kType] = i % 2 ? "文件" : "文件夹";
  }
  return rows;
}

// Processor time of the calling thread only, so work done by other threads is not counted.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Timing {
  double wallMs;  // median elapsed time: the figure the targets are about
  double cpuMs;   // median processor time of this thread, for comparison on a busy machine
};

// Runs `work` `runs` times and sorts the wall and processor times apart, so the two medians may
// come from different runs; index size/2 picks the middle value, the third of 5 or the second of 3
// in sorted order.
Timing Median(int runs, const std::function<void()>& work) {
  std::vector<double> wall, cpu;
  for (int i = 0; i < runs; ++i) {
    const double cpuStart = ThreadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    work();
    wall.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    cpu.push_back(ThreadCpuMs() - cpuStart);
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

bool Report(const char* what, Timing t, double limitMs) {
  // Only the wall time decides the verdict; the processor time is printed beside it.
  const bool pass = t.wallMs < limitMs;
  std::printf("%-56s %8.1f ms  (cpu %7.1f ms; target < %4.0f ms)  %s\n", what, t.wallMs, t.cpuMs,
              limitMs, pass ? "PASS" : "MISS");
  return pass;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/corvina-bench-exchange-XXXXXX";
  // mkdtemp replaces the Xs in place with a new folder's name; exit code 2 tells this failure
  // apart from a missed figure.
  if (!mkdtemp(pattern)) return 2;
  const std::filesystem::path dir = pattern;
  const std::vector<QueueRow> queue = MakeQueue(100000);
  // ok gathers the targets and sane records whether each run made what it should; both must hold
  // to pass.
  bool ok = true;
  bool sane = true;

  const std::string packagePath = (dir / "package").string();
  // Every run rewrites the same file, and the import below reads the one the last run left.
  const Timing exportMs = Median(5, [&] {
    const PackageExport out = BuildDataPackage(queue, PackageSelection::kAll);
    sane &= static_cast<bool>(WriteWholeFile(packagePath, out.bytes));
  });
  ok &= Report("data package export, 100,000 rows (build + write)", exportMs, 500);

#ifdef CORVINA_BENCH_FILL_QUEUE
  // Declared outside the timed work, so from the second run on, each fill replaces the 100,000
  // rows of the run before.
  queue::ShareQueue shareQueue;
  const char* importWhat = "data package import, 100,000 rows (read + parse + fill)";
#else
  const char* importWhat = "data package import, 100,000 rows (read + parse)";
#endif
  const Timing importMs = Median(5, [&] {
    const auto bytes = ReadWholeFile(packagePath);
    // A failed read is parsed as empty text rather than stopping the run.
    PackageImport in = ParseDataPackage(bytes.value_or(""));
    sane &= in.rows.size() == queue.size() && in.skippedLines == 0;
#ifdef CORVINA_BENCH_FILL_QUEUE
    shareQueue.ReplaceAll(std::move(in.rows));
    sane &= shareQueue.RowCount() == static_cast<int>(queue.size());
#endif
  });
  ok &= Report(importWhat, importMs, 500);

  // The export list is made once, outside the timings, so the text, CSV and workbook figures hold
  // only the build and write.
  const std::vector<QueueRow> list = FillExportList(queue, FillSelection::kAll);
  const std::string textPath = (dir / "text.txt").string();
  const Timing textMs = Median(
      5, [&] { sane &= static_cast<bool>(WriteWholeFile(textPath, BuildTextExport(list, "|"))); });
  ok &= Report("text export, 100,000 rows (build + write)", textMs, 300);

  const std::string csvPath = (dir / "list.csv").string();
  const Timing csvMs =
      Median(5, [&] { sane &= static_cast<bool>(WriteWholeFile(csvPath, BuildCsvExport(list))); });
  ok &= Report("CSV export, 100,000 rows (build + write)", csvMs, 300);

  const std::string xlsxPath = (dir / "book.xlsx").string();
  const Timing xlsxMs = Median(3, [&] {
    const XlsxResult result = ExportXlsx(xlsxPath, list);
    sane &= result.outcome == XlsxOutcome::kDone && result.rowsWritten == list.size();
  });
  ok &= Report(".xlsx export, 100,000 rows + header (build + write)", xlsxMs, 1000);

  // The first 65,535 rows plus the header fill the 65,536 rows an .xls sheet holds; list must have
  // at least that many rows.
  const std::vector<QueueRow> sheetList(list.begin(), list.begin() + 65535);
  const std::string xlsPath = (dir / "book.xls").string();
  const Timing xlsMs = Median(3, [&] {
    sane &= ExportSpreadsheet(xlsPath, sheetList).outcome == SpreadsheetOutcome::kDone;
  });
  ok &= Report(".xls export, 65,535 rows + header (build + write)", xlsMs, 1000);
  std::printf("(.xls file %.1f MB, .xlsx file %.1f MB, CSV %.1f MB, package %.1f MB)\n",
              std::filesystem::file_size(xlsPath) / 1e6, std::filesystem::file_size(xlsxPath) / 1e6,
              std::filesystem::file_size(csvPath) / 1e6,
              std::filesystem::file_size(packagePath) / 1e6);

  // Removed only after the file sizes above are read.
  std::filesystem::remove_all(dir);
  if (!sane) std::printf("a run did not produce what it should\n");
  std::printf("%s\n", ok && sane ? "PASS" : "MISS");
  return ok && sane ? 0 : 1;
}
