#include "app/main_window.h"
#include "app/records_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <iterator>

#include "app/listing_model.h"
#include "app/queue_model.h"
#include "app/theme.h"
#include "exchange_ui/export_window.h"
#include "exchange_ui/import_flow.h"
#include "uikit/prompts.h"
#include "uikit/queue_columns.h"
#include "uikit/window_placement.h"
#include "uikit/words.h"

namespace corvina::app {

namespace {

// Where the window's size and position are kept between starts.
const QString kPlacementKey = QStringLiteral("MainWindow");

}  // namespace

// The workspace's reports, on whichever thread they are made, as calls on the window's
// thread: at once when already there (a state change the window's own call made), else
// posted. Once the window has begun to go, reports are dropped.
class MainWindow::Reports final : public workspace::Listener {
 public:
  explicit Reports(MainWindow& window) : window_(window) {}
  void Detach() { detached_ = true; }

  void BatchStateChanged(std::uint64_t run, queue::BatchState state) override {
    Deliver([w = &window_, run, state] { w->OnBatchState(run, state); });
  }
  void BatchStarted() override {
    Deliver([w = &window_] { w->stopButton_->setEnabled(true); });
  }
  void TimedStateChanged(std::uint64_t run, queue::TimedState state) override {
    Deliver([w = &window_, run, state] { w->OnTimedReport(run, state); });
  }
  void RunEnded(workspace::ShareRun which, const queue::RunEnd& end) override {
    Deliver([w = &window_, which, end] { w->OnRunEnded(which, end); });
  }
  void SizeRunEnded(queue::SizeRunKind kind) override {
    // A run over many folders says it is over; one folder's size speaks for itself.
    if (kind == queue::SizeRunKind::Selected) return;
    Deliver([w = &window_] {
      w->prompts_.Inform(w, QString(), uikit::SizeRunDoneWords(w->sizeFailures_));
      w->RefreshProgress();
    });
  }
  void FolderSizeFailed(queue::RowId row, const netdisk::Failure& failure) override {
    Deliver([w = &window_, row, failure] { w->OnFolderSizeFailed(row, failure); });
  }
  void ManualShareDone(const queue::ManualShareResult& result) override {
    Deliver([w = &window_, result] { w->FinishManualShare(result); });
  }
  void StoreFailed(queue::SaveFault fault) override {
    Deliver([w = &window_, fault] { w->OnStoreFailed(fault); });
  }

 private:
  void Deliver(std::function<void()> fn) {
    if (detached_) return;
    if (QThread::currentThread() == window_.thread())
      fn();
    else
      window_.relay_->Post(std::move(fn));
  }

  MainWindow& window_;
  std::atomic<bool> detached_{false};
};

MainWindow::MainWindow(std::shared_ptr<netdisk::NetdiskApi> api, Prompts& prompts,
                       queue::Clock* clock, QWidget* parent)
    : QMainWindow(parent),
      prompts_(prompts),
      relay_(std::make_shared<UiRelay>(this)),
      reports_(std::make_unique<Reports>(*this)),
      workspace_(std::make_unique<workspace::Workspace>(std::move(api), reports_.get(), clock)),
      background_(std::make_unique<uikit::BackgroundTasks>(this)) {
  setObjectName("主窗口");
  setWindowTitle("Corvina");
  setWindowIcon(AppIcon());
  BuildMenus();
  BuildControls();
  SetShareCaption(queue::BatchState::Idle);
  ShowTimedState(false);

  queueModel_ = new QueueModel(workspace_->Queue(), 40, this);
  queueView_->setModel(queueModel_);
  uikit::ApplyQueueColumnWidths(*queueView_);
  // 结果 is read with 状态, so it is shown beside it; the model's columns (and every file
  // format) keep their order.
  queueView_->horizontalHeader()->moveSection(kResultColumn, kStatus + 1);
  FitResultColumn();

  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(kProgressMs);
  connect(progressTimer_, &QTimer::timeout, this, &MainWindow::RefreshProgress);

  uikit::PlaceWindow(this, kPlacementKey, QPoint(50, 50), QSize(1503, 637));

  PublishOptions();
  WireOptions();
  WireActions();
}

MainWindow::~MainWindow() {
  // The records window works on the workspace: it stops and goes first.
  delete recordsWindow_.data();
  reports_->Detach();
  relay_->Detach();
  StopTreeImport();
  background_.reset();
  // The runs end before the model lets go of the queue; the queue goes with the workspace.
  workspace_->StopAll();
  queueView_->setModel(nullptr);
  delete queueModel_;
  queueModel_ = nullptr;
  workspace_.reset();
}

void MainWindow::Open() {
  tray_ = new QSystemTrayIcon(AppIcon(), this);
  tray_->setObjectName("托盘图标");
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r != QSystemTrayIcon::Trigger) return;
    showNormal();
    activateWindow();
    raise();
  });
  tray_->show();

  ShowCapacity();
  ShowOptions();
  ListHome();
}

