// The main window's part in what the user keeps: restoring the queue after sign-in,
// exporting the ledger of every link made, and importing a data package off the window's
// thread.
#include <QAction>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTimer>
#include <atomic>

#include "app/main_window.h"
#include "app/queue_model.h"
#include "exchange/ui/export_window.h"
#include "exchange/ui/import_flow.h"

namespace corvina::app {

void MainWindow::UseStore(store::StoreOpening opening) {
  if (!opening.store) {
    prompts_.Inform(this, "提示",
                    QString::fromStdString("无法打开列表存储（" + opening.reason +
                                           "），本次的列表不会保存到磁盘。"),
                    Prompts::Icon::Warning);
    return;
  }
  store_ = std::move(opening.store);
  if (!opening.setAside.empty()) {
    prompts_.Inform(this, "提示",
                    QString::fromStdString("列表存储文件已损坏，已改名保留为 " +
                                           opening.setAside.filename().string() +
                                           "，并新建了存储。"),
                    Prompts::Icon::Warning);
  }
  store::QueueLoad load = store_->LoadQueue(account_);
  if (load.ok && !load.rows.empty()) {
    std::size_t shared = 0;
    for (const store::StoredRow& row : load.rows) shared += IsShared(row.cells) ? 1 : 0;
    const std::size_t total = load.rows.size();
    std::vector<std::optional<queue::RowResult>> results;
    results.reserve(total);
    for (store::StoredRow& row : load.rows) results.push_back(std::move(row.result));
    queue_.ReplaceAll(store::CellsOf(std::move(load.rows)));
    // The last attempt's result of each row comes back too (before the store follows the
    // queue, so nothing is written twice).
    for (std::size_t i = 0; i < results.size(); ++i) {
      if (results[i]) queue_.SetResultOf(queue_.IdAt(static_cast<int>(i)), *results[i]);
    }
    statusBar()->showMessage(QString("已恢复上次的列表：%1 行，其中 %2 行已分享")
                                 .arg(total)
                                 .arg(shared));
  } else if (!load.ok) {
    prompts_.Inform(this, "提示",
                    QString::fromStdString("上次的列表无法读出：" + load.reason),
                    Prompts::Icon::Warning);
  }
  store_->Attach(queue_, account_);
  queueModel_->Sync();
  ledgerExportAction_->setEnabled(true);
}

void MainWindow::ExportLedger() {
  if (!store_) return;
  store::Store* store = store_.get();
  const std::string account = account_;
  const queue::Clock& clock = clock_;
  exchange::ui::ExportSources sources{
      [store, account] {
        store::LedgerLoad ledger = store->LedgerRows(account);
        return ledger.rows;
      },
      [&clock] { return DateTimeText(clock.Now()); }};
  exchange::ui::ExportWindow window(this, prompts_, std::move(sources));
  window.exec();
}

void MainWindow::ImportPackage() {
  const std::optional<std::string> path = exchange::ui::ChoosePackageToImport(this, prompts_);
  if (!path) return;
  // Read on a worker: a large file takes seconds. The dialog shows how far it has got and
  // lets the user give up; the queue is replaced only at the end, on this thread.
  struct Progress {
    std::atomic<std::uint64_t> read{0}, total{0};
    std::atomic<bool> cancel{false};
  };
  auto progress = std::make_shared<Progress>();
  auto* dialog = new QProgressDialog("正在导入数据…", "取消", 0, 1000, this);
  dialog->setObjectName("导入进度");
  dialog->setWindowTitle("提示");
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setMinimumDuration(300);
  dialog->setAutoClose(false);
  dialog->setAutoReset(false);
  auto* timer = new QTimer(dialog);
  connect(timer, &QTimer::timeout, dialog, [dialog, progress] {
    const std::uint64_t total = progress->total;
    if (total > 0) dialog->setValue(static_cast<int>(progress->read * 1000 / total));
  });
  connect(dialog, &QProgressDialog::canceled, dialog, [progress] { progress->cancel = true; });
  timer->start(100);
  importPackageAction_->setEnabled(false);
  background_->Run<exchange::PackageImport>(
      "import",
      [file = *path, progress](const std::atomic<bool>& closing) {
        exchange::ImportControl control;
        control.progress = [progress, &closing](std::uint64_t read, std::uint64_t total) {
          progress->read = read;
          progress->total = total;
          if (closing) progress->cancel = true;  // the window is going
        };
        control.cancel = &progress->cancel;
        return exchange::ImportDataPackageFile(file, control);
      },
      [this, dialog](exchange::PackageImport package) {
        dialog->deleteLater();
        importPackageAction_->setEnabled(true);
        exchange::ui::FinishPackageImport(this, prompts_, std::move(package),
                            [this](std::vector<QueueRow> rows) { queue_.ReplaceAll(std::move(rows)); });
        queueModel_->Sync();
      });
}

}  // namespace corvina::app
