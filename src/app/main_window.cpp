#include "app/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QThread>
#include <QDateTime>
#include <QStatusBar>
#include <QTimer>
#include <iterator>

#include "app/listing_model.h"
#include "app/theme.h"
#include "uikit/prompts.h"
#include "app/queue_model.h"
#include "uikit/queue_columns.h"
#include "uikit/window_placement.h"
#include "uikit/words.h"
#include "exchange/ui/export_window.h"
#include "exchange/ui/import_flow.h"
#include "queue/from_listing.h"
#include "queue/run_checks.h"

namespace corvina::app {

namespace {

// Where the window's size and position are kept between starts.
const QString kPlacementKey = QStringLiteral("MainWindow");

}  // namespace

MainWindow::MainWindow(std::shared_ptr<netdisk::NetdiskApi> api, Prompts& prompts,
                       queue::Clock* clock, QWidget* parent)
    : QMainWindow(parent),
      api_(std::move(api)),
      account_(api_->Account()),
      prompts_(prompts),
      ownClock_(clock ? nullptr : std::make_unique<queue::SystemClock>()),
      clock_(clock ? *clock : *ownClock_),
      relay_(std::make_shared<UiRelay>(this)),
      background_(std::make_unique<uikit::BackgroundTasks>(this)),
      manualShare_(std::make_unique<queue::ManualShare>(*api_, queue_, options_, clock_)) {
  setObjectName("主窗口");
  setWindowTitle("Corvina");
  setWindowIcon(AppIcon());
  BuildMenus();
  BuildControls();

  queueModel_ = new QueueModel(queue_, 40, this);
  queueView_->setModel(queueModel_);
  uikit::ApplyQueueColumnWidths(*queueView_);
  queueView_->setColumnWidth(kResultColumn, 260);

  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(kProgressMs);
  connect(progressTimer_, &QTimer::timeout, this, &MainWindow::RefreshProgress);

  uikit::PlaceWindow(this, kPlacementKey, QPoint(50, 50), QSize(1503, 637));

  PublishOptions();
  WireOptions();

  queue::BatchCallbacks batch;
  batch.runStateChanged = [this](std::uint64_t run, queue::BatchState s) {
    OnUi([this, run, s] { OnBatchState(run, s); });
  };
  batch.started = [this] { OnUi([this] { stopButton_->setEnabled(true); }); };
  batch.ended = [this](const queue::RunEnd& end) { OnUi([this, end] { OnBatchEnded(end); }); };
  batch_ = std::make_unique<queue::BatchShareWorker>(*api_, queue_, options_, clock_,
                                                     std::move(batch));

  queue::TimedCallbacks timed;
  timed.runStateChanged = [this](std::uint64_t run, queue::TimedState s) {
    OnUi([this, run, s] { OnTimedReport(run, s); });
  };
  timed.ended = [this](const queue::RunEnd& end) { OnUi([this, end] { OnTimedEnded(end); }); };
  timed_ = std::make_unique<queue::TimedShareWorker>(*api_, queue_, options_, clock_,
                                                     std::move(timed));
  WireActions();
}

MainWindow::~MainWindow() {
  relay_->Detach();
  background_.reset();
  manualShare_.reset();
  sizes_.reset();
  timed_.reset();
  batch_.reset();
  // The model follows the queue, which goes with this object's members: drop it first.
  queueView_->setModel(nullptr);
  delete queueModel_;
  queueModel_ = nullptr;
}

void MainWindow::OnUi(std::function<void()> fn) {
  if (QThread::currentThread() == thread())
    fn();
  else
    relay_->Post(std::move(fn));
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

  queue::SizeCallbacks sizeCallbacks;
  sizeCallbacks.finished = [this](queue::SizeRunKind kind) {
    // A run over many folders says it is over; one folder's size speaks for itself.
    if (kind == queue::SizeRunKind::Selected) return;
    OnUi([this] { prompts_.Inform(this, QString(), uikit::SizeRunDoneWords()); });
  };
  sizes_ = std::make_unique<queue::SizeRunner>(*api_, queue_, options_, clock_,
                                               std::move(sizeCallbacks));
  ShowCapacity();
  periodBox_->setCurrentIndex(0);
  options_.Update([](queue::ShareOptionValues& o) { o.validity = netdisk::Validity::Permanent; });
  ListHome();
}

void MainWindow::JoinBackgroundWork() {
  if (batch_) batch_->Join();
  if (timed_) timed_->Join();
  if (sizes_) sizes_->Join();
  if (manualShare_) manualShare_->Join();
  if (background_) background_->WaitIdle();
}

// --- Options ------------------------------------------------------------------------------

void MainWindow::PublishOptions() {
  queue::ShareOptionValues values = options_.Get();  // the validity is kept by its own handler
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
  values.accountName = account_;
  options_.Set(std::move(values));
}

void MainWindow::WireOptions() {
  for (QLineEdit* edit : {codeEdit_, waitEdit_, waitFromEdit_, waitToEdit_, cycleMinutesEdit_,
                          cycleRowsEdit_, sizeLimitEdit_}) {
    connect(edit, &QLineEdit::textChanged, this, &MainWindow::PublishOptions);
  }
  connect(fixedCodeRadio_, &QRadioButton::toggled, this, &MainWindow::PublishOptions);

  connect(periodBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The entries of 组合框1 in their order: 永久有效, 7天, 1天, 30天.
    static constexpr netdisk::Validity kChoices[] = {
        netdisk::Validity::Permanent, netdisk::Validity::SevenDays, netdisk::Validity::OneDay,
        netdisk::Validity::ThirtyDays};
    if (index < 0 || index >= static_cast<int>(std::size(kChoices))) return;
    options_.Update([index](queue::ShareOptionValues& o) { o.validity = kChoices[index]; });
  });

