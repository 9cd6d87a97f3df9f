/*
 * Shows the account's share records in a table that can be sorted and filtered, and lets the user
 * withdraw, copy or export them. Reads and cancels run through BackgroundTasks. Each start makes a
 * fresh Progress that the worker shares, and SetBusy switches the buttons and starts a 100 ms
 * timer whose ShowProgress polls the atomics. The completion callback then swaps rows into
 * RecordsModel, keeps a statusWords_ closure and returns to idle. Only one job runs at a time,
 * because Read, CancelSelected and ExportShown return at once unless busy_ is None. Every text set
 * through Word is applied again on a language change.
 */
#include "app/records_window.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <unordered_set>
#include <utility>

#include "app/records_model.h"
#include "exchange/record_rows.h"
#include "exchange_ui/export_window.h"
#include "queue/run_control.h"
#include "text/date_time.h"
#include "uikit/words.h"
#include "workspace/workspace.h"

namespace corvina::app {

// What the work in flight has reached, written by its thread and read by the window's timer.
struct RecordsWindow::Progress {
  std::atomic<bool> stop{false};  // the reading's cancel flag
  // Pages and records read so far, stored by the reading's progress callback on each call.
  std::atomic<int> pages{0};
  std::atomic<std::size_t> records{0};
  // Cancel calls finished and in all; calls stays 0 until the workspace has counted them, which
  // ShowProgress treats as "still counting".
  std::atomic<int> callsDone{0};
  std::atomic<int> calls{0};
};

namespace {

// Period of the progress timer while work is in flight; the atomics are only sampled this often.
constexpr int kProgressMs = 100;

// What a reading hands to the window: how it ended, and the rows made of its records.
struct Reading {
  netdisk::ShareRecords read;  // its records moved into `rows`
  std::vector<RecordRow> rows;
};

// Creates a widget owned by `parent` through Qt's parent-child ownership, so the window deletes
// it, and names it for lookup by objectName.
template <typename W>
W* Make(QWidget* parent, const char* name) {
  auto* widget = new W(parent);
  widget->setObjectName(QString::fromUtf8(name));
  return widget;
}

}  // namespace

// Order matters: Build needs model_ and filter_ for the view and the filter connection. SetBusy
// needs the buttons, the progress bar and progressTimer_, so it runs last to put the window into
// its idle state.
RecordsWindow::RecordsWindow(QWidget* parent, uikit::Prompts& prompts,
                             workspace::Workspace& workspace)
    : QDialog(parent), prompts_(prompts), workspace_(workspace) {
  setObjectName("分享记录窗口");
  model_ = new RecordsModel(this);
  filter_ = new RecordsFilter(model_, this);
  Build();
  progressTimer_ = new QTimer(this);
  connect(progressTimer_, &QTimer::timeout, this, &RecordsWindow::ShowProgress);
  background_ = std::make_unique<uikit::BackgroundTasks>(this);
  SetBusy(Work::None);
}

// Stop runs before background_ is destroyed, so any task it still holds has already been asked to
// end.
RecordsWindow::~RecordsWindow() {
  // The work in flight ends at once: the call in flight is aborted, a wait cut short.
  Stop();
  background_.reset();
}

// Applies a text now and keeps the closure so changeEvent can run it again in a new language.
void RecordsWindow::Word(std::function<void()> apply) {
  apply();
  wording_.push_back(std::move(apply));
}

void RecordsWindow::Build() {
  resize(1000, 600);
  Word([this] { setWindowTitle(tr("分享记录")); });
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* filterLabel = Make<QLabel>(this, "标签_筛选");
  filterEdit_ = Make<QLineEdit>(this, "编辑框_筛选");
  filterEdit_->setClearButtonEnabled(true);
  filterLabel->setBuddy(filterEdit_);
  Word([this, filterLabel] {
    filterLabel->setText(tr("筛选"));
    filterEdit_->setPlaceholderText(tr("文件路径或链接"));
    filterEdit_->setAccessibleName(tr("筛选"));
  });
  top->addWidget(filterLabel);
  top->addWidget(filterEdit_, 1);
  // `caption` is a string literal marked by QT_TR_NOOP and translated only inside the closure, so
  // each replay picks the current language. autoDefault is off so Enter in the filter edit does
  // not press a dialog button.
  auto button = [this, top](const char* name, const char* caption) {
    auto* b = Make<QPushButton>(this, name);
    b->setAutoDefault(false);
    Word([b, caption] { b->setText(tr(caption)); });
    top->addWidget(b);
    return b;
  };
  readButton_ = button("按钮_刷新", QT_TR_NOOP("刷新"));
  cancelButton_ = button("按钮_取消分享", QT_TR_NOOP("取消分享"));
  copyButton_ = button("按钮_复制", QT_TR_NOOP("复制"));
  exportButton_ = button("按钮_导出", QT_TR_NOOP("导出"));
  stopButton_ = button("按钮_停止", QT_TR_NOOP("停止"));
  layout->addLayout(top);

  view_ = Make<QTableView>(this, "超级列表框_记录");
  view_->setModel(filter_);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setWordWrap(false);
  view_->setAlternatingRowColors(true);
  view_->setSortingEnabled(true);
  // The table starts sorted on the created column, descending; the user can sort on any column
  // afterwards.
  view_->sortByColumn(RecordsModel::kCreated, Qt::DescendingOrder);
  view_->verticalHeader()->setVisible(false);
  // Fixed row heights: the view never measures rows, so 20,000 records scroll at once.
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->verticalHeader()->setDefaultSectionSize(20);
  view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  view_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (const auto& [column, width] : {std::pair{RecordsModel::kFile, 320},
                                      {RecordsModel::kLink, 250},
                                      {RecordsModel::kCode, 60},
                                      {RecordsModel::kCreated, 170},
                                      {RecordsModel::kValidity, 150}}) {
    view_->setColumnWidth(column, width);
  }
  view_->horizontalHeader()->setStretchLastSection(true);
  Word([this] { view_->setAccessibleName(tr("分享记录")); });
  layout->addWidget(view_, 1);

  auto* bottom = new QHBoxLayout;
  statusLabel_ = Make<QLabel>(this, "标签_记录状态");
  statusLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  progressBar_ = Make<QProgressBar>(this, "进度条_记录");
  progressBar_->setFixedWidth(200);
  bottom->addWidget(statusLabel_, 1);
  bottom->addWidget(progressBar_);
  layout->addLayout(bottom);

  // Typing filters at once, because every text change reaches RecordsFilter.
  connect(filterEdit_, &QLineEdit::textChanged, filter_, &RecordsFilter::SetFilterText);
  connect(readButton_, &QPushButton::clicked, this, &RecordsWindow::Read);
  connect(cancelButton_, &QPushButton::clicked, this, &RecordsWindow::CancelSelected);
  connect(copyButton_, &QPushButton::clicked, this, &RecordsWindow::CopySelected);
  connect(exportButton_, &QPushButton::clicked, this, &RecordsWindow::ExportShown);
  connect(stopButton_, &QPushButton::clicked, this, &RecordsWindow::Stop);
}

// Copy stays enabled in every state; only Stop is enabled while busy. ShowProgress is called right
// after the timer starts, so the status shows without waiting the first 100 ms.
void RecordsWindow::SetBusy(Work work) {
  busy_ = work;
  const bool idle = work == Work::None;
  readButton_->setEnabled(idle);
  cancelButton_->setEnabled(idle);
  exportButton_->setEnabled(idle);
  stopButton_->setEnabled(!idle);
  progressBar_->setVisible(!idle);
  if (idle) {
    progressTimer_->stop();
  } else {
    progressTimer_->start(kProgressMs);
    ShowProgress();
  }
}

// Picks one of four displays. When idle or with no Progress, it shows the last statusWords_, or
// nothing. While reading, it shows a moving bar with counts. While cancelling with calls still 0,
// it shows a moving bar. Otherwise it shows a bar from 0 to calls and the call in hand, capped at
// calls: done=2, calls=5 gives "3 / 5", and done=5 gives "5 / 5".
void RecordsWindow::ShowProgress() {
  if (!progress_ || busy_ == Work::None) {
    statusLabel_->setText(statusWords_ ? statusWords_() : QString());
    return;
  }
  if (busy_ == Work::Reading) {
    // The number of pages is not known before the last one: a moving bar.
    progressBar_->setRange(0, 0);
    statusLabel_->setText(tr("正在读取分享记录：已读 %1 页，%2 条")
                              .arg(progress_->pages.load())
                              .arg(static_cast<qulonglong>(progress_->records.load())));
    return;
  }
  const int calls = progress_->calls.load();
  const int done = progress_->callsDone.load();
  if (calls == 0) {  // the calls are being counted
    progressBar_->setRange(0, 0);
    statusLabel_->setText(tr("正在取消分享…"));
    return;
  }
  progressBar_->setRange(0, calls);
  progressBar_->setValue(done);
  statusLabel_->setText(
      tr("正在取消分享：第 %1 / %2 批").arg(std::min(done + 1, calls)).arg(calls));
}

// A fresh Progress is made each time. The worker holds its own shared_ptr, so the counters stay
// alive even if progress_ is replaced. The token BackgroundTasks passes is ignored; the stop flag
// inside Progress is what Stop sets.
void RecordsWindow::Read() {
  if (busy_ != Work::None) return;
  auto progress = std::make_shared<Progress>();
  progress_ = progress;
  SetBusy(Work::Reading);
  workspace::Workspace* ws = &workspace_;
  background_->Run<std::shared_ptr<Reading>>(
      "records",
      [ws, progress](const std::atomic<bool>&) {
        auto reading = std::make_shared<Reading>();
        reading->read =
            ws->ReadShareRecords(&progress->stop, [&progress](int pages, std::size_t records) {
              progress->pages = pages;
              progress->records = records;
            });
        // The texts are made here, so the window's thread only swaps the rows in.
        reading->rows = RecordRowsOf(std::move(reading->read.records));
        return reading;
      },
      [this](std::shared_ptr<Reading> reading) {
        const std::size_t count = reading->rows.size();
        // `records` was already moved out at the RecordRowsOf step, so the summary keeps only how
        // the reading ended.
        const netdisk::ShareRecords summary = std::move(reading->read);
        model_->SetRows(std::move(reading->rows));
        // The closure holds the summary by value, so ShowProgress can rebuild the words in
        // whatever language is current.
        statusWords_ = [summary, count] { return uikit::RecordsEndWords(summary, count); };
        SetBusy(Work::None);
        // SetBusy does not redraw the status when going idle, so ShowProgress runs here to replace
        // the progress text with the end words.
        ShowProgress();
        emit recordsShown();
      });
}

// Maps the view's selected indexes, which are in filter order, to rows of the model.
std::vector<int> RecordsWindow::SelectedRows() const {
  return filter_->RowsOf(view_->selectionModel()->selectedRows());
}

// Records already Cancelled are left out. When nothing remains, the user is told and nothing
// starts. Otherwise the user confirms the count, and the cancel runs under a RunControl kept in
// cancelControl_ so that Stop can reach it.
void RecordsWindow::CancelSelected() {
  if (busy_ != Work::None) return;
  std::vector<netdisk::ShareRecord> shares;
  for (const int row : SelectedRows()) {
    const netdisk::ShareRecord& record = model_->Row(row).record;
    // A link already withdrawn has nothing left to cancel.
    if (record.state != netdisk::ShareState::Cancelled) shares.push_back(record);
  }
  if (shares.empty()) {
    prompts_.Inform(this, tr("提示"), tr("请先选择要取消的分享（已取消的除外）"));
    return;
  }
  if (!prompts_.Confirm(this, tr("提示"),
                        uikit::CancelQuestionWords(static_cast<int>(shares.size())))) {
    return;
  }
  auto progress = std::make_shared<Progress>();
  progress_ = progress;
  auto control = std::make_shared<queue::RunControl>(workspace_.Clock());
  cancelControl_ = control;
  SetBusy(Work::Cancelling);
  workspace::Workspace* ws = &workspace_;
  background_->Run<std::vector<netdisk::CancelOutcome>>(
      "cancel",
      [ws, progress, control, shares = std::move(shares)](const std::atomic<bool>&) {
        return ws->CancelShares(shares, *control, [&progress](int done, int calls) {
          progress->callsDone = done;
          progress->calls = calls;
        });
      },
      [this](std::vector<netdisk::CancelOutcome> outcomes) {
        cancelControl_.reset();
        // Each outcome covers a group of share ids. With no failure the ids count as cancelled. A
        // failure that was sent adds to failed and keeps its failure for the message. A failure
        // that was not sent adds to stopped. Example: {1,2} ok, {3} sent and failed, {4,5} not
        // sent gives done 2, failed 1, stopped 2. Ids gathered in a set are counted once.
        std::unordered_set<std::uint64_t> cancelled;
        int failed = 0, stopped = 0;
        std::vector<netdisk::Failure> failures;
        for (const netdisk::CancelOutcome& outcome : outcomes) {
          const std::unordered_set<std::uint64_t> ids(outcome.shareIds.begin(),
                                                      outcome.shareIds.end());
          if (!outcome.failure) {
            cancelled.insert(ids.begin(), ids.end());
            continue;
          }
          model_->MarkNotCancelled(ids, *outcome.failure);
          if (outcome.sent) {
            failed += static_cast<int>(ids.size());
            failures.push_back(*outcome.failure);
          } else {
            stopped += static_cast<int>(ids.size());
          }
        }
        model_->MarkCancelled(cancelled);
        const int done = static_cast<int>(cancelled.size());
        statusWords_ = [done, failed, stopped, failures] {
          return uikit::CancelEndWords(done, failed, stopped, failures);
        };
        SetBusy(Work::None);
        ShowProgress();
        // The dialog shows a warning icon only when at least one sent call failed.
        prompts_.Inform(
            this, tr("提示"), statusWords_(),
            failed > 0 ? uikit::Prompts::Icon::Warning : uikit::Prompts::Icon::Information);
        emit cancelDone();
      });
}

// Works while busy too. The record pointers point into the model's rows and are used at once to
// build the clipboard text.
void RecordsWindow::CopySelected() {
  std::vector<const netdisk::ShareRecord*> records;
  for (const int row : SelectedRows()) records.push_back(&model_->Row(row).record);
  if (records.empty()) return;
  QApplication::clipboard()->setText(ClipboardLines(records));
  statusWords_ = [n = records.size()] {
    return tr("已复制 %1 条链接").arg(static_cast<qulonglong>(n));
  };
  ShowProgress();
}

// Uses the rows the filter shows now, in its order. The rows are converted before the modal export
// window opens, so the sources' closures return that fixed copy, and the timestamp closure reads
// the workspace clock each time it is asked.
void RecordsWindow::ExportShown() {
  if (busy_ != Work::None) return;
  std::vector<const netdisk::ShareRecord*> records;
  for (const int row : filter_->ShownRows()) records.push_back(&model_->Row(row).record);
  // A snapshot of what is shown now, as the export window takes the queue's rows.
  auto rows =
      std::make_shared<std::vector<QueueRow>>(exchange::RecordRows(records, workspace_.Account()));
  workspace::Workspace* ws = &workspace_;
  exchange::ui::ExportSources sources{[rows] { return *rows; },
                                      [ws] { return DateTimeText(ws->Clock().Now()); }};
  exchange::ui::ExportWindow window(this, prompts_, std::move(sources));
  window.exec();
}

// Raises both stop signals; a pointer that is null is skipped, so calling this while idle has no
// effect.
void RecordsWindow::Stop() {
  if (progress_) progress_->stop = true;
  if (cancelControl_) cancelControl_->Stop();
}

void RecordsWindow::WaitIdle() { background_->WaitIdle(); }

// Only LanguageChange matters here. All Word closures run again, the model's texts are
// retranslated and the status line is rebuilt.
void RecordsWindow::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::LanguageChange) return;
  for (const std::function<void()>& apply : wording_) apply();
  model_->Retranslate();
  ShowProgress();
}

}  // namespace corvina::app
