// Reading and showing 20,000 share records (200 pages of 100) from the simulated netdisk:
//   1. the reading of the 200 answers into records: processor time (target < 100 ms);
//   2. the 分享记录 window opened from the menu until every record is in its table: the
//      longest stall of the window thread meanwhile (target < 50 ms), the window thread's
//      processor time, the wall time; then a filter typed and a sort by path, each timed.
// Prints each figure and PASS/MISS against its target.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/records_model.h"
#include "app/records_window.h"
#include "bench_sim.h"
#include "bench_util.h"
#include "netdisk/share_records.h"
#include "sim/simulator.h"
#include "stall_meter.h"
#include "window_bench.h"

namespace {

using namespace corvina;
using bench::Report;
using bench::WaitFor;

constexpr int kRecords = bench::kRecordsFiles;

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication qapp(argc, argv);

  const std::unique_ptr<sim::Simulator> started = bench::StartSimulator(bench::kRecordsAccount);
  if (!started) return 1;
  sim::Simulator& simulator = *started;
  auto session =
      std::make_shared<netdisk::Session>(netdisk::Settings{simulator.host(), simulator.caFile()});
  bench::SignIn(*session, simulator);
  simulator.SeedShares(kRecords, 7);

  // 1. The answers fetched once through the session, then read into records five times.
  std::vector<netdisk::Reply> pages;
  for (int page = 1; page <= kRecords / netdisk::kRecordPageEntries + 1; ++page) {
    pages.push_back(session->ListShares(page, nullptr));
    if (!pages.back().ok() || pages.back().body.find("\"nextpage\":0") != std::string::npos) break;
  }
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  std::vector<double> parseCpuMs;
  std::size_t parsed = 0;
  for (int run = 0; run < 5; ++run) {
    const double cpu0 = bench::ThreadCpuMs();
    const netdisk::ShareRecords read = netdisk::ReadAllShareRecords(
        [&pages](int page) { return pages.at(static_cast<std::size_t>(page - 1)); }, now);
    parseCpuMs.push_back(bench::ThreadCpuMs() - cpu0);
    parsed = read.complete() ? read.records.size() : 0;
  }

  // 2. The window from the menu, the window thread watched all along.
  bench::QuietPrompts prompts;
  auto main = std::make_unique<app::MainWindow>(session, prompts);
  main->show();
  bench::StallMeter meter;
  meter.Start();
  QTest::qWait(1000);
  meter.Stop();
  const double idleStallMs = meter.LongestMs();

  meter.Start();
  QElapsedTimer wall;
  wall.start();
  const double cpu0 = bench::ThreadCpuMs();
  main->findChild<QAction*>("分享记录")->trigger();
  app::RecordsWindow* records = main->recordsWindow();
  if (!records || !WaitFor([&] { return !records->Busy(); }, 300000)) {
    std::printf("the records did not arrive\nMISS\n");
    return 1;
  }
  QCoreApplication::processEvents();
  const double shownMs = wall.nsecsElapsed() / 1e6;
  const double windowCpuMs = bench::ThreadCpuMs() - cpu0;
  meter.Stop();
  const double readStallMs = meter.LongestMs();
  const int shown = records->model()->rowCount();

  auto* view = records->findChild<QTableView*>("超级列表框_记录");
  QElapsedTimer step;
  step.start();
  records->findChild<QLineEdit*>("编辑框_筛选")->setText("第1999");
  QCoreApplication::processEvents();
  const double filterMs = step.nsecsElapsed() / 1e6;
  const int filtered = view->model()->rowCount();
  records->findChild<QLineEdit*>("编辑框_筛选")->clear();
  QCoreApplication::processEvents();
  step.restart();
  view->horizontalHeader()->setSortIndicator(app::RecordsModel::kFile, Qt::AscendingOrder);
  QCoreApplication::processEvents();
  const double sortMs = step.nsecsElapsed() / 1e6;

  std::printf("corvina-bench-records-window (offscreen, simulated netdisk on 127.0.0.1)\n");
  std::printf("%-58s %10zu records\n", "records read from 200 answers", parsed);
  Report("reading 200 answers into records: processor time, median", bench::Median(parseCpuMs),
         "ms", 100);
  Report("idle window, 1 s: longest gap between 1 ms ticks", idleStallMs, "ms", 0);
  Report("分享记录 opened -> 20,000 records shown: wall time", shownMs, "ms", 0);
  Report("  window thread's processor time meanwhile", windowCpuMs, "ms", 0);
  Report("  longest stall of the window thread meanwhile", readStallMs, "ms", 50);
  std::printf("%-58s %10d records\n", "records in the window's table", shown);
  Report("filter typed (\"第1999\"): one step", filterMs, "ms", 0);
  std::printf("%-58s %10d records\n", "records the filter shows", filtered);
  Report("sort by 文件 over 20,000 records: one step", sortMs, "ms", 0);
  const bool ok = parsed == kRecords && shown == kRecords && bench::Median(parseCpuMs) < 100 &&
                  readStallMs < 50;
  records->close();
  main.reset();
  return ok ? 0 : 2;
}
