// The main window's import of a whole tree (1,111 folders holding 99,990 files) from the
// simulated netdisk into the queue, through the menu entry, as a user starts it: from the
// click to the end message. Prints the time, the resident memory it adds (at the peak and
// held with the queue) and the longest stall of the window's thread meanwhile, each with its
// target: under 10 s, under 100 MB, under 50 ms.
#include <malloc.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <cstdio>
#include <memory>

#include "app/main_window.h"
#include "app/queue_model.h"
#include "bench_tree.h"
#include "bench_util.h"
#include "sim/simulator.h"
#include "stall_meter.h"
#include "window_bench.h"

namespace {

using namespace corvina;
using bench::Report;
using bench::WaitFor;

constexpr double kSecondsTarget = 10;
constexpr double kMegabytesTarget = 100;
constexpr double kStallTargetMs = 50;

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication qapp(argc, argv);

  const std::unique_ptr<sim::Simulator> started = bench::StartSimulator(bench::kTreeAccount);
  if (!started) return 1;
  sim::Simulator& simulator = *started;
  auto session =
      std::make_shared<netdisk::Session>(netdisk::Settings{simulator.host(), simulator.caFile()});
  bench::SignIn(*session, simulator);
  bench::WarmUp(*session, "/资料库");

  bench::QuietPrompts prompts;
  auto window = std::make_unique<app::MainWindow>(session, prompts);
  window->show();
  QAction* treeImport = nullptr;
  for (QAction* action : window->menuBar()->findChild<QMenu*>("文件操作")->actions()) {
    if (action->objectName() == "导入此文件夹及子文件夹的全部文件") treeImport = action;
  }
  if (!treeImport) return 1;
  window->findChild<QLineEdit*>("编辑框4")->setText("/资料库");

  // The meter on the idle window first: the floor that the machine's own load sets.
  bench::StallMeter meter;
  meter.Start();
  QTest::qWait(1000);
  meter.Stop();
  const double idleStallMs = meter.LongestMs();

  malloc_trim(0);
  const long baseKib = bench::StatusKib("VmRSS");
  const bool peakKnown = bench::ResetPeak();
  meter.Start();
  QElapsedTimer clock;
  clock.start();
  treeImport->trigger();
  if (!WaitFor([&] { return !prompts.messages.isEmpty(); }, 120000)) return 1;
  const double seconds = clock.nsecsElapsed() / 1e9;
  // A little longer: what the window does right after the message counts too.
  QTest::qWait(200);
  meter.Stop();
  const long peakKib = bench::StatusKib("VmHWM");
  const long heldKib = bench::StatusKib("VmRSS");

  const queue::ShareQueue& queue = window->workspace().Queue();
  const int rows = queue.RowCount();
  const bool right = rows == static_cast<int>(bench::kTreeFiles) &&
                     queue.Cell(0, kPath) == bench::kTreeFirstFile &&
                     queue.Cell(rows - 1, kPath) == bench::kTreeLastFile &&
                     window->queueModel()->rowCount() == rows &&
                     prompts.messages[0] == QString("已导入 %1 个文件").arg(bench::kTreeFiles);
  const double peakMb = (peakKnown ? peakKib - baseKib : heldKib - baseKib) / 1024.0;

  std::printf("corvina-bench-tree-import (offscreen, simulated netdisk on 127.0.0.1)\n");
  std::printf("%-58s %10zu folders, %zu files\n", "tree", bench::kTreeFolders, bench::kTreeFiles);
  Report("menu click -> end message, the queue filled", seconds, "s", kSecondsTarget);
  Report(peakKnown ? "resident memory added, at the peak" : "resident memory added (held)", peakMb,
         "MB", kMegabytesTarget);
  Report("resident memory added, held with the queue", (heldKib - baseKib) / 1024.0, "MB", 0);
  Report("idle window, 1 s: longest gap between 1 ms ticks", idleStallMs, "ms", 0);
  Report("tree import: longest stall of the window thread", meter.LongestMs(), "ms",
         kStallTargetMs);
  std::printf("%-58s %10d rows %s\n", "queued", rows, right ? "right" : "WRONG");
  const bool pass = right && seconds < kSecondsTarget && peakMb < kMegabytesTarget &&
                    meter.LongestMs() < kStallTargetMs;
  std::printf("%s\n", pass ? "PASS" : "MISS");
  window->close();
  return pass ? 0 : 2;
}
