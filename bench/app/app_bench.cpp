// Measured run of the real windows against the simulated netdisk (offscreen by default):
//   1. start -> login window shown, and -> sign-in page loaded
//   2. 按钮7 -> main window with its listing (includes the capture's two-second look)
//   3. the longest stall of the window thread while a batch run with no wait shares 1,000 rows
//   4. resident memory added by 100,000 queue rows, shown and scrolled end to end
// Prints each figure and PASS/MISS against its target.
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "app/app_state.h"
#include "app/corvina_app.h"
#include "app/login_window.h"
#include "app/main_window.h"
#include "app/queue_model.h"
#include "app/theme.h"
#include "bench_sim.h"
#include "bench_util.h"
#include "stall_meter.h"
#include "window_bench.h"

namespace {

using namespace corvina;
using bench::Report;
using bench::WaitFor;

// Builds the simulator's account as JSON text whose tree holds `files` entries named "file
// <i>.bin", each of 1024 + i bytes; a comma goes before every entry but the first, so files = 2
// gives sizes 1024 and 1025, and files = 0 an empty tree.
std::string AccountWithFiles(int files) {
  std::string json = R"({"account_name":"bench","user":"bench","password":"bench-pass",)"
                     R"("show_hint":true,"quota_total":10995116277760,"tree":[)";
  for (int i = 0; i < files; ++i) {
    if (i) json += ",";
    json += R"({"name":"file )" + std::to_string(i) + R"(.bin","size":)" +
            std::to_string(1024 + i) + "}";
  }
  return json + "]}";
}

// Milliseconds since the process was started, from the kernel's record (10 ms steps).
double MsSinceProcessStart() {
  std::ifstream statFile("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  // The process name in field 2 sits in parentheses and may hold spaces or ')', so the last ')' is
  // searched for and two characters skipped, landing on field 3.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long startTicks = 0;
  // Field 22 is the start time in clock ticks since boot; a shorter line leaves startTicks at 0.
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) startTicks = std::stoull(field);
  std::ifstream uptimeFile("/proc/uptime");
  double uptime = 0;
  uptimeFile >> uptime;
  // Uptime in seconds minus the start in seconds: an uptime of 1000.50 s and a start of 99,800
  // ticks at 100 ticks a second give (1000.50 - 998.00) * 1000 = 2500 ms.
  return (uptime - static_cast<double>(startTicks) / sysconf(_SC_CLK_TCK)) * 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  // Started first in main, so shownMs leaves out the loading before main, which shownSinceExecMs
  // takes in.
  QElapsedTimer sinceStart;
  sinceStart.start();
  // Overwrite flag 0: a platform the caller set is kept.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  // Qt WebEngine needs shared OpenGL contexts, and the attribute counts only when set before
  // QApplication is made.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication qapp(argc, argv);
  app::ApplyTheme(qapp);

  constexpr int kShareRows = 1000;
  const std::unique_ptr<sim::Simulator> started =
      bench::StartSimulator(AccountWithFiles(kShareRows));
  if (!started) return 1;
  sim::Simulator& simulator = *started;
  auto* state = new app::AppState;
  state->session =
      std::make_shared<netdisk::Session>(netdisk::Settings{simulator.host(), simulator.caFile()});
  bench::QuietPrompts prompts;
  app::CorvinaApp corvina(*state, prompts);
  corvina.Start();
  app::LoginWindow* login = corvina.loginWindow();
  // Being shown is not enough: the login window counts only once its native window is exposed,
  // within 30 s, or the run ends with 1.
  if (!WaitFor(
          [&] {
            return login->isVisible() && login->windowHandle() &&
                   login->windowHandle()->isExposed();
          },
          30000))
    return 1;
  const double shownMs = sinceStart.nsecsElapsed() / 1e6;
  const double shownSinceExecMs = MsSinceProcessStart();
  QWebEngineView* browser = login->browser();
  // The sign-in page counts as loaded once the browser's page reports this title.
  if (!WaitFor([&] { return browser->page()->title() == "登录网盘"; }, 60000)) return 1;
  const double pageMs = sinceStart.nsecsElapsed() / 1e6;

  // Fills the page's form with the simulator's account and submits it; the next wait holds until
  // the page title changes to the listing's.
  browser->page()->runJavaScript(QString("document.getElementById('username').value='%1';"
                                         "document.getElementById('password').value='%2';"
                                         "document.getElementById('submit').click();")
                                     .arg(QString::fromStdString(simulator.userName()),
                                          QString::fromStdString(simulator.password())));
  if (!WaitFor([&] { return browser->page()->title() == "网盘 - 全部文件"; }, 30000)) return 1;

  // Started just before 按钮7 and read once the file table holds all kShareRows rows the account was
  // built with, so the figure spans the main window's creation and its listing.
  QElapsedTimer captureClock;
  captureClock.start();
  login->findChild<QPushButton*>("按钮7")->click();
  if (!WaitFor([&] { return corvina.mainWindow() != nullptr; }, 30000)) return 1;
  app::MainWindow* main = corvina.mainWindow();
  auto* files = main->findChild<QTableView*>("超级列表框3");
  if (!WaitFor([&] { return files->model()->rowCount() == kShareRows; }, 30000)) return 1;
  const double captureMs = captureClock.nsecsElapsed() / 1e6;

  // A batch run with no wait over 1,000 rows, the window thread watched all along.
  main->findChild<QAction*>("导入百度云文件")->trigger();
  main->findChild<QLineEdit*>("编辑框_发布时间")->setText("0");
  // The same meter on an idle window first: the floor that the machine's own load sets.
  bench::StallMeter meter;
  meter.Start();
  QTest::qWait(2000);
  meter.Stop();
  const double idleStallMs = meter.LongestMs();
  // Start clears the longest gap and the clock, so the idle figure does not carry into the run's.
  meter.Start();
  QElapsedTimer runClock;
  runClock.start();
  main->findChild<QPushButton*>("按钮20")->click();
  // The run counts as ended when the prompts receive their first message, within 300 s.
  if (!WaitFor([&] { return !prompts.messages.isEmpty(); }, 300000)) return 1;
  const double runMs = runClock.nsecsElapsed() / 1e6;
  meter.Stop();
  int shared = 0;
  // The model is synced before its rows are read; each row whose status column reads 成功 counts as
  // shared, and the pass needs all 1,000.
  main->queueModel()->Sync();
  for (int r = 0; r < main->queueModel()->rowCount(); ++r)
    if (main->queueModel()->index(r, kStatus).data().toString() == "成功") ++shared;

  // 100,000 rows in the queue, shown and scrolled from top to bottom.
  constexpr int kRows = 100000;
  auto* view = main->findChild<QTableView*>("超级列表框1");
  main->findChild<QPushButton*>("按钮21")->click();
  // The 200 ms wait after 按钮21 runs its events before the baseline memory is read.
  QTest::qWait(200);
  const long before = bench::StatusKib("VmRSS");
  // The rows are built after the baseline, so their memory is part of the added figure.
  std::vector<QueueRow> rows;
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    QueueRow row{};
    row[kNumber] = std::to_string(i + 1);
    row[kName] = "第" + std::to_string(i) + "个 文件 名称 示例";
    row[kStatus] = "成功";
    row[kLink] = "https://pan.baidu.com/s/1AbCdEfGhIjKlMnOpQrStUv" + std::to_string(i);
    row[kCode] = "4821";
    row[kFid] = std::to_string(425706217394236ULL + i);
    row[kPath] = "/我的资源/电影 合集/第" + std::to_string(i) + "个 文件 名称 示例.mkv";
    row[kShareTime] = "2026年12月13日13时30分07秒";
    row[kAccount] = "柯尔维纳演示账号";
    row[kValidity] = "永久";
    row[kSize] = "1.15 GB";
    row[kType] = "文件";
    rows.push_back(std::move(row));
  }
  main->workspace().ReplaceRows(std::move(rows));
  // Synced so the table view sees the replaced rows before the scroll.
  main->queueModel()->Sync();
  QElapsedTimer scrollClock;
  scrollClock.start();
  QScrollBar* bar = view->verticalScrollBar();
  std::vector<double> stepMs;
  // 101 steps of 1% each, from 0% to 100%: with a maximum of 99,970, step 50 sets 49,985; repaint
  // paints the viewport at once and processEvents runs what that queued.
  for (int step = 0; step <= 100; ++step) {
    QElapsedTimer stepClock;
    stepClock.start();
    bar->setValue(bar->maximum() * step / 100);
    view->viewport()->repaint();
    QCoreApplication::processEvents();
    stepMs.push_back(stepClock.nsecsElapsed() / 1e6);
  }
  std::vector<double> sorted = stepMs;
  std::sort(sorted.begin(), sorted.end());
  const double longestScrollStepMs = sorted.back();
  // With 101 steps, index 50 is the exact middle, and the longest step is the last one after the
  // sort.
  const double medianScrollStepMs = sorted[sorted.size() / 2];
  // Read after the scroll, so rows painted along the way count.
  const long after = bench::StatusKib("VmRSS");