  connect(randomWaitBox_, &QCheckBox::toggled, this, [this](bool random) {
    waitFromEdit_->setEnabled(random);
    waitToEdit_->setEnabled(random);
    waitEdit_->setEnabled(!random);
    PublishOptions();
  });

  // The two are one exclusive choice (a button group): following 选择框2 follows both.
  connect(failedOnlyBox_, &QRadioButton::toggled, this, &MainWindow::PublishOptions);
}

// --- Actions ------------------------------------------------------------------------------

void MainWindow::WireActions() {
  connect(homeButton_, &QPushButton::clicked, this, &MainWindow::ListHome);
  connect(upButton_, &QPushButton::clicked, this, &MainWindow::ListParent);
  connect(folderView_, &QTableView::doubleClicked, this, &MainWindow::EnterFolder);
  connect(importFilesAction_, &QAction::triggered, this, &MainWindow::ImportFiles);
  connect(importFoldersAction_, &QAction::triggered, this, &MainWindow::ImportFolders);
  connect(measureAllAction_, &QAction::triggered, this,
          [this] { StartSizeRun(queue::SizeRunKind::All); });
  connect(measureMissingAction_, &QAction::triggered, this,
          [this] { StartSizeRun(queue::SizeRunKind::Missing); });
  connect(capacityButton_, &QPushButton::clicked, this, &MainWindow::ShowCapacity);
  connect(exportAction_, &QAction::triggered, this, [this] {
    queueModel_->Sync();
    exchange::ui::ExportWindow window(this, prompts_, exchange::ui::SourcesFor(queue_, clock_));
    window.exec();
  });
  connect(ledgerExportAction_, &QAction::triggered, this, &MainWindow::ExportLedger);
  connect(importPackageAction_, &QAction::triggered, this, &MainWindow::ImportPackage);

  connect(clearButton_, &QPushButton::clicked, this, [this] {
    queue_.Clear();
    queueModel_->Sync();
  });
  connect(queueView_, &QTableView::customContextMenuRequested, this, &MainWindow::ShowQueueMenu);
  connect(deleteRowAction_, &QAction::triggered, this, &MainWindow::DeleteSelectedRow);
  connect(skipSizeAction_, &QAction::triggered, this, &MainWindow::RequestSkip);
  connect(measureRowAction_, &QAction::triggered, this, &MainWindow::MeasureSelectedRow);
  connect(shareRowAction_, &QAction::triggered, this, &MainWindow::ShareSelectedRow);

  connect(stopSizeAction_, &QAction::triggered, this, &MainWindow::StopSizeRun);

  connect(shareButton_, &QPushButton::clicked, this, &MainWindow::ClickShareButton);
  connect(stopButton_, &QPushButton::clicked, this, &MainWindow::ConfirmStop);
  connect(timedStartButton_, &QPushButton::clicked, this, &MainWindow::StartTimedRun);
  connect(timedStopButton_, &QPushButton::clicked, this, [this] {
    timedStoppedRun_ = timedRun_;
    timed_->Stop();
    OnTimedState(queue::TimedState::Idle);
    RefreshProgress();
  });
}

