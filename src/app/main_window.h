// The main window: the share queue, the two browse lists, the share options, timed sharing
// and capacity, and the menus. Long work runs on worker threads that read the options from a
// snapshot this window keeps current, write the queue through its thread-safe model and
// report back through callbacks marshalled onto this window's thread.
#pragma once

#include <QMainWindow>
#include <QSystemTrayIcon>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uikit/ui_relay.h"
#include "netdisk/netdisk.h"
#include "queue/clock.h"
#include "queue/share_options.h"
#include "queue/share_queue.h"
#include "queue/share_workers.h"
#include "queue/size_runs.h"
#include "store/store.h"
#include "uikit/background.h"
#include "uikit/prompts.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableView;
class QTimer;

namespace corvina::app {

using uikit::Prompts;
using uikit::UiRelay;
using uikit::UiRelayPtr;

class ListingModel;
class QueueModel;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Works for the account signed in on `api` (the session; a scripted one in tests).
  // `prompts` must outlive the window; `clock` too when given (tests), else the system clock
  // is used.
  MainWindow(std::shared_ptr<netdisk::NetdiskApi> api, Prompts& prompts,
             queue::Clock* clock = nullptr, QWidget* parent = nullptr);
  ~MainWindow() override;

  // What opening the window does once it exists: the tray icon, the capacity, the top folder
  // listed in the background.
  void Open();

  queue::ShareQueue& shareQueue() { return queue_; }
  QueueModel* queueModel() const { return queueModel_; }
  queue::ShareOptionValues Options() const { return options_.Get(); }
  QMenu* queueMenu() const { return queueMenu_; }
  // Waits for the share runs, size runs and manual share still going (tests).
  void JoinBackgroundWork();
  // Reads the runs' progress into the status bar and the title now; a timer does it every
  // kProgressMs while a run goes.
  void RefreshProgress();
  static constexpr int kProgressMs = 200;

  // Keeps the queue on disk from now on: restores the queue stored for the signed-in
  // account (and says so in the status bar), then writes every change through. Without a
  // store (it could not be opened) the user is told once that the list will not be kept.
  void UseStore(store::StoreOpening opening);
  store::Store* DiskStore() const { return store_.get(); }


 signals:
  // A listing has been written into the two browse lists.
  void listingShown();
  void capacityShown();

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void BuildControls();
  void WireOptions();
  void WireActions();
  void PublishOptions();
  void ShowTimedState(bool running);

  // Runs `fn` on the window's thread: at once when already there, else queued.
  void OnUi(std::function<void()> fn);

  void ShowCapacity();
  void ListFolder(const std::string& path);
  void ListHome();
  void ListParent();
  void EnterFolder(const QModelIndex& index);
  void ExportLedger();
  void ImportPackage();
  void ImportFiles();
  void ImportFolders();

  queue::RowId SelectedRow() const;
  void ShowQueueMenu(const QPoint& pos);
  void DeleteSelectedRow();
  void ShareSelectedRow();
  void MeasureSelectedRow();
  void RequestSkip();
  void StartSizeRun(queue::SizeRunKind kind);
  void TellSizeRunBusy();
  void FinishManualShare(const queue::ManualShareResult& result);

  void ClickShareButton();
  void StartTimedRun();
  void SetShareCaption(queue::BatchState state);
  void OnBatchState(std::uint64_t run, queue::BatchState state);
  void OnBatchEnded(const queue::RunEnd& end);
  void OnTimedState(queue::TimedState state);
  void OnTimedReport(std::uint64_t run, queue::TimedState state);
  void OnTimedEnded(const queue::RunEnd& end);
  void ShowRunEnd(const queue::RunEnd& end);
  void ConfirmStop();
  void StopSizeRun();
  void WatchProgress();
  bool ShareRunGoing() const;

  std::shared_ptr<netdisk::NetdiskApi> api_;
  const std::string account_;  // the signed-in account the queue is kept for
  Prompts& prompts_;
  std::unique_ptr<queue::Clock> ownClock_;
  queue::Clock& clock_;
  queue::ShareQueue queue_;
  queue::ShareOptions options_;
  UiRelayPtr relay_;