void MainWindow::JoinBackgroundWork() {
  workspace_->Join();
  if (background_) background_->WaitIdle();
  if (recordsWindow_) recordsWindow_->WaitIdle();
}

// --- Options ------------------------------------------------------------------------------

void MainWindow::PublishOptions() {
  if (showingOptions_) return;
  queue::ShareOptionValues values = workspace_->Options();  // the validity has its own handler
  values.onlyFailed = failedOnlyBox_->isChecked();
  values.customCode = fixedCodeRadio_->isChecked();
  values.codeText = codeEdit_->text().toStdString();
  values.randomWait = randomWaitBox_->isChecked();
  values.waitText = waitEdit_->text().toStdString();
  values.waitLowerText = waitFromEdit_->text().toStdString();
  values.waitUpperText = waitToEdit_->text().toStdString();
  values.timedMinutesText = cycleMinutesEdit_->text().toStdString();
  values.timedCountText = cycleRowsEdit_->text().toStdString();
  values.sizeLimitText = sizeLimitEdit_->text().toStdString();
  values.skipShared = skipSharedAction_->isChecked();
  workspace_->SetOptions(std::move(values));
}

void MainWindow::ShowOptions() {
  const queue::ShareOptionValues o = workspace_->Options();
  showingOptions_ = true;
  (o.onlyFailed ? failedOnlyBox_ : allRowsBox_)->setChecked(true);
  (o.customCode ? fixedCodeRadio_ : randomCodeRadio_)->setChecked(true);
  codeEdit_->setText(QString::fromStdString(o.codeText));
  randomWaitBox_->setChecked(o.randomWait);
  waitEdit_->setText(QString::fromStdString(o.waitText));
  waitFromEdit_->setText(QString::fromStdString(o.waitLowerText));
  waitToEdit_->setText(QString::fromStdString(o.waitUpperText));
  cycleMinutesEdit_->setText(QString::fromStdString(o.timedMinutesText));
  cycleRowsEdit_->setText(QString::fromStdString(o.timedCountText));
  sizeLimitEdit_->setText(QString::fromStdString(o.sizeLimitText));
  skipSharedAction_->setChecked(o.skipShared);
  showingOptions_ = false;
  const auto choice =
      std::find(workspace::kValidityChoices.begin(), workspace::kValidityChoices.end(), o.validity);
  periodBox_->setCurrentIndex(choice == workspace::kValidityChoices.end()
                                  ? 0
                                  : static_cast<int>(choice - workspace::kValidityChoices.begin()));
  PublishOptions();
}

void MainWindow::WireOptions() {
  for (QLineEdit* edit : {codeEdit_, waitEdit_, waitFromEdit_, waitToEdit_, cycleMinutesEdit_,
                          cycleRowsEdit_, sizeLimitEdit_}) {
    connect(edit, &QLineEdit::textChanged, this, &MainWindow::PublishOptions);
  }
  connect(fixedCodeRadio_, &QRadioButton::toggled, this, &MainWindow::PublishOptions);

  connect(periodBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The entries of 组合框1 are the validity choices, in their order.
    if (index < 0 || index >= static_cast<int>(workspace::kValidityChoices.size())) return;
    workspace_->UpdateOptions(
        [index](queue::ShareOptionValues& o) { o.validity = workspace::kValidityChoices[index]; });
  });

  connect(randomWaitBox_, &QCheckBox::toggled, this, [this](bool random) {
    waitFromEdit_->setEnabled(random);
    waitToEdit_->setEnabled(random);
    waitEdit_->setEnabled(!random);
    PublishOptions();
  });

  // The two are one exclusive choice (a button group): following 选择框2 follows both.
  connect(failedOnlyBox_, &QRadioButton::toggled, this, &MainWindow::PublishOptions);
  connect(skipSharedAction_, &QAction::toggled, this, &MainWindow::PublishOptions);
}

