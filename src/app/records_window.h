// The 分享记录 window: every share link of the signed-in account as the service keeps it,
// read page by page off the window's thread, with a filter on path and link and sorting by
// any column. On the selected records: 取消分享 (after a question; in calls of at most 100,
// paced like share calls, with progress and a stop), 复制 ("link 提取码: code" lines); on the
// records shown: 导出, through the export window.
//
// The reading and the cancel are the workspace's (ReadShareRecords, CancelShares); the window
// only starts them, shows their progress and turns what they report into rows and words.
// Closing the window stops both and waits for them.
#pragma once

#include <QDialog>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "netdisk/share_records.h"
#include "uikit/background.h"
#include "uikit/prompts.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;

namespace corvina::queue {
class RunControl;
}
namespace corvina::workspace {
class Workspace;
}

namespace corvina::app {

class RecordsFilter;
class RecordsModel;

class RecordsWindow final : public QDialog {
  Q_OBJECT

 public:
  // `prompts` and `workspace` must outlive the window.
  RecordsWindow(QWidget* parent, uikit::Prompts& prompts, workspace::Workspace& workspace);
  ~RecordsWindow() override;

  // Reads every record again (the window shows what it has until the new ones come).
  void Read();
  // The buttons' actions, for the window's own buttons and tests.
  void CancelSelected();
  void CopySelected();
  void ExportShown();
  void Stop();

  bool Busy() const { return busy_ != Work::None; }
  RecordsModel* model() const { return model_; }
  RecordsFilter* filter() const { return filter_; }
  // Waits for the reading or cancel in flight (tests).
  void WaitIdle();

 signals:
  // A reading has been shown (completely or not); a cancel has ended and its message shown.
  void recordsShown();
  void cancelDone();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  enum class Work { None, Reading, Cancelling };
  struct Progress;

  void Build();
  void Word(std::function<void()> apply);
  void SetBusy(Work work);
  void ShowProgress();
  std::vector<int> SelectedRows() const;

  uikit::Prompts& prompts_;
  workspace::Workspace& workspace_;
  std::vector<std::function<void()>> wording_;
  Work busy_ = Work::None;
  // The work in flight: its counters, its stop, and what the status line says after it.
  std::shared_ptr<Progress> progress_;
  std::shared_ptr<queue::RunControl> cancelControl_;
  std::function<QString()> statusWords_;

  RecordsModel* model_ = nullptr;
  RecordsFilter* filter_ = nullptr;
  QLineEdit* filterEdit_ = nullptr;      // 编辑框_筛选
  QPushButton* readButton_ = nullptr;    // 按钮_刷新
  QPushButton* cancelButton_ = nullptr;  // 按钮_取消分享
  QPushButton* copyButton_ = nullptr;    // 按钮_复制
  QPushButton* exportButton_ = nullptr;  // 按钮_导出
  QPushButton* stopButton_ = nullptr;    // 按钮_停止
  QTableView* view_ = nullptr;           // 超级列表框_记录
  QLabel* statusLabel_ = nullptr;        // 标签_记录状态
  QProgressBar* progressBar_ = nullptr;  // 进度条_记录
  QTimer* progressTimer_ = nullptr;
  // Last: gone first, after the destructor has stopped the work in flight.
  std::unique_ptr<uikit::BackgroundTasks> background_;
};

}  // namespace corvina::app
