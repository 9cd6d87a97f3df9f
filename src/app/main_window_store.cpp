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
#include "app/records_window.h"
#include "exchange/ui/export_window.h"
#include "exchange/ui/import_flow.h"
#include "uikit/words.h"

namespace corvina::app {

void MainWindow::UseStore(store::StoreOpening opening) {
  const workspace::StoreAttachment attached = workspace_->UseStore(std::move(opening));
  if (!attached.kept) {
    prompts_.Inform(this, tr("提示"), uikit::StoreNotOpenedWords(attached.notOpenedReason),
                    Prompts::Icon::Warning);
    return;
  }
  if (!attached.setAside.empty()) {
    prompts_.Inform(this, tr("提示"),
                    uikit::StoreSetAsideWords(attached.setAside.filename().string()),
                    Prompts::Icon::Warning);
  }
  if (attached.unreadableReason) {
    prompts_.Inform(this, tr("提示"), uikit::StoredQueueUnreadableWords(*attached.unreadableReason),
                    Prompts::Icon::Warning);
  } else if (attached.restoredRows > 0) {
    shownRestore_ = {attached.restoredRows, attached.restoredShared};
    statusBar()->showMessage(
        uikit::QueueRestoredWords(attached.restoredRows, attached.restoredShared));
  }
  queueModel_->Sync();
  ledgerExportAction_->setEnabled(true);
}

void MainWindow::ExportLedger() {
  if (!workspace_->DiskStore()) return;
  workspace::Workspace* ws = workspace_.get();
  exchange::ui::ExportSources sources{
      [ws] { return ws->Ledger().rows; },
      [ws] { return DateTimeText(ws->Clock().Now()); }};
  exchange::ui::ExportWindow window(this, prompts_, std::move(sources));
  window.exec();
}

RecordsWindow* MainWindow::recordsWindow() const { return recordsWindow_.data(); }

void MainWindow::OpenRecords() {
  if (recordsWindow_) {
    recordsWindow_->raise();
    recordsWindow_->activateWindow();
    return;
  }
  recordsWindow_ = new RecordsWindow(this, prompts_, *workspace_);
  recordsWindow_->setAttribute(Qt::WA_DeleteOnClose);
  recordsWindow_->show();
  recordsWindow_->Read();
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
  auto* dialog = new QProgressDialog(tr("正在导入数据…"), tr("取消"), 0, 1000, this);
  dialog->setObjectName("导入进度");
  dialog->setWindowTitle(tr("提示"));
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
        exchange::ui::FinishPackageImport(
            this, prompts_, std::move(package),
            [this](std::vector<QueueRow> rows) { workspace_->ReplaceRows(std::move(rows)); });
        queueModel_->Sync();
      });
}

}  // namespace corvina::app