// --- Actions ------------------------------------------------------------------------------

void MainWindow::WireActions() {
  connect(homeButton_, &QPushButton::clicked, this, &MainWindow::ListHome);
  connect(upButton_, &QPushButton::clicked, this, &MainWindow::ListParent);
  connect(folderView_, &QTableView::doubleClicked, this, &MainWindow::EnterFolder);
  connect(importFilesAction_, &QAction::triggered, this, &MainWindow::ImportFiles);
  connect(importFoldersAction_, &QAction::triggered, this, &MainWindow::ImportFolders);
  // The menu bar's tree import takes the browsed folder; the folder list's popup menu the
  // folder it was opened over.
  connect(importTreeAction_, &QAction::triggered, this,
          [this] { ImportTree(pathEdit_->text().toStdString()); });
  folderView_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(folderView_, &QTableView::customContextMenuRequested, this, &MainWindow::ShowFolderMenu);
  connect(folderTreeAction_, &QAction::triggered, this, [this] { ImportTree(folderMenuPath_); });
  connect(measureAllAction_, &QAction::triggered, this,
          [this] { StartSizeRun(queue::SizeRunKind::All); });
  connect(measureMissingAction_, &QAction::triggered, this,
          [this] { StartSizeRun(queue::SizeRunKind::Missing); });
  connect(capacityButton_, &QPushButton::clicked, this, &MainWindow::ShowCapacity);
  connect(exportAction_, &QAction::triggered, this, [this] {
    queueModel_->Sync();
    exchange::ui::ExportWindow window(
        this, prompts_, exchange::ui::SourcesFor(workspace_->Queue(), workspace_->Clock()));
    window.exec();
  });
  connect(ledgerExportAction_, &QAction::triggered, this, &MainWindow::ExportLedger);
  connect(recordsAction_, &QAction::triggered, this, &MainWindow::OpenRecords);
  connect(importPackageAction_, &QAction::triggered, this, &MainWindow::ImportPackage);

  connect(clearButton_, &QPushButton::clicked, this, &MainWindow::ClearQueue);
  connect(queueView_, &QTableView::customContextMenuRequested, this, &MainWindow::ShowQueueMenu);
  connect(deleteRowAction_, &QAction::triggered, this, &MainWindow::DeleteSelectedRow);
  connect(skipSizeAction_, &QAction::triggered, this, &MainWindow::RequestSkip);
  connect(measureRowAction_, &QAction::triggered, this, &MainWindow::MeasureSelectedRow);
  connect(shareRowAction_, &QAction::triggered, this, &MainWindow::ShareSelectedRow);
  connect(checkUnknownAction_, &QAction::triggered, this, &MainWindow::CheckUnknownRows);

  connect(stopSizeAction_, &QAction::triggered, this, &MainWindow::StopSizeRun);

  connect(shareButton_, &QPushButton::clicked, this, &MainWindow::ClickShareButton);
  connect(stopButton_, &QPushButton::clicked, this, &MainWindow::ConfirmStop);
  connect(timedStartButton_, &QPushButton::clicked, this, &MainWindow::StartTimedRun);
  connect(timedStopButton_, &QPushButton::clicked, this, &MainWindow::StopTimedRun);
}

void MainWindow::ShowCapacity() {
  workspace::Workspace* ws = workspace_.get();  // outlives the window's background tasks
  background_->Run<netdisk::Capacity>(
      "capacity", [ws](const std::atomic<bool>& cancel) { return ws->ReadCapacity(&cancel); },
      [this](netdisk::Capacity capacity) {
        capacityBar_->setValue(capacity.percent);
        capacityLabel_->setText(QString::fromStdString(capacity.label));
        capacityLabel_->setAccessibleDescription(capacityLabel_->text());
        emit capacityShown();
      });
}