void MainWindow::ShowCapacity() {
  auto api = api_;
  background_->Run<netdisk::Capacity>(
      "capacity",
      [api](const std::atomic<bool>& cancel) {
        const netdisk::Reply reply = api->Quota(&cancel);
        return netdisk::ReadCapacity(reply.ok() ? reply.body : std::string());
      },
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
  auto api = api_;
  background_->Run<netdisk::Listing>(
      "listing",
      [api, path](const std::atomic<bool>& cancel) {
        return netdisk::ListFolder(*api, path, &cancel);
      },
      [this](netdisk::Listing listing) {
        folderModel_->SetRows(std::move(listing.folders));
        fileModel_->SetRows(std::move(listing.files));
        emit listingShown();
        // The rows are what came; the user must not take them for the whole folder.
        if (listing.incomplete && listing.failure->kind != netdisk::Failure::Kind::Cancelled) {
          prompts_.Inform(this, "提示", uikit::ListingIncompleteWords(*listing.failure));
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

void MainWindow::ImportFiles() {
  queue::FillFromFiles(queue_, fileModel_->rows());
  queueModel_->Sync();
}

void MainWindow::ImportFolders() {
  queue::FillFromFolders(queue_, folderModel_->rows());
  queueModel_->Sync();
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
  queueMenu_->popup(queueView_->viewport()->mapToGlobal(pos));
}

void MainWindow::DeleteSelectedRow() {
  const queue::RowId row = SelectedRow();
  if (row == queue::kNoRow) return;
  queue_.DeleteRowOf(row);
  queueModel_->Sync();
}

void MainWindow::RequestSkip() {
  if (sizes_) sizes_->RequestSkip();
}

// One size run at a time: the runs share the skip request and the time limit, so a second
// one would skip or time out the first one's folder. The user is told instead of ignored.
void MainWindow::MeasureSelectedRow() {
  const queue::RowId row = SelectedRow();
  if (row == queue::kNoRow || !sizes_) return;
  if (!sizes_->MeasureSelected(row))
    TellSizeRunBusy();
  else
    WatchProgress();
}

void MainWindow::StartSizeRun(queue::SizeRunKind kind) {
  if (!sizes_) return;
  const bool started =
      kind == queue::SizeRunKind::All ? sizes_->MeasureAll() : sizes_->MeasureMissing();
  if (!started) {
    TellSizeRunBusy();
    return;
  }
  WatchProgress();
}

void MainWindow::StopSizeRun() {
  if (sizes_) sizes_->Stop();
  RefreshProgress();
}

void MainWindow::TellSizeRunBusy() {
  prompts_.Inform(this, "提示", "容量获取正在进行中，请等它结束后再试");
}

void MainWindow::ShareSelectedRow() {
  const queue::RowId row = SelectedRow();
  if (row == queue::kNoRow) return;
  // Off the window's thread: the request and the wait after it would freeze the window.
  const bool started = manualShare_->Start(row, [this](const queue::ManualShareResult& result) {
    OnUi([this, result] { FinishManualShare(result); });
  });
  if (started) shareRowAction_->setEnabled(false);
}

void MainWindow::FinishManualShare(const queue::ManualShareResult& result) {
  shareRowAction_->setEnabled(true);
  // Only the rate limit is said: the row and its 结果 show every other outcome.
  if (result.outcome == netdisk::ShareOutcome::RateLimited) {
    prompts_.Inform(this, "提示", uikit::RateLimitWords());
  }
}

// --- Share runs ---------------------------------------------------------------------------

// The click acts on the caption the user saw, not on the run's state of this instant: a
// "暂停" clicked just as the run ended (before the window learnt of it) pauses nothing and
// starts nothing.
void MainWindow::ClickShareButton() {
  const QString caption = shareButton_->text();
  if (caption == uikit::BatchButtonCaption(queue::BatchState::Running)) {
    batch_->Pause();
    return;
  }
  if (caption == uikit::BatchButtonCaption(queue::BatchState::Paused)) {
    batch_->Continue();
    return;
  }
  if (auto problem = queue::CheckBeforeShareRun(options_.Get())) {
    prompts_.Inform(this, "提示", uikit::ProblemWords(*problem), Prompts::Icon::Warning);
    return;
  }
  if (batch_->Start()) WatchProgress();
}

void MainWindow::StartTimedRun() {
  if (auto problem = queue::CheckBeforeTimedRun(options_.Get())) {
    prompts_.Inform(this, "提示", uikit::ProblemWords(*problem), Prompts::Icon::Warning);
    return;
  }
  shareButton_->setEnabled(false);
  timedStartButton_->setEnabled(false);
  timedStopButton_->setEnabled(true);
  ShowTimedState(true);
  if (!timed_->Start()) {
    OnTimedState(timed_->State());
    return;
  }
  WatchProgress();
}

void MainWindow::SetShareCaption(queue::BatchState state) {
  const QString caption = uikit::BatchButtonCaption(state);
  shareButton_->setText(caption);
  shareButton_->setAccessibleName(caption);
}

void MainWindow::OnBatchState(std::uint64_t run, queue::BatchState state) {
  if (run < batchRun_ || run <= batchStoppedRun_) return;  // a report of an older run
  batchRun_ = run;
  SetShareCaption(state);
  if (state == queue::BatchState::Idle) stopButton_->setEnabled(false);
  RefreshProgress();
}

void MainWindow::OnBatchEnded(const queue::RunEnd& end) {
  if (end.run < batchRun_ || end.run <= batchStoppedRun_) return;
  stopButton_->setEnabled(false);
  SetShareCaption(queue::BatchState::Idle);
  ShowRunEnd(end);
}

void MainWindow::OnTimedReport(std::uint64_t run, queue::TimedState state) {
  if (run < timedRun_ || run <= timedStoppedRun_) return;
  timedRun_ = run;
  OnTimedState(state);
  RefreshProgress();
}

void MainWindow::OnTimedEnded(const queue::RunEnd& end) {
  if (end.run < timedRun_ || end.run <= timedStoppedRun_) return;
  ShowRunEnd(end);
}

void MainWindow::ShowRunEnd(const queue::RunEnd& end) {
  RefreshProgress();
  progressLabel_->setText(uikit::RunEndHeadline(end) + "：" + uikit::CountsWords(end.counts));
  if (end.Troubled()) {
    prompts_.Inform(this, "分享未全部成功", uikit::RunEndMessage(end), Prompts::Icon::Warning);
  } else {
    prompts_.Inform(this, "提示", uikit::RunEndMessage(end), Prompts::Icon::Information);
  }
}

bool MainWindow::ShareRunGoing() const {
  return batch_->State() != queue::BatchState::Idle ||
         timed_->State() != queue::TimedState::Idle || manualShare_->Running();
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

QString ShareProgressText(const QString& what, const queue::RunProgress& p) {
  QString text = what;
  if (p.pausedForCycle) {
    const QDateTime resume = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(p.resumeMinute.time_since_epoch())
            .count());
    text += QString("第 %1 轮已完成，下一轮 %2 开始").arg(p.cycle).arg(resume.toString("HH:mm"));
  } else {
    if (p.cycle > 0) text += QString("第 %1 轮，").arg(p.cycle);
    text += QString("第 %1/%2 行").arg(p.position).arg(p.counts.total + 0);
  }
  text += QString("，已分享 %1 条，失败 %2 条").arg(p.counts.shared).arg(p.counts.failed);
  if (p.counts.unknown > 0) text += QString("，结果未知 %1 条").arg(p.counts.unknown);
  if (p.paused) text += "，已暂停";
  else if (p.waitLeft.count() > 0)
    text += QString("，等待 %1 秒").arg((p.waitLeft.count() + 999) / 1000);
  text += "，已用时 " + Duration(p.elapsed);
  return text;
}

int Percent(int part, int whole) {
  return whole > 0 ? static_cast<int>(static_cast<qint64>(part) * 100 / whole) : 0;
}

}  // namespace

void MainWindow::RefreshProgress() {
  if (!batch_ || !timed_) return;  // reports that come while the workers are being made or go
  QStringList parts;
  int percent = -1;
  const queue::RunProgress batch = batch_->Progress();
  if (batch.active) {
    parts << ShareProgressText("分享：", batch);
    percent = Percent(batch.position, std::max(batch.counts.total, batch.position));
  }
  const queue::RunProgress timed = timed_->Progress();
  if (timed.active) {
    parts << ShareProgressText("定时分享：", timed);
    if (percent < 0) percent = Percent(timed.position, std::max(timed.counts.total, timed.position));
  }
  const queue::SizeProgress sizes = sizes_ ? sizes_->Progress() : queue::SizeProgress{};
  if (sizes.active) {
    parts << QString("获取容量：%1/%2 个文件夹").arg(sizes.done).arg(sizes.total);
    if (percent < 0) percent = Percent(sizes.done, sizes.total);
  }
  if (parts.isEmpty()) {
    progressTimer_->stop();
    progressBar_->setVisible(false);
    setWindowTitle("Corvina");
    return;
  }
  progressLabel_->setText(parts.join("  |  "));
  progressLabel_->setAccessibleDescription(progressLabel_->text());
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
  if (!prompts_.Confirm(this, "提示", "确定停止？")) return;
  const bool going = batch_->State() != queue::BatchState::Idle;
  batchStoppedRun_ = batchRun_;
  batch_->Stop();
  SetShareCaption(queue::BatchState::Idle);
  const queue::RunProgress last = batch_->Progress();
  RefreshProgress();
  QString text = "停止成功";
  // The counts of the run just stopped; none when the last run had already ended or no run
  // was ever started.
  if (going && last.run != 0) {
    text += "\n" + uikit::CountsWords(last.counts);
  }
  prompts_.Inform(this, "提示", text);
}

// --- Window ---------------------------------------------------------------------------------

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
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
  if (ShareRunGoing() && !prompts_.Confirm(this, "提示", "正在分享，确定退出？")) {
    event->ignore();
    return;
  }
  uikit::RememberPlacement(this, kPlacementKey);
  if (tray_) tray_->hide();
  QMainWindow::closeEvent(event);
}

}  // namespace corvina::app
