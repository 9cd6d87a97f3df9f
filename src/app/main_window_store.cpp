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
#include "exchange_ui/export_window.h"
#include "exchange_ui/import_flow.h"
#include "uikit/words.h"

namespace corvina::app {

void MainWindow::UseStore(store::StoreOpening opening) {
  ShowStoreAttachment(workspace_->UseStore(std::move(opening)));
}

void MainWindow::OpenDataFolder(workspace::DataFolder& folder) {
  const workspace::StoreAttachment attached = workspace_->OpenDataFolder(folder);
  ShowOptions();
  if (attached.elsewhere) {
    prompts_.Inform(this, tr("提示"), uikit::AlreadyRunningWords(folder.Folder().string()),
                    Prompts::Icon::Warning);
    return;
  }
  ShowStoreAttachment(attached);
}

void MainWindow::ShowStoreAttachment(const workspace::StoreAttachment& attached) {
  for (const uikit::Notice& notice : uikit::StoreNotices(attached)) {
    if (notice.warning) {
      prompts_.Inform(this, tr("提示"), notice.text, Prompts::Icon::Warning);
    } else {
      statusBar()->showMessage(notice.text);
    }
  }
  if (!attached.kept) return;
  if (!attached.unreadable && attached.restoredRows > 0) {
    shownRestore_ = {attached.restoredRows, attached.restoredShared};
  }
  queueModel_->Sync();
  ledgerExportAction_->setEnabled(true);
}

QString MainWindow::NotSavedWords() {
  const std::optional<queue::SaveFault> fault = workspace_->SaveNow();
  return fault ? uikit::ChangeNotSavedWords(*fault) : QString();
}

void MainWindow::TellIfNotSaved() {
  if (const QString why = NotSavedWords(); !why.isEmpty()) {
    prompts_.Inform(this, tr("提示"), why, Prompts::Icon::Warning);
  }
}

void MainWindow::ExportLedger() {
  if (!workspace_->DiskStore()) return;
  workspace::Workspace* ws = workspace_.get();
  exchange::ui::ExportSources sources{[ws] { return ws->Ledger().rows; },
                                      [ws] { return DateTimeText(ws->Clock().Now()); }};
  // The ledger is exported whole: the window opens with it listed.
  exchange::ui::ExportWindow window(this, prompts_, std::move(sources),
                                    exchange::ui::ExportWindow::StartWith::kAllRows);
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
  // A queue with rows asks whether to replace or append; an empty one asks as it always has.
  workspace::ImportMode mode = workspace::ImportMode::Replace;
  std::optional<std::string> path;
  if (workspace_->Tally().rows > 0) {
    const std::optional<workspace::ImportMode> chosen = AskImportMode();
    if (!chosen) return;
    mode = *chosen;
    const QString file = prompts_.OpenFile(this);
    if (!file.isEmpty()) path = file.toStdString();
  } else {
    path = exchange::ui::ChoosePackageToImport(this, prompts_);
  }
  if (!path) return;
  // Read on a worker: a large file takes seconds. The dialog shows how far it has got and
  // lets the user give up; the queue is replaced only at the end, on this thread.
  struct Progress {
    std::atomic<std::uint64_t> read{0}, total{0};
    std::atomic<bool> cancel{false};
  };
  auto progress = std::make_shared<Progress>();
  // The window owns the dialog for exactly as long as the import runs: it is deleted (its
  // show timer with it) before the import's end is said, so it can never come up later over
  // the message or outlive the import.
  importProgress_ =
      std::make_unique<QProgressDialog>(tr("正在导入数据…"), tr("取消"), 0, 1000, this);
  QProgressDialog* dialog = importProgress_.get();
  dialog->setObjectName("导入进度");
  dialog->setWindowTitle(tr("提示"));
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setAutoClose(false);
  dialog->setAutoReset(false);
  // Shown only when the import takes a while; the value must be at its minimum for the
  // duration to restart the dialog's show timer.
  dialog->setValue(0);
  dialog->setMinimumDuration(300);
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
      [this, mode](exchange::PackageImport package) {
        importProgress_.reset();
        importPackageAction_->setEnabled(true);
        workspace::ImportCount count;
        exchange::ui::FinishPackageImport(
            this, prompts_, std::move(package),
            [this, mode, &count](std::vector<QueueRow> rows) {
              count = workspace_->ImportRows(std::move(rows), mode);
              queueModel_->Sync();
            },
            [this] { return NotSavedWords(); });
        queueModel_->Sync();
        TellSkipped(count);
      });
}

}  // namespace corvina::app