void MainWindow::ListFolder(const std::string& path) {
  // A newer listing supersedes one still on its way: only the latest reaches the lists.
  folderModel_->Clear();
  fileModel_->Clear();
  listingIncomplete_ = false;
  workspace::Workspace* ws = workspace_.get();
  background_->Run<netdisk::Listing>(
      "listing",
      [ws, path](const std::atomic<bool>& cancel) { return ws->ListFolder(path, &cancel); },
      [this](netdisk::Listing listing) {
        listingIncomplete_ = listing.incomplete;
        folderModel_->SetRows(std::move(listing.folders));
        fileModel_->SetRows(std::move(listing.files));
        emit listingShown();
        // The rows are what came; the user must not take them for the whole folder.
        if (listing.incomplete && listing.failure->kind != netdisk::Failure::Kind::Cancelled) {
          prompts_.Inform(this, tr("提示"), uikit::ListingIncompleteWords(*listing.failure));
        }
      });
}

void MainWindow::ListHome() {
  pathEdit_->setText("/");
  ListFolder("");
}

void MainWindow::ListParent() {
  const std::string parent = netdisk::ParentPath(pathEdit_->text().toStdString());
  pathEdit_->setText(QString::fromStdString(parent));
  ListFolder(parent);
}

void MainWindow::EnterFolder(const QModelIndex& index) {
  if (folderModel_->rows().empty() || !index.isValid()) return;
  const std::string& name = folderModel_->rows()[static_cast<size_t>(index.row())].name;
  pathEdit_->setText(
      QString::fromStdString(netdisk::ChildPath(pathEdit_->text().toStdString(), name)));
  ListFolder(pathEdit_->text().toStdString());
}

// The lists of a listing that stopped early hold only part of the folder: the user decides
// whether that part is what they want queued.
bool MainWindow::TakePartOfListing() {
  if (!listingIncomplete_) return true;
  const std::size_t read = folderModel_->rows().size() + fileModel_->rows().size();
  return prompts_.Confirm(this, tr("提示"), uikit::ImportPartOfListingQuestion(read));
}

void MainWindow::ImportFiles() {
  if (!TakePartOfListing()) return;
  const std::optional<workspace::ImportMode> mode = AskImportMode();
  if (!mode) return;
  const workspace::ImportCount count = workspace_->ImportFiles(fileModel_->rows(), *mode);
  queueModel_->Sync();
  TellSkipped(count);
}

void MainWindow::ImportFolders() {
  if (!TakePartOfListing()) return;
  const std::optional<workspace::ImportMode> mode = AskImportMode();
  if (!mode) return;
  const workspace::ImportCount count = workspace_->ImportFolders(folderModel_->rows(), *mode);
  queueModel_->Sync();
  TellSkipped(count);
}

// --- The queue's popup menu ---------------------------------------------------------------

queue::RowId MainWindow::SelectedRow() const {
  const QModelIndexList rows = queueView_->selectionModel()
                                   ? queueView_->selectionModel()->selectedRows()
                                   : QModelIndexList();
  if (rows.isEmpty()) return queue::kNoRow;
  return queueModel_->IdAt(rows.first().row());
}

void MainWindow::ShowQueueMenu(const QPoint& pos) {
  if (SelectedRow() == queue::kNoRow) return;
  checkUnknownAction_->setEnabled(!checkingRecords_ && workspace_->UnknownRows() > 0);
  queueMenu_->popup(queueView_->viewport()->mapToGlobal(pos));
}

void MainWindow::DeleteSelectedRow() {
  const queue::RowId row = SelectedRow();
  if (row == queue::kNoRow) return;
  workspace_->DeleteRow(row);
  queueModel_->Sync();
  TellIfNotSaved();
}

void MainWindow::RequestSkip() { workspace_->SkipSizeItem(); }

// One size run at a time: the runs share the skip request and the time limit, so a second
// one would skip or time out the first one's folder. The user is told instead of ignored.
void MainWindow::MeasureSelectedRow() {
  const queue::RowId row = SelectedRow();
  if (row == queue::kNoRow) return;
  if (!workspace_->StartSizeRun(queue::SizeRunKind::Selected, row)) {
    TellSizeRunBusy();
    return;
  }
  sizeRunStopped_ = false;
  sizeFailures_ = 0;
  WatchProgress();
}

void MainWindow::StartSizeRun(queue::SizeRunKind kind) {
  if (!workspace_->StartSizeRun(kind)) {
    TellSizeRunBusy();
    return;
  }
  sizeRunStopped_ = false;
  sizeFailures_ = 0;
  WatchProgress();
}

