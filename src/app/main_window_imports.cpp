// The main window's imports that ask before they touch a queue with rows: whether to replace
// or append, and the import of a whole tree of folders, listed off the window's thread.
#include <QAction>
#include <QMenu>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <atomic>

#include "app/listing_model.h"
#include "app/main_window.h"
#include "app/queue_model.h"
#include "uikit/words.h"

namespace corvina::app {

// What the worker listing a tree and the window share: how far it has got, and the cancel
// the dialog's button (or the window going) sets. The worker writes, a timer reads.
struct MainWindow::TreeImport {
  std::atomic<std::size_t> foldersRead{0};
  std::atomic<std::size_t> filesFound{0};
  std::atomic<bool> cancel{false};
};

std::optional<workspace::ImportMode> MainWindow::AskImportMode() {
  const workspace::QueueTally tally = workspace_->Tally();
  if (tally.rows == 0) return workspace::ImportMode::Replace;
  switch (prompts_.Choose(this, tr("提示"), uikit::ImportModeQuestion(),
                          uikit::ImportModeAnswers(tally.rows, tally.shared))) {
    case 0: return workspace::ImportMode::Replace;
    case 1: return workspace::ImportMode::Append;
    default: return std::nullopt;
  }
}

void MainWindow::TellSkipped(const workspace::ImportCount& count) {
  if (count.skipped > 0)
    prompts_.Inform(this, tr("提示"), uikit::AppendSkippedWords(count.skipped));
}

void MainWindow::ClearQueue() {
  const workspace::QueueTally tally = workspace_->Tally();
  // Rows not yet shared come back with the next import; shared ones carry links the user
  // may still want from the list.
  if (tally.shared > 0 &&
      !prompts_.Confirm(this, tr("提示"), uikit::ClearSharedQuestion(tally.rows, tally.shared))) {
    return;
  }
  workspace_->Clear();
  queueModel_->Sync();
  TellIfNotSaved();
}

void MainWindow::ShowFolderMenu(const QPoint& pos) {
  const QModelIndex index = folderView_->indexAt(pos);
  if (!index.isValid() || index.row() >= static_cast<int>(folderModel_->rows().size())) return;
  folderMenuPath_ = folderModel_->rows()[static_cast<std::size_t>(index.row())].path;
  folderMenu_->popup(folderView_->viewport()->mapToGlobal(pos));
}

void MainWindow::ImportTree(const std::string& path) {
  if (treeImport_) return;  // one tree at a time; the actions are off meanwhile
  const std::optional<workspace::ImportMode> mode = AskImportMode();
  if (!mode) return;
  auto state = std::make_shared<TreeImport>();
  treeImport_ = state;
  importTreeAction_->setEnabled(false);
  folderTreeAction_->setEnabled(false);

  treeDialog_ =
      std::make_unique<QProgressDialog>(uikit::TreeProgressWords(0, 0), tr("取消"), 0, 0, this);
  QProgressDialog* dialog = treeDialog_.get();
  dialog->setObjectName("导入文件夹进度");
  dialog->setWindowTitle(tr("提示"));
  dialog->setWindowModality(Qt::WindowModal);
  // Shown at once: while it stands, the user cannot change the queue the tree is added to.
  dialog->setMinimumDuration(0);
  dialog->setAutoClose(false);
  dialog->setAutoReset(false);
  // Starts the clock of the minimum duration (without a value the dialog would wait for its
  // default four seconds).
  dialog->setValue(0);
  auto* timer = new QTimer(dialog);
  connect(timer, &QTimer::timeout, dialog, [dialog, state] {
    dialog->setLabelText(uikit::TreeProgressWords(state->foldersRead, state->filesFound));
  });
  connect(dialog, &QProgressDialog::canceled, dialog, [state] { state->cancel = true; });
  timer->start(100);

  workspace::Workspace* ws = workspace_.get();  // outlives the window's background tasks
  background_->Run<TreeImportResult>(
      "tree",
      [ws, path, limits = treeLimits_, state, mode = *mode](const std::atomic<bool>&) {
        // The window going cancels through `state` too (StopTreeImport), so one flag reaches
        // every request of the listing.
        TreeImportResult result;
        result.tree = ws->ListTree(
            path, limits,
            [state](const netdisk::TreeProgress& p) {
              state->foldersRead = p.foldersRead;
              state->filesFound = p.filesFound;
            },
            &state->cancel);
        // A cancel that came after the last folder was read still leaves the queue alone.
        if (state->cancel) {
          result.tree.cancelled = true;
          result.tree.files = {};
        }
        // Queued here, not on the window's thread, which must not stand still for 100,000
        // rows; the modal dialog keeps the user off the queue meanwhile.
        result.count = ws->ImportTree(result.tree, mode);
        return result;
      },
      [this](TreeImportResult result) { FinishTreeImport(result); });
}

void MainWindow::FinishTreeImport(const TreeImportResult& result) {
  // The dialog goes before anything is told: a message box's own event loop would otherwise
  // leave it standing behind the message.
  treeDialog_.reset();
  treeImport_.reset();
  importTreeAction_->setEnabled(true);
  folderTreeAction_->setEnabled(true);
  const netdisk::TreeListing& tree = result.tree;
  if (tree.cancelled) {
    statusBar()->showMessage(tr("已取消导入，列表没有改变"));
    return;
  }
  queueModel_->Sync();
  const bool whole =
      tree.failedFolders.empty() && !tree.fileLimitReached && tree.foldersTooDeep == 0;
  prompts_.Inform(
      this, tr("提示"),
      uikit::TreeImportEndWords(tree, treeLimits_, result.count.added, result.count.skipped),
      whole ? Prompts::Icon::Information : Prompts::Icon::Warning);
}

void MainWindow::StopTreeImport() {
  if (treeImport_) treeImport_->cancel = true;
}

}  // namespace corvina::app
