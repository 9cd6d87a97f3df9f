// The main window's use of the account's share records: rows whose share answer was lost are
// settled by them, on request and before a share run.
#include <QAction>

#include "app/main_window.h"
#include "app/queue_model.h"
#include "uikit/words.h"

namespace corvina::app {

void MainWindow::CheckUnknownRows() {
  if (checkingRecords_) return;
  checkingRecords_ = true;
  workspace::Workspace* ws = workspace_.get();
  background_->Run<workspace::RecordsCheck>(
      "share-records",
      [ws](const std::atomic<bool>& cancel) {
        return ws->CheckAgainstShareRecords(false, &cancel);
      },
      [this](workspace::RecordsCheck check) {
        checkingRecords_ = false;
        queueModel_->Sync();
        if (check.looked && !check.RecordsRead()) {
          prompts_.Inform(this, tr("提示"), uikit::RecordsUnreadableWords(check.end, check.failure),
                          Prompts::Icon::Warning);
          return;
        }
        prompts_.Inform(this, tr("提示"),
                        uikit::RecordsCheckWords(check.unknownRows, check.linkFound, check.noLink,
                                                 check.hasLink));
      });
}

void MainWindow::StartAfterCheckingRecords(std::function<void(bool passOverUnknown)> start) {
  if (checkingRecords_) return;
  const bool skipShared = skipSharedAction_ && skipSharedAction_->isChecked();
  if (workspace_->UnknownRows() == 0 && !skipShared) {
    start(false);
    return;
  }
  checkingRecords_ = true;
  workspace::Workspace* ws = workspace_.get();
  background_->Run<workspace::RecordsCheck>(
      "share-records",
      [ws, skipShared](const std::atomic<bool>& cancel) {
        return ws->CheckAgainstShareRecords(skipShared, &cancel);
      },
      [this, skipShared, start = std::move(start)](workspace::RecordsCheck check) {
        checkingRecords_ = false;
        queueModel_->Sync();
        if (!check.looked || check.RecordsRead()) {
          start(false);
          return;
        }
        if (check.unknownRows == 0) {
          // Only the skip was asked for: without the records nothing is known to be shared,
          // so the run does not start blindly either.
          if (skipShared) {
            prompts_.Inform(this, tr("提示"),
                            uikit::RecordsUnreadableWords(check.end, check.failure),
                            Prompts::Icon::Warning);
          }
          return;
        }

        const int answer = prompts_.Choose(
            this, tr("提示"),
            tr("%1\n有 %2 行结果未知，无法确定链接是否已创建。本次分享如何处理这些行？")
                .arg(uikit::RecordsUnreadableWords(check.end, check.failure))
                .arg(check.unknownRows),
            {tr("跳过这些行"), tr("仍然重新分享"), tr("取消")});
        if (answer == 0) start(true);
        if (answer == 1) start(false);
      });
}

}  // namespace corvina::app