// The folder reads "跳过" like one given up; the status bar says why it was.
void MainWindow::OnFolderSizeFailed(queue::RowId row, const netdisk::Failure& failure) {
  ++sizeFailures_;
  const std::optional<QueueRow> cells = workspace_->Queue().RowOf(row);
  const QString name = cells ? QString::fromStdString((*cells)[kName]) : QString();
  statusBar()->showMessage(uikit::FolderSizeFailedWords(name, failure));
}

void MainWindow::StopSizeRun() {
  sizeRunStopped_ = workspace_->CurrentProgress().sizes.active;
  workspace_->StopSizeRun();
  RefreshProgress();
}

void MainWindow::TellSizeRunBusy() {
  prompts_.Inform(this, tr("提示"), tr("容量获取正在进行中，请等它结束后再试"));
}

void MainWindow::ShareSelectedRow() {
  const queue::RowId row = SelectedRow();
  if (row == queue::kNoRow) return;
  // Off the window's thread: the request and the wait after it would freeze the window.
  if (workspace_->ShareRowNow(row)) shareRowAction_->setEnabled(false);
}

void MainWindow::FinishManualShare(const queue::ManualShareResult& result) {
  shareRowAction_->setEnabled(true);
  // Only the rate limit is said: the row and its 结果 show every other outcome.
  if (result.outcome == netdisk::ShareOutcome::RateLimited) {
    prompts_.Inform(this, tr("提示"), uikit::RateLimitWords());
  }
}

// --- Share runs ---------------------------------------------------------------------------

// The click acts on the caption the user saw, not on the run's state of this instant: a
// "暂停" clicked just as the run ended (before the window learnt of it) pauses nothing and
// starts nothing.
void MainWindow::ClickShareButton() {
  switch (shownBatchState_) {
    case queue::BatchState::Running: workspace_->PauseBatch(); return;
    case queue::BatchState::Paused: workspace_->ContinueBatch(); return;
    case queue::BatchState::Idle: break;
  }
  StartAfterCheckingRecords([this](bool passOverUnknown) { StartBatchRun(passOverUnknown); });
}

void MainWindow::StartBatchRun(bool passOverUnknown) {
  const workspace::RunStart start = workspace_->StartBatch(passOverUnknown);
  if (start.problem) {
    prompts_.Inform(this, tr("提示"), uikit::ProblemWords(*start.problem), Prompts::Icon::Warning);
    return;
  }
  if (start) WatchProgress();
}

void MainWindow::StartTimedRun() {
  StartAfterCheckingRecords([this](bool passOverUnknown) { StartTimedRunNow(passOverUnknown); });
}

void MainWindow::StartTimedRunNow(bool passOverUnknown) {
  const workspace::RunStart start = workspace_->StartTimed(passOverUnknown);
  if (start.problem) {
    prompts_.Inform(this, tr("提示"), uikit::ProblemWords(*start.problem), Prompts::Icon::Warning);
    return;
  }
  // A run that started has said so already (its state reached the buttons).
  if (!start) {
    OnTimedState(workspace_->TimedState());
    return;
  }
  WatchProgress();
}

void MainWindow::StopTimedRun() {
  timedStoppedRun_ = timedRun_;
  workspace_->StopTimed();
  OnTimedState(queue::TimedState::Idle);
  RefreshProgress();
}

void MainWindow::SetShareCaption(queue::BatchState state) {
  shownBatchState_ = state;
  const QString caption = uikit::BatchButtonCaption(state);
  shareButton_->setText(caption);
  shareButton_->setAccessibleName(caption);
  // Wide enough for each of its captions, so that it keeps its size as a run goes.
  int width = 80;
  for (const auto each :
       {queue::BatchState::Idle, queue::BatchState::Running, queue::BatchState::Paused}) {
    width = std::max(
        width, shareButton_->fontMetrics().horizontalAdvance(uikit::BatchButtonCaption(each)) + 12);
  }
  shareButton_->setFixedSize(width, shareButton_->height());
}

void MainWindow::OnBatchState(std::uint64_t run, queue::BatchState state) {
  if (run < batchRun_ || run <= batchStoppedRun_) return;  // a report of an older run
  batchRun_ = run;
  SetShareCaption(state);
  if (state == queue::BatchState::Idle) stopButton_->setEnabled(false);
  RefreshProgress();
}