  std::printf("corvina-bench-app (offscreen, simulated netdisk on 127.0.0.1)\n");
  // A target of 0 prints the figure without a verdict.
  Report("start (main) -> login window shown", shownMs, "ms", 0);
  Report("start (process exec) -> login window shown, 10 ms steps", shownSinceExecMs, "ms", 0);
  Report("start -> sign-in page loaded in the browser", pageMs, "ms", 0);
  Report("按钮7 -> main window with its listing (2 s look included)", captureMs, "ms", 0);
  Report("batch run, no wait, 1,000 rows: run time", runMs, "ms", 0);
  std::printf("%-58s %10d rows\n", "batch run: rows shown as 成功", shared);
  Report("idle window, 2 s: longest gap between 1 ms ticks", idleStallMs, "ms", 0);
  Report("batch run: longest stall of the window thread", meter.LongestMs(), "ms", 50);
  Report("100,000 queue rows: resident memory added", (after - before) / 1024.0, "MB", 100);
  Report("100,000 queue rows: scroll step (1% of the list), median", medianScrollStepMs, "ms", 0);
  Report("100,000 queue rows: scroll step, slowest (first paint)", longestScrollStepMs, "ms", 0);
  std::printf("%-58s %10.1f MB\n", "whole program resident with 100,000 rows", after / 1024.0);
  // A missed figure exits with 2, a step that never finished with 1; the memory check compares
  // KiB, where 100 * 1024 is 100 MB.
  const bool ok = shared == kShareRows && meter.LongestMs() < 50 && (after - before) < 100 * 1024;
  main->close();
  return ok ? 0 : 2;
}
