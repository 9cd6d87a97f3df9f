// The main window: a view of the account's share workspace. It shows the queue, the two
// browse lists, the share options, timed sharing and capacity, and the menus; clicks become
// calls on the workspace, which owns the queue, the options, the runs and the store, and the
// workspace's reports (made on the runs' threads) are marshalled onto this window's thread and
// become widgets. Listing and capacity reads run as the window's background tasks.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "netdisk/netdisk.h"
#include "netdisk/tree_listing.h"
#include "queue/clock.h"
#include "queue/share_workers.h"
#include "queue/size_runs.h"
#include "store/store.h"
#include "uikit/background.h"
#include "uikit/prompts.h"
#include "uikit/ui_relay.h"
#include "workspace/workspace.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QProgressDialog;
class QPushButton;
class QRadioButton;
class QTableView;
class QTimer;
class QVBoxLayout;

namespace corvina::uikit {
class FlowLayout;
}

namespace corvina::app {

using uikit::Prompts;
using uikit::UiRelay;
using uikit::UiRelayPtr;

class ListingModel;
class QueueModel;
class RecordsWindow;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Shows the workspace of the account signed in on `api` (the session; a scripted one in
  // tests). `prompts` must outlive the window; `clock` too when given (tests), else the
  // system clock is used.
  MainWindow(std::shared_ptr<netdisk::NetdiskApi> api, Prompts& prompts,
             queue::Clock* clock = nullptr, QWidget* parent = nullptr);
  ~MainWindow() override;

  // What opening the window does once it exists: the tray icon, the capacity, the top folder
  // listed in the background.
  void Open();

  workspace::Workspace& workspace() { return *workspace_; }
  QueueModel* queueModel() const { return queueModel_; }
  QMenu* queueMenu() const { return queueMenu_; }
  // The 分享记录 window while it is open (null otherwise).
  RecordsWindow* recordsWindow() const;
  // Waits for the runs still going and the window's background tasks (tests).
  void JoinBackgroundWork();
  // Reads the runs' progress into the status bar and the title now; a timer does it every
  // kProgressMs while a run goes.
  void RefreshProgress();
  static constexpr int kProgressMs = 200;

  // Keeps the queue on disk from now on: the workspace restores the queue stored for the
  // signed-in account (the status bar says so), then writes every change through. Without a
  // store (it could not be opened) the user is told once that the list will not be kept.
  void UseStore(store::StoreOpening opening);
  // The same through the user's data folder, the way the program opens it: the folder is
  // claimed, the share options kept there come back into the controls, and the store in it is
  // used. `folder` must outlive the window.
  void OpenDataFolder(workspace::DataFolder& folder);

  // The bounds of a tree import (tests set small ones).
  void SetTreeLimits(const netdisk::TreeLimits& limits) { treeLimits_ = limits; }

 signals:
  // A listing has been written into the two browse lists.
  void listingShown();
  void capacityShown();

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  class Reports;

  void BuildMenus();
  // The controls by window area, each step making its area's controls and laying them out.
  void BuildControls();
  void BuildStatusBar();
  void BuildShareOptions(QWidget* central, QVBoxLayout* left);
  void AddRunButtons(QWidget* options, uikit::FlowLayout* flow);
  void AddValidityChoice(QWidget* options, uikit::FlowLayout* flow);
  void AddCodeChoice(QWidget* options, uikit::FlowLayout* flow);
  void AddWaitChoice(QWidget* options, uikit::FlowLayout* flow);
  void AddRowChoice(QWidget* options, uikit::FlowLayout* flow);
  void BuildPathRow(QWidget* central, QVBoxLayout* right);
  void BuildLists(QWidget* central, QVBoxLayout* left, QVBoxLayout* right);
  void BuildTimedAndCapacityRow(QWidget* central, QVBoxLayout* whole);
  void AddTimedControls(QWidget* bottomRow, uikit::FlowLayout* bottom);
  void AddCapacityControls(QWidget* bottomRow, uikit::FlowLayout* bottom);
  // The window's texts: each set by a function kept in wording_, run now and again when the
  // language changes. The helpers make a control and word it from its source text.
  void Word(std::function<void()> apply);
  void Name(QWidget* widget, const char* accessibleName);
  QPushButton* Button(QWidget* parent, const char* name, int width, const char* caption);
  QLabel* Label(QWidget* parent, const char* name, int width, const char* caption);
  QLineEdit* Edit(QWidget* parent, const char* name, int width, const QString& text,
                  const char* accessibleName);
  template <typename Box>
  Box* Choice(QWidget* parent, const char* name, int width, const char* caption);
  // Words the whole window again in the language now installed.
  void Retranslate();
  void WireOptions();
  void WireActions();
  void PublishOptions();
  // The workspace's options into the controls (the kept ones after the data folder opened).
  void ShowOptions();
  // What attaching the store came to, told as the store's notices.
  void ShowStoreAttachment(const workspace::StoreAttachment& attached);
  void ShowTimedState(bool running);

  void ShowCapacity();
  void ListFolder(const std::string& path);
  void ListHome();
  void ListParent();
  void EnterFolder(const QModelIndex& index);
  void ExportLedger();
  // 分享记录: opens the window and reads the records, or brings the open one to the front.
  void OpenRecords();
  void ImportPackage();
  bool TakePartOfListing();
  void ImportFiles();
  void ImportFolders();
  // The status bar's text, and the same as its accessible description.
  void ShowProgressText(const QString& text);
  void FitResultColumn();
  // Every control reached by Tab, in reading order.
  void ChainTabOrder();
  // Lists `path` and every folder below it in the background, with a progress dialog that
  // can cancel, and queues the files unless the user cancelled.
  void ImportTree(const std::string& path);
  // What the worker of a tree import hands back: the listing (its files already queued and
  // taken out of it) and what queueing them added.
  struct TreeImportResult {
    netdisk::TreeListing tree;
    workspace::ImportCount count;
  };
  void FinishTreeImport(const TreeImportResult& result);
  // Cancels the tree listing going on (the window is going); its result is not shown.
  void StopTreeImport();
  void ShowFolderMenu(const QPoint& pos);
  // When the queue holds rows, asks whether an import replaces or appends to them; nothing
  // when the user cancels. An empty queue is replaced without a question.
  std::optional<workspace::ImportMode> AskImportMode();
  // An append that left rows out says how many.
  void TellSkipped(const workspace::ImportCount& count);
  void ClearQueue();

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
  // 核对结果未知的行: the account's share records settle the 结果未知 rows, off the window's
  // thread; the window then says what came of it.
  void CheckUnknownRows();
  // Before a share run: with 结果未知 rows in the queue, the records settle them first; when
  // the records cannot be read the user chooses to leave those rows out of this run, share
  // them again, or not start. `start` then starts the run (told whether to leave them out).
  void StartAfterCheckingRecords(std::function<void(bool passOverUnknown)> start);
  // What the workspace left to decide before a run, asked of the user.
  void DecideBeforeRun(const workspace::BeforeRun& before,
                       const std::function<void(bool passOverUnknown)>& start);
  void StartBatchRun(bool passOverUnknown);
  void StartTimedRunNow(bool passOverUnknown);
  void StopTimedRun();
  void SetShareCaption(queue::BatchState state);
  void OnBatchState(std::uint64_t run, queue::BatchState state);
  void OnTimedState(queue::TimedState state);
  void OnTimedReport(std::uint64_t run, queue::TimedState state);
  void OnRunEnded(workspace::ShareRun which, const queue::RunEnd& end);
  void ShowRunEnd(const queue::RunEnd& end);
  // The store could not save: every run stops, and the window says why and how many links
  // were made but not saved (they stay in the list, for exporting elsewhere).
  void OnStoreFailed(queue::SaveFault fault);
  void OnFolderSizeFailed(queue::RowId row, const netdisk::Failure& failure);
  // Waits for the store to have every change: empty when it has (or none is used), else
  // words saying why not. TellIfNotSaved shows them (after a deletion or clearing).
  QString NotSavedWords();
  void TellIfNotSaved();
  void ConfirmStop();
  void StopSizeRun();
  void WatchProgress();

  Prompts& prompts_;
  UiRelayPtr relay_;
  // Turns the workspace's reports into calls on this window's thread; made before the
  // workspace and gone after it.
  std::unique_ptr<Reports> reports_;
  std::unique_ptr<workspace::Workspace> workspace_;
  // Listing and capacity, off the window's thread; a newer request wins over a late answer.
  std::unique_ptr<uikit::BackgroundTasks> background_;
  // The runs whose reports the window follows: a report of an older run (it ended, or the
  // user stopped it, before its report arrived) is ignored.
  std::uint64_t batchRun_ = 0;
  std::uint64_t batchStoppedRun_ = 0;
  std::uint64_t timedRun_ = 0;
  std::uint64_t timedStoppedRun_ = 0;
  // What 按钮20's caption stands for: a click acts on the state the user saw.
  queue::BatchState shownBatchState_ = queue::BatchState::Idle;
  bool shownTimedRunning_ = false;  // what 标签17 shows
  bool showingOptions_ = false;     // ShowOptions is filling the controls: nothing to publish
  bool listingIncomplete_ = false;  // the browse lists hold only part of the folder
  bool sizeRunStopped_ = false;     // the user stopped the size run the status bar followed
  int sizeFailures_ = 0;            // folders the present size run could not measure
  // What the status bar says of the last run's end and of the restored list, worded again
  // when the language changes.
  std::optional<queue::RunEnd> shownEnd_;
  std::optional<std::pair<int, int>> shownRestore_;  // rows, of them shared
  std::vector<std::function<void()>> wording_;
  // The data package import's progress, while an import runs (ImportPackage).
  std::unique_ptr<QProgressDialog> importProgress_;
  // The tree import going on, if any: its progress and cancel flag, shared with the worker,
  // and its dialog, owned here alone and closed before the result is told.
  struct TreeImport;
  std::shared_ptr<TreeImport> treeImport_;
  std::unique_ptr<QProgressDialog> treeDialog_;
  netdisk::TreeLimits treeLimits_;
  QTimer* progressTimer_ = nullptr;
  QLabel* progressLabel_ = nullptr;      // in 状态栏
  QProgressBar* progressBar_ = nullptr;  // in 状态栏

  // Controls, by their design names in the comments.
  QPushButton* shareButton_ = nullptr;       // 按钮20
  QPushButton* stopButton_ = nullptr;        // 按钮23
  QPushButton* clearButton_ = nullptr;       // 按钮21
  QComboBox* periodBox_ = nullptr;           // 组合框1
  QRadioButton* randomCodeRadio_ = nullptr;  // 单选框4
  QRadioButton* fixedCodeRadio_ = nullptr;   // 单选框6
  QLineEdit* codeEdit_ = nullptr;            // 编辑框14
  QLineEdit* waitEdit_ = nullptr;            // 编辑框_发布时间
  QCheckBox* randomWaitBox_ = nullptr;       // 选择框3
  QLineEdit* waitFromEdit_ = nullptr;        // 编辑框_发布时间1
  QLineEdit* waitToEdit_ = nullptr;          // 编辑框_发布时间2
  QRadioButton* allRowsBox_ = nullptr;       // 选择框1
  QRadioButton* failedOnlyBox_ = nullptr;    // 选择框2
  QButtonGroup* rowChoice_ = nullptr;        // keeps exactly one of 选择框1 and 选择框2
  QLineEdit* pathEdit_ = nullptr;            // 编辑框4
  QPushButton* homeButton_ = nullptr;        // 按钮10
  QPushButton* upButton_ = nullptr;          // 按钮4
  QTableView* queueView_ = nullptr;          // 超级列表框1
  QTableView* folderView_ = nullptr;         // 超级列表框2
  QTableView* fileView_ = nullptr;           // 超级列表框3
  QLineEdit* sizeLimitEdit_ = nullptr;       // 编辑框_容量时间
  QPushButton* timedStartButton_ = nullptr;  // 按钮26
  QPushButton* timedStopButton_ = nullptr;   // 按钮27
  QLineEdit* cycleMinutesEdit_ = nullptr;    // 编辑框_容量时间1
  QLineEdit* cycleRowsEdit_ = nullptr;       // 编辑框_分享数量
  QLabel* timedStateLabel_ = nullptr;        // 标签17
  QProgressBar* capacityBar_ = nullptr;      // 进度条1
  QLabel* capacityLabel_ = nullptr;          // 标签10
  QPushButton* capacityButton_ = nullptr;    // 按钮25

  QAction* importFilesAction_ = nullptr;
  QAction* importFoldersAction_ = nullptr;
  QAction* importTreeAction_ = nullptr;
  QAction* exportAction_ = nullptr;
  QAction* importPackageAction_ = nullptr;
  QAction* ledgerExportAction_ = nullptr;
  QAction* recordsAction_ = nullptr;
  QAction* skipSharedAction_ = nullptr;    // checked: files with a working link are skipped
  QPointer<RecordsWindow> recordsWindow_;  // goes with its close, or before the workspace
  QAction* measureAllAction_ = nullptr;
  QAction* measureMissingAction_ = nullptr;
  QMenu* queueMenu_ = nullptr;
  QAction* deleteRowAction_ = nullptr;
  QAction* skipSizeAction_ = nullptr;
  QAction* measureRowAction_ = nullptr;
  QAction* checkUnknownAction_ = nullptr;
  bool checkingRecords_ = false;  // a records check is going: no second one, no run start
  QAction* shareRowAction_ = nullptr;
  QAction* stopSizeAction_ = nullptr;
  // The folder list's popup menu: the tree import of the folder under the mouse.
  QMenu* folderMenu_ = nullptr;
  QAction* folderTreeAction_ = nullptr;
  std::string folderMenuPath_;  // the folder the popup menu was opened over

  QueueModel* queueModel_ = nullptr;
  ListingModel* folderModel_ = nullptr;
  ListingModel* fileModel_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
};

}  // namespace corvina::app