void MainWindow::OnTimedReport(std::uint64_t run, queue::TimedState state) {
  if (run < timedRun_ || run <= timedStoppedRun_) return;
  timedRun_ = run;
  OnTimedState(state);
  RefreshProgress();
}

void MainWindow::OnRunEnded(workspace::ShareRun which, const queue::RunEnd& end) {
  if (which == workspace::ShareRun::Batch) {
    if (end.run < batchRun_ || end.run <= batchStoppedRun_) return;
    stopButton_->setEnabled(false);
    SetShareCaption(queue::BatchState::Idle);
  } else if (end.run < timedRun_ || end.run <= timedStoppedRun_) {
    return;
  }
  ShowRunEnd(end);
}

void MainWindow::ShowProgressText(const QString& text) {
  progressLabel_->setText(text);
  progressLabel_->setAccessibleDescription(text);
}

void MainWindow::OnStoreFailed(queue::SaveFault fault) {
  // The runs' threads return at once: each meets the same fault at its next commit.
  batchStoppedRun_ = batchRun_;
  timedStoppedRun_ = timedRun_;
  workspace_->StopAll();
  stopButton_->setEnabled(false);
  SetShareCaption(queue::BatchState::Idle);
  OnTimedState(queue::TimedState::Idle);
  RefreshProgress();
  const QString words = uikit::NotSavedWords(fault, workspace_->UnsavedLinks());
  ShowProgressText(words);
  prompts_.Inform(this, tr("无法保存"), words, Prompts::Icon::Warning);
}

void MainWindow::ShowRunEnd(const queue::RunEnd& end) {
  // A run the store could not keep: told of like a failure the store reported itself (which,
  // when it came first, has dropped this end as that of a stopped run).
  if (end.kind == queue::RunEnd::Kind::NotSaved) {
    OnStoreFailed(end.saveFault.value_or(queue::SaveFault{}));
    return;
  }
  RefreshProgress();
  shownEnd_ = end;
  ShowProgressText(tr("%1：%2").arg(uikit::RunEndHeadline(end), uikit::CountsWords(end.counts)));
  if (end.Troubled()) {
    prompts_.Inform(this, tr("分享未全部成功"), uikit::RunEndMessage(end), Prompts::Icon::Warning);
  } else {
    prompts_.Inform(this, tr("提示"), uikit::RunEndMessage(end), Prompts::Icon::Information);
  }
}

void MainWindow::WatchProgress() {
  RefreshProgress();
  if (!progressTimer_->isActive()) progressTimer_->start();
}

namespace {

QString Duration(std::chrono::milliseconds ms) {
  const qint64 total = ms.count() / 1000;
  return QString("%1:%2:%3")
      .arg(total / 3600, 2, 10, QChar('0'))
      .arg(total / 60 % 60, 2, 10, QChar('0'))
      .arg(total % 60, 2, 10, QChar('0'));
}

// One share run's progress in the status bar, after `what` ("分享：", "定时分享：").
QString ShareProgressText(const QString& what, const queue::RunProgress& p) {
  QString text = what;
  if (p.pausedForCycle) {
    const QDateTime resume = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(p.resumeMinute.time_since_epoch())
            .count());
    text +=
        MainWindow::tr("第 %1 轮已完成，下一轮 %2 开始").arg(p.cycle).arg(resume.toString("HH:mm"));
  } else {
    if (p.cycle > 0) text += MainWindow::tr("第 %1 轮，").arg(p.cycle);
    text += MainWindow::tr("第 %1/%2 行").arg(p.position).arg(p.counts.total);
  }
  text += MainWindow::tr("，已分享 %1 条，失败 %2 条").arg(p.counts.shared).arg(p.counts.failed);
  if (p.counts.unknown > 0) text += MainWindow::tr("，结果未知 %1 条").arg(p.counts.unknown);
  if (p.paused) {
    text += MainWindow::tr("，已暂停");
  } else if (p.waitLeft.count() > 0) {
    text += MainWindow::tr("，等待 %1 秒").arg((p.waitLeft.count() + 999) / 1000);
  }
  text += MainWindow::tr("，已用时 %1").arg(Duration(p.elapsed));
  return text;
}

int Percent(int part, int whole) {
  return whole > 0 ? static_cast<int>(static_cast<qint64>(part) * 100 / whole) : 0;
}

}  // namespace

