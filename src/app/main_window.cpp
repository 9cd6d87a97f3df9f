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
#include <QTimer>

#include "app/app_state.h"
#include "app/listing_model.h"
#include "app/theme.h"
#include "uikit/prompts.h"
#include "app/queue_model.h"
#include "uikit/queue_columns.h"
#include "uikit/window_placement.h"
#include "exchange/ui/export_window.h"
#include "exchange/ui/import_flow.h"
#include "netdisk/failure_text.h"
#include "queue/from_listing.h"

namespace corvina::app {

namespace {

// Where the window's size and position are kept between starts.
const QString kPlacementKey = QStringLiteral("MainWindow");

}  // namespace

MainWindow::MainWindow(AppState& state, std::shared_ptr<netdisk::NetdiskApi> api,
                       Prompts& prompts, queue::Clock* clock, QWidget* parent)
    : QMainWindow(parent),
      state_(state),
      api_(std::move(api)),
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

  uikit::PlaceWindow(this, kPlacementKey, QPoint(50, 50), QSize(1503, 637));

  PublishOptions();
  WireOptions();

  queue::BatchCallbacks batch;
  batch.stateChanged = [this](queue::BatchState s) { OnUi([this, s] { OnBatchState(s); }); };
  batch.started = [this] { OnUi([this] { stopButton_->setEnabled(true); }); };
  batch.finished = [this](const std::string& message) {
    OnUi([this, message] {
      stopButton_->setEnabled(false);
      shareButton_->setText(queue::BatchButtonCaption(queue::BatchState::Idle));
      prompts_.Inform(this, "提示", QString::fromStdString(message));
    });
  };
  batch_ = std::make_unique<queue::BatchShareWorker>(*api_, queue_, options_, clock_,
                                                     std::move(batch));

  queue::TimedCallbacks timed;
  timed.stateChanged = [this](queue::TimedState s) { OnUi([this, s] { OnTimedState(s); }); };
  timed.finished = [this](const std::string& message) {
    OnUi([this, message] { prompts_.Inform(this, "提示", QString::fromStdString(message)); });
  };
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

  state_.accountCookies = api_->BrowserCookies();
  queue::SizeCallbacks sizeCallbacks;
  sizeCallbacks.finished = [this](queue::SizeRunKind, const std::string& message) {
    if (message.empty()) return;
    OnUi([this, message] { prompts_.Inform(this, QString(), QString::fromStdString(message)); });
  };
  sizes_ = std::make_unique<queue::SizeRunner>(*api_, queue_, options_, clock_,
                                               state_.accountCookies, std::move(sizeCallbacks));
  ShowCapacity();
  periodBox_->setCurrentIndex(0);
  options_.Update([](queue::ShareOptionValues& o) { o.period = "0"; });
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
  queue::ShareOptionValues values = options_.Get();  // the period is kept by its own handler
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
  values.accountName = state_.accountName;
  options_.Set(std::move(values));
}

void MainWindow::WireOptions() {
  for (QLineEdit* edit : {codeEdit_, waitEdit_, waitFromEdit_, waitToEdit_, cycleMinutesEdit_,
                          cycleRowsEdit_, sizeLimitEdit_}) {
    connect(edit, &QLineEdit::textChanged, this, &MainWindow::PublishOptions);
  }
  connect(fixedCodeRadio_, &QRadioButton::toggled, this, &MainWindow::PublishOptions);

  connect(periodBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
    static const char* const kPeriods[] = {"0", "7", "1"};
    if (index < 0 || index > 2) return;
    options_.Update([index](queue::ShareOptionValues& o) { o.period = kPeriods[index]; });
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
    ExportWindow window(this, prompts_, SourcesFor(queue_, clock_));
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

  connect(shareButton_, &QPushButton::clicked, this, [this] { batch_->Click(); });
  connect(stopButton_, &QPushButton::clicked, this, &MainWindow::ConfirmStop);
  connect(timedStartButton_, &QPushButton::clicked, this, [this] {
    shareButton_->setEnabled(false);
    timedStartButton_->setEnabled(false);
    timedStopButton_->setEnabled(true);
    ShowTimedState(true);
    if (!timed_->Start()) OnTimedState(timed_->State());
  });
  connect(timedStopButton_, &QPushButton::clicked, this, [this] {
    timed_->Stop();
    OnTimedState(queue::TimedState::Idle);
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
          const std::string reason = netdisk::FailureText(*listing.failure);
          prompts_.Inform(this, "提示", QString::fromStdString("文件列表不完整：" + reason));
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
  if (!sizes_->MeasureSelected(row)) TellSizeRunBusy();
}

void MainWindow::StartSizeRun(queue::SizeRunKind kind) {
  if (!sizes_) return;
  const bool started =
      kind == queue::SizeRunKind::All ? sizes_->MeasureAll() : sizes_->MeasureMissing();
  if (!started) TellSizeRunBusy();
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
  if (!result.message.empty()) prompts_.Inform(this, "提示", QString::fromStdString(result.message));
}

// --- Share runs ---------------------------------------------------------------------------

void MainWindow::OnBatchState(queue::BatchState state) {
  shareButton_->setText(queue::BatchButtonCaption(state));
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
  batch_->Stop();
  shareButton_->setText(queue::BatchButtonCaption(queue::BatchState::Idle));
  prompts_.Inform(this, "提示", "停止成功");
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
  uikit::RememberPlacement(this, kPlacementKey);
  if (tray_) tray_->hide();
  QMainWindow::closeEvent(event);
}

}  // namespace corvina::app