  std::unique_ptr<queue::BatchShareWorker> batch_;
  std::unique_ptr<queue::TimedShareWorker> timed_;
  // Made when the window opens.
  std::unique_ptr<queue::SizeRunner> sizes_;
  // Listing and capacity, off the window's thread; a newer request wins over a late answer.
  std::unique_ptr<uikit::BackgroundTasks> background_;
  std::unique_ptr<queue::ManualShare> manualShare_;
  // The runs whose reports the window follows: a report of an older run (it ended, or the
  // user stopped it, before its report arrived) is ignored.
  std::uint64_t batchRun_ = 0;
  std::uint64_t batchStoppedRun_ = 0;
  std::uint64_t timedRun_ = 0;
  std::uint64_t timedStoppedRun_ = 0;
  QTimer* progressTimer_ = nullptr;
  QLabel* progressLabel_ = nullptr;           // in 状态栏
  QProgressBar* progressBar_ = nullptr;       // in 状态栏
  // After the workers and before the queue in destruction order: detached (and flushed)
  // once nothing writes the queue any more, while the queue still exists.
  std::unique_ptr<store::Store> store_;

  // Controls, by their design names in the comments.
  QPushButton* shareButton_ = nullptr;        // 按钮20
  QPushButton* stopButton_ = nullptr;         // 按钮23
  QPushButton* clearButton_ = nullptr;        // 按钮21
  QComboBox* periodBox_ = nullptr;            // 组合框1
  QRadioButton* randomCodeRadio_ = nullptr;   // 单选框4
  QRadioButton* fixedCodeRadio_ = nullptr;    // 单选框6
  QLineEdit* codeEdit_ = nullptr;             // 编辑框14
  QLineEdit* waitEdit_ = nullptr;             // 编辑框_发布时间
  QCheckBox* randomWaitBox_ = nullptr;        // 选择框3
  QLineEdit* waitFromEdit_ = nullptr;         // 编辑框_发布时间1
  QLineEdit* waitToEdit_ = nullptr;           // 编辑框_发布时间2
  QRadioButton* allRowsBox_ = nullptr;        // 选择框1
  QRadioButton* failedOnlyBox_ = nullptr;     // 选择框2
  QButtonGroup* rowChoice_ = nullptr;         // keeps exactly one of 选择框1 and 选择框2
  QLineEdit* pathEdit_ = nullptr;             // 编辑框4
  QPushButton* homeButton_ = nullptr;         // 按钮10
  QPushButton* upButton_ = nullptr;           // 按钮4
  QTableView* queueView_ = nullptr;           // 超级列表框1
  QTableView* folderView_ = nullptr;          // 超级列表框2
  QTableView* fileView_ = nullptr;            // 超级列表框3
  QLineEdit* sizeLimitEdit_ = nullptr;        // 编辑框_容量时间
  QPushButton* timedStartButton_ = nullptr;   // 按钮26
  QPushButton* timedStopButton_ = nullptr;    // 按钮27
  QLineEdit* cycleMinutesEdit_ = nullptr;     // 编辑框_容量时间1
  QLineEdit* cycleRowsEdit_ = nullptr;        // 编辑框_分享数量
  QLabel* timedStateLabel_ = nullptr;         // 标签17
  QProgressBar* capacityBar_ = nullptr;       // 进度条1
  QLabel* capacityLabel_ = nullptr;           // 标签10
  QPushButton* capacityButton_ = nullptr;     // 按钮25

  QAction* importFilesAction_ = nullptr;
  QAction* importFoldersAction_ = nullptr;
  QAction* exportAction_ = nullptr;
  QAction* importPackageAction_ = nullptr;
  QAction* ledgerExportAction_ = nullptr;
  QAction* measureAllAction_ = nullptr;
  QAction* measureMissingAction_ = nullptr;
  QMenu* queueMenu_ = nullptr;
  QAction* deleteRowAction_ = nullptr;
  QAction* skipSizeAction_ = nullptr;
  QAction* measureRowAction_ = nullptr;
  QAction* shareRowAction_ = nullptr;
  QAction* stopSizeAction_ = nullptr;

  QueueModel* queueModel_ = nullptr;
  ListingModel* folderModel_ = nullptr;
  ListingModel* fileModel_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
};

}  // namespace corvina::app