void MainWindow::RefreshProgress() {
  if (!workspace_) return;  // a report that comes while the window is going
  const workspace::Progress progress = workspace_->CurrentProgress();
  QStringList parts;
  int percent = -1;
  const queue::RunProgress& batch = progress.batch;
  if (batch.active) {
    parts << ShareProgressText(tr("分享："), batch);
    percent = Percent(batch.position, std::max(batch.counts.total, batch.position));
  }
  const queue::RunProgress& timed = progress.timed;
  if (timed.active) {
    parts << ShareProgressText(tr("定时分享："), timed);
    if (percent < 0)
      percent = Percent(timed.position, std::max(timed.counts.total, timed.position));
  }
  const queue::SizeProgress& sizes = progress.sizes;
  if (sizes.active) {
    parts << tr("获取容量：%1/%2 个文件夹").arg(sizes.done).arg(sizes.total);
    if (percent < 0) percent = Percent(sizes.done, sizes.total);
  }
  if (parts.isEmpty()) {
    progressTimer_->stop();
    progressBar_->setVisible(false);
    setWindowTitle("Corvina");
    // A size run the user stopped says so instead of keeping its last count.
    if (sizeRunStopped_) ShowProgressText(tr("已停止获取容量"));
    return;
  }
  shownEnd_.reset();
  ShowProgressText(parts.join("  |  "));
  progressBar_->setVisible(true);
  progressBar_->setValue(percent);
  setWindowTitle(QString("Corvina - %1%").arg(percent));
}

void MainWindow::OnTimedState(queue::TimedState state) {
  const bool active = state != queue::TimedState::Idle;
  shareButton_->setEnabled(!active);
  timedStartButton_->setEnabled(!active);
  timedStopButton_->setEnabled(active);
  ShowTimedState(active);
}

void MainWindow::ConfirmStop() {
  if (!prompts_.Confirm(this, tr("提示"), tr("确定停止？"))) return;
  batchStoppedRun_ = batchRun_;
  const std::optional<queue::RunProgress> stopped = workspace_->StopBatch();
  SetShareCaption(queue::BatchState::Idle);
  RefreshProgress();
  QString text = tr("停止成功");
  // The counts of the run just stopped; none when the last run had already ended or no run
  // was ever started.
  if (stopped && stopped->run != 0) text += "\n" + uikit::CountsWords(stopped->counts);
  prompts_.Inform(this, tr("提示"), text);
}

// --- Window ---------------------------------------------------------------------------------

void MainWindow::FitResultColumn() {
  // Wide enough for a date and a failure's words, with the result's icon; a longer text
  // shows whole as the cell's tooltip.
  netdisk::Failure sample{netdisk::Failure::Kind::ServiceErrno, 0, false, {}};
  sample.number = -9;
  const QString text =
      uikit::ResultWords(queue::RowResult::FromFailure(workspace_->Clock().Now(), sample));
  queueView_->setColumnWidth(kResultColumn,
                             std::max(300, queueView_->fontMetrics().horizontalAdvance(text) + 40));
}

void MainWindow::Retranslate() {
  for (const std::function<void()>& apply : wording_) apply();
  FitResultColumn();
  SetShareCaption(shownBatchState_);
  ShowTimedState(shownTimedRunning_);
  queueModel_->Retranslate();
  RefreshProgress();
  if (shownEnd_) {
    ShowProgressText(
        tr("%1：%2").arg(uikit::RunEndHeadline(*shownEnd_), uikit::CountsWords(shownEnd_->counts)));
  }
  if (shownRestore_ && !statusBar()->currentMessage().isEmpty()) {
    statusBar()->showMessage(
        uikit::QueueRestoredWords(shownRestore_->first, shownRestore_->second));
  }
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) {
    Retranslate();
    return;
  }
  if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
  // Hide into the tray only where a tray exists; elsewhere nothing could bring it back.
  if (tray_ && QSystemTrayIcon::isSystemTrayAvailable()) {
    QTimer::singleShot(0, this, [this] {
      hide();
      tray_->setIcon(AppIcon());
    });
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (workspace_->CurrentProgress().SharingGoing() &&
      !prompts_.Confirm(this, tr("提示"), tr("正在分享，确定退出？"))) {
    event->ignore();
    return;
  }
  uikit::RememberPlacement(this, kPlacementKey);
  if (tray_) tray_->hide();
  QMainWindow::closeEvent(event);
}

}  // namespace corvina::app
