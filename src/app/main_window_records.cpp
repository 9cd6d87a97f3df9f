// The main window's use of the account's share records: rows whose share answer was lost are
// settled by them, on request and before a share run.
#include <QAction>

#include "app/main_window.h"
#include "app/queue_model.h"
#include "uikit/words.h"

namespace corvina::app {

void MainWindow::CheckUnknownRows() {
  // A second check while one runs is dropped, not queued; the flag is cleared only in the
  // completion callback, so no new check starts until the running one has reported.
  if (checkingRecords_) return;
  checkingRecords_ = true;
  // The worker lambda captures only the workspace pointer; the window's members are touched only
  // in the completion lambda.
  workspace::Workspace* ws = workspace_.get();
  background_->Run<workspace::RecordsCheck>(
      "share-records",
      [ws](const std::atomic<bool>& cancel) {
        return ws->CheckAgainstShareRecords(false, &cancel);
      },
      [this](workspace::RecordsCheck check) {
        checkingRecords_ = false;
        // The table is brought up to date before any prompt, so it shows the rows the check
        // settled while the message is up.
        queueModel_->Sync();
        // Records that were looked at but could not be read get the warning in place of the tally,
        // and the tally is then not shown.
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
  // With no unknown rows and skipping of shared rows off, no records are needed: the run starts at
  // once and no background task is made.
  if (workspace_->UnknownRows() == 0 && !workspace_->Options().skipShared) {
    start(false);
    return;
  }
  checkingRecords_ = true;
  workspace::Workspace* ws = workspace_.get();
  background_->Run<workspace::BeforeRun>(
      "share-records",
      [ws](const std::atomic<bool>& cancel) { return ws->PrepareShareRun(&cancel); },
      [this, start = std::move(start)](workspace::BeforeRun before) {
        checkingRecords_ = false;
        queueModel_->Sync();
        DecideBeforeRun(before, start);
      });
}

void MainWindow::DecideBeforeRun(const workspace::BeforeRun& before,
                                 const std::function<void(bool passOverUnknown)>& start) {
  switch (before.next) {
    case workspace::BeforeRun::Next::Start: start(false); return;
    // Ends with no prompt and no start.
    case workspace::BeforeRun::Next::Stopped: return;
    case workspace::BeforeRun::Next::CannotSkipShared:
      prompts_.Inform(this, tr("提示"), uikit::CannotSkipSharedWords(before.check),
                      Prompts::Icon::Warning);
      return;
    case workspace::BeforeRun::Next::AskAboutUnknownRows: break;
  }
  // The index the dialog returns is taken as a position in the list below: 0 picks Skip, 1
  // ShareAgain, 2 Cancel.
  const int answer = prompts_.Choose(this, tr("提示"), uikit::UnknownRowsQuestion(before.check),
                                     uikit::UnknownRowsAnswers());
  const auto answers = {workspace::UnknownRowsAnswer::Skip,
                        workspace::UnknownRowsAnswer::ShareAgain,
                        workspace::UnknownRowsAnswer::Cancel};
  // A dialog closed without an answer starts nothing.
  if (answer < 0 || answer >= static_cast<int>(answers.size())) return;
  // When PassOverUnknownFor gives no value the run does not start; otherwise that value becomes
  // start's passOverUnknown.
  if (const std::optional<bool> passOver = workspace::PassOverUnknownFor(answers.begin()[answer])) {
    start(*passOver);
  }
}

}  // namespace corvina::app
