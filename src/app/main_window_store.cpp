// The main window's part in keeping the queue on disk: restoring it after sign-in, and
// exporting the ledger of every link made.
#include <QStatusBar>
#include <QAction>

#include "app/app_state.h"
#include "app/main_window.h"
#include "app/queue_model.h"
#include "exchange/ui/export_window.h"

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
  store::QueueLoad load = store_->LoadQueue(state_.accountName);
  if (load.ok && !load.rows.empty()) {
    std::size_t shared = 0;
    for (const store::StoredRow& row : load.rows) shared += IsShared(row.cells) ? 1 : 0;
    const std::size_t total = load.rows.size();
    queue_.ReplaceAll(store::CellsOf(std::move(load.rows)));
    statusBar()->showMessage(QString("已恢复上次的列表：%1 行，其中 %2 行已分享")
                                 .arg(total)
                                 .arg(shared));
  } else if (!load.ok) {
    prompts_.Inform(this, "提示",
                    QString::fromStdString("上次的列表无法读出：" + load.reason),
                    Prompts::Icon::Warning);
  }
  store_->Attach(queue_, state_.accountName);
  queueModel_->Sync();
  ledgerExportAction_->setEnabled(true);
}

void MainWindow::ExportLedger() {
  if (!store_) return;
  store::Store* store = store_.get();
  const std::string account = state_.accountName;
  const queue::Clock& clock = clock_;
  ExportSources sources{
      [store, account] {
        store::LedgerLoad ledger = store->LedgerRows(account);
        return ledger.rows;
      },
      [&clock] { return DateTimeText(clock.Now()); }};
  ExportWindow window(this, prompts_, std::move(sources));
  window.exec();
}

}  // namespace corvina::app
