// The main window's controls, in the order, groups and captions users of the tool know, laid
// out so the window fits small screens and gives extra room to the queue.
#include <QActionGroup>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "app/language_menu.h"
#include "app/listing_model.h"
#include "app/main_window.h"
#include "uikit/flow_layout.h"

namespace corvina::app {

namespace {

// Controls keep their design widths; a caption that needs more room in this machine's font
// gets it, so no text is cut.
constexpr int kRowHeight = 24;
// The option rows wrap down to this width and no further, so that the window's minimum height
// stays small enough for a 1366×768 screen at 150 % scale.
constexpr int kNarrowestRow = 480;

template <typename W>
W* Make(QWidget* parent, const char* name) {
  auto* widget = new W(parent);
  widget->setObjectName(QString::fromUtf8(name));
  return widget;
}

void FixSize(QWidget* widget, int designWidth, int neededWidth, int height = kRowHeight) {
  widget->setFixedSize(std::max(designWidth, neededWidth), height);
}

QString Tr(const char* source) { return MainWindow::tr(source); }

}  // namespace

// Each text of the window is set by a function kept here: run when the control is made and
// again whenever the language changes, so the window speaks the new language at once.
void MainWindow::Word(std::function<void()> apply) {
  apply();
  wording_.push_back(std::move(apply));
}

void MainWindow::Name(QWidget* widget, const char* accessibleName) {
  Word([widget, accessibleName] { widget->setAccessibleName(Tr(accessibleName)); });
}

QPushButton* MainWindow::Button(QWidget* p, const char* name, int w, const char* caption) {
  auto* b = Make<QPushButton>(p, name);
  Word([b, w, caption] {
    b->setText(Tr(caption));
    b->setAccessibleName(b->text());
    FixSize(b, w, b->fontMetrics().horizontalAdvance(b->text()) + 12);
  });
  return b;
}

QLabel* MainWindow::Label(QWidget* p, const char* name, int w, const char* caption) {
  auto* l = Make<QLabel>(p, name);
  l->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  Word([l, w, caption] {
    l->setText(Tr(caption));
    l->setAccessibleName(l->text());
    // A few pixels apart from the control it names, when the caption outgrows its design width.
    FixSize(l, w, l->sizeHint().width() + 4);
  });
  return l;
}

QLineEdit* MainWindow::Edit(QWidget* p, const char* name, int w, const QString& text,
                            const char* accessibleName) {
  auto* e = Make<QLineEdit>(p, name);
  e->setText(text);
  FixSize(e, w, 0);
  Name(e, accessibleName);
  return e;
}

template <typename Box>
Box* MainWindow::Choice(QWidget* p, const char* name, int w, const char* caption) {
  auto* b = Make<Box>(p, name);
  Word([b, w, caption] {
    b->setText(Tr(caption));
    b->setAccessibleName(b->text());
    FixSize(b, w, b->sizeHint().width());
  });
  return b;
}

namespace {

// Controls that belong together stay on one line; `spacing` is the gap inside the group.
QWidget* Group(QWidget* parent, std::initializer_list<QWidget*> controls, int spacing = 0) {
  auto* group = new QWidget(parent);
  auto* row = new QHBoxLayout(group);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(spacing);
  for (QWidget* control : controls) row->addWidget(control);
  return group;
}

// A browse list: 312 pixels wide where there is room, narrower on a small screen.
class BrowseView final : public QTableView {
 public:
  using QTableView::QTableView;
  static constexpr int kWidth = 312;
  QSize sizeHint() const override { return {kWidth, QTableView::sizeHint().height()}; }
};

template <typename View = QTableView>
View* ReportView(QWidget* p, const char* name) {
  auto* v = Make<View>(p, name);
  // Tab moves on to the next control; the arrow keys move inside the list.
  v->setTabKeyNavigation(false);
  v->setSelectionBehavior(QAbstractItemView::SelectRows);
  v->setSelectionMode(QAbstractItemView::SingleSelection);
  v->setEditTriggers(QAbstractItemView::NoEditTriggers);
  v->setWordWrap(false);
  v->setShowGrid(false);
  v->setAlternatingRowColors(true);
  v->verticalHeader()->setVisible(false);
  // Fixed row heights: the view never measures rows, so huge queues scroll at once.
  v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  v->verticalHeader()->setDefaultSectionSize(20);
  v->horizontalHeader()->setHighlightSections(false);
  v->horizontalHeader()->setStretchLastSection(false);
  v->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  v->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return v;
}

}  // namespace

void MainWindow::BuildMenus() {
  QMenuBar* bar = menuBar();
  // Menus and their items keep their Chinese captions as design names, in every language.
  auto addMenu = [this, bar](const char* caption) {
    QMenu* menu = bar->addMenu(QString());
    menu->setObjectName(QString::fromUtf8(caption));
    Word([menu, caption] { menu->setTitle(tr(caption)); });
    return menu;
  };
  auto addItem = [this](QMenu* menu, const char* caption) {
    QAction* action = menu->addAction(QString());
    action->setObjectName(QString::fromUtf8(caption));
    Word([action, caption] { action->setText(tr(caption)); });
    return action;
  };
  QMenu* files = addMenu(QT_TR_NOOP("文件操作"));
  importFilesAction_ = addItem(files, QT_TR_NOOP("导入百度云文件"));
  importFoldersAction_ = addItem(files, QT_TR_NOOP("导入百度云文件夹"));
  importTreeAction_ = addItem(files, QT_TR_NOOP("导入此文件夹及子文件夹的全部文件"));
  files->addSeparator();
  // Every link of the account as the service keeps it, Corvina's own and the others.
  recordsAction_ = addItem(files, QT_TR_NOOP("分享记录"));
  // Off by default: before a run, files that already have a working link are not shared again.
  skipSharedAction_ = addItem(files, QT_TR_NOOP("跳过已有分享链接的文件"));
  skipSharedAction_->setCheckable(true);
  QMenu* exchange = addMenu(QT_TR_NOOP("导入/导出"));
  exportAction_ = addItem(exchange, QT_TR_NOOP("导出数据"));
  importPackageAction_ = addItem(exchange, QT_TR_NOOP("导入数据"));
  exchange->addSeparator();
  // Every link this program has made for the account, kept apart from the queue.
  ledgerExportAction_ = addItem(exchange, QT_TR_NOOP("导出全部分享记录"));
  ledgerExportAction_->setEnabled(false);  // until a store is in use
  QMenu* sizes = addMenu(QT_TR_NOOP("文件夹容量"));
  measureAllAction_ = addItem(sizes, QT_TR_NOOP("获取文件夹容量"));
  measureMissingAction_ = addItem(sizes, QT_TR_NOOP("获取失败容量"));

  QMenu* languages = bar->addMenu(LanguageMenuTitle());
  languages->setObjectName(QStringLiteral("语言"));
  auto* languageChoice = new QActionGroup(languages);
  // Each language named in itself.
  for (const auto& [caption, language] :
       {std::pair{"中文", uikit::Language::kChinese}, {"English", uikit::Language::kEnglish}}) {
    QAction* action = languages->addAction(QString::fromUtf8(caption));
    action->setObjectName(QString::fromUtf8(caption));
    action->setCheckable(true);
    action->setChecked(language == uikit::CurrentLanguage());
    languageChoice->addAction(action);
    connect(action, &QAction::triggered, this,
            [this, language = language] { PickLanguage(this, prompts_, language); });
  }

  // The queue's popup menu: not in the bar, opened over a selected row.
  queueMenu_ = new QMenu(this);
  queueMenu_->setObjectName("菜单");
  Word([this] { queueMenu_->setTitle(tr("菜单")); });
  deleteRowAction_ = addItem(queueMenu_, QT_TR_NOOP("删除此项"));
  skipSizeAction_ = addItem(queueMenu_, QT_TR_NOOP("跳过此项容量获取"));
  measureRowAction_ = addItem(queueMenu_, QT_TR_NOOP("手动获取此项容量"));
  shareRowAction_ = addItem(queueMenu_, QT_TR_NOOP("手动分享此项"));
  stopSizeAction_ = addItem(queueMenu_, QT_TR_NOOP("停止获取容量"));
  checkUnknownAction_ = addItem(queueMenu_, QT_TR_NOOP("核对结果未知的行"));

  // The folder list's popup menu, opened over a folder.
  folderMenu_ = new QMenu(this);
  folderMenu_->setObjectName("文件夹菜单");
  folderTreeAction_ = addItem(folderMenu_, QT_TR_NOOP("导入此文件夹及子文件夹的全部文件"));
}

void MainWindow::BuildControls() {
  auto* c = new QWidget(this);
  c->setObjectName("操作区");
  setCentralWidget(c);
  BuildStatusBar();

  // Left: the share options above the queue, which takes whatever room the window has.
  // Right: the browsed path above the two browse lists, at their design width.
  // Bottom: timed sharing and capacity across the whole width.
  auto* whole = new QVBoxLayout(c);
  whole->setContentsMargins(0, 0, 0, 0);
  whole->setSpacing(8);
  auto* middle = new QHBoxLayout;
  middle->setContentsMargins(0, 0, 7, 0);
  middle->setSpacing(0);
  whole->addLayout(middle, 1);
  auto* left = new QVBoxLayout;
  left->setSpacing(8);
  middle->addLayout(left, 1);
  auto* right = new QVBoxLayout;
  right->setSpacing(0);
  middle->addLayout(right, 0);

  BuildShareOptions(c, left);
  BuildPathRow(c, right);
  BuildLists(c, left, right);
  BuildTimedAndCapacityRow(c, whole);
  ChainTabOrder();
}

// Under the queue: the place for progress texts.
void MainWindow::BuildStatusBar() {
  statusBar()->setObjectName("状态栏");
  Name(statusBar(), QT_TR_NOOP("状态栏"));
  progressLabel_ = Make<QLabel>(statusBar(), "进度文字");
  Name(progressLabel_, QT_TR_NOOP("进度"));
  progressBar_ = Make<QProgressBar>(statusBar(), "进度条_运行");
  Name(progressBar_, QT_TR_NOOP("运行进度"));
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  progressBar_->setFixedWidth(160);
  progressBar_->setVisible(false);
  statusBar()->addWidget(progressLabel_, 1);
  statusBar()->addPermanentWidget(progressBar_);
}

// Top row, above the queue: the option groups wrap onto a second line when the window is
// narrow.
void MainWindow::BuildShareOptions(QWidget* c, QVBoxLayout* left) {
  auto* options = new QWidget(c);
  options->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  auto* flow = new uikit::FlowLayout(options, 8, 4);
  flow->setContentsMargins(8, 8, 0, 0);
  flow->SetNarrowest(kNarrowestRow);
  left->addWidget(options);
  AddRunButtons(options, flow);
  AddValidityChoice(options, flow);
  AddCodeChoice(options, flow);
  AddWaitChoice(options, flow);
  AddRowChoice(options, flow);
}

void MainWindow::AddRunButtons(QWidget* options, uikit::FlowLayout* flow) {
  // 按钮20's caption follows the batch run's state (SetShareCaption).
  shareButton_ = Make<QPushButton>(options, "按钮20");
  FixSize(shareButton_, 80, 0);
  stopButton_ = Button(options, "按钮23", 48, QT_TR_NOOP("停止"));
  stopButton_->setEnabled(false);
  clearButton_ = Button(options, "按钮21", 40, QT_TR_NOOP("清空"));
  flow->addWidget(Group(options, {shareButton_, stopButton_, clearButton_}, 8));
}

void MainWindow::AddValidityChoice(QWidget* options, uikit::FlowLayout* flow) {
  QLabel* periodLabel = Label(options, "透明标签13", 40, QT_TR_NOOP("有效期"));
  periodBox_ = Make<QComboBox>(options, "组合框1");
  Name(periodBox_, QT_TR_NOOP("有效期"));
  // The entries in the order of the choices they stand for (WireOptions).
  static constexpr const char* kPeriods[] = {QT_TR_NOOP("永久有效"), QT_TR_NOOP("7天"),
                                             QT_TR_NOOP("1天"), QT_TR_NOOP("30天")};
  for (int i = 0; i < static_cast<int>(std::size(kPeriods)); ++i) periodBox_->addItem(QString());
  periodBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);  // its hint follows the words
  Word([this] {
    for (int i = 0; i < static_cast<int>(std::size(kPeriods)); ++i)
      periodBox_->setItemText(i, tr(kPeriods[i]));
    FixSize(periodBox_, 80, periodBox_->sizeHint().width(), 20);
  });
  periodBox_->setCurrentIndex(0);
  periodLabel->setBuddy(periodBox_);
  flow->addWidget(Group(options, {periodLabel, periodBox_}));
}

void MainWindow::AddCodeChoice(QWidget* options, uikit::FlowLayout* flow) {
  randomCodeRadio_ = Choice<QRadioButton>(options, "单选框4", 72, QT_TR_NOOP("随机密码"));
  fixedCodeRadio_ = Choice<QRadioButton>(options, "单选框6", 80, QT_TR_NOOP("自定义密码"));
  fixedCodeRadio_->setChecked(true);
  codeEdit_ = Edit(options, "编辑框14", 40, "4821", QT_TR_NOOP("自定义密码"));
  flow->addWidget(Group(options, {randomCodeRadio_, fixedCodeRadio_, codeEdit_}));
}

// The fixed wait between shares, and the random one with its two bounds.
void MainWindow::AddWaitChoice(QWidget* options, uikit::FlowLayout* flow) {
  QLabel* waitLabel = Label(options, "标签3", 56, QT_TR_NOOP("发布时间"));
  waitEdit_ = Edit(options, "编辑框_发布时间", 48, "6", QT_TR_NOOP("发布时间"));
  flow->addWidget(
      Group(options, {waitLabel, waitEdit_, Label(options, "标签4", 24, QT_TR_NOOP("秒"))}));

  randomWaitBox_ = Choice<QCheckBox>(options, "选择框3", 96, QT_TR_NOOP("随机发布时间"));
  waitFromEdit_ = Edit(options, "编辑框_发布时间1", 48, "6", QT_TR_NOOP("随机发布时间 起"));
  waitFromEdit_->setEnabled(false);
  QLabel* toLabel = Label(options, "标签7", 40, QT_TR_NOOP("秒  至"));
  waitToEdit_ = Edit(options, "编辑框_发布时间2", 48, "10", QT_TR_NOOP("随机发布时间 至"));
  waitToEdit_->setEnabled(false);
  flow->addWidget(Group(options, {randomWaitBox_, waitFromEdit_, toLabel, waitToEdit_,
                                  Label(options, "标签8", 24, QT_TR_NOOP("秒"))}));
}

// One choice of two: which rows a share run takes.
void MainWindow::AddRowChoice(QWidget* options, uikit::FlowLayout* flow) {
  allRowsBox_ = Choice<QRadioButton>(options, "选择框1", 96, QT_TR_NOOP("默认顺序分享"));
  failedOnlyBox_ = Choice<QRadioButton>(options, "选择框2", 80, QT_TR_NOOP("只分享失败"));
  rowChoice_ = new QButtonGroup(this);
  rowChoice_->setExclusive(true);
  rowChoice_->addButton(allRowsBox_);
  rowChoice_->addButton(failedOnlyBox_);
  failedOnlyBox_->setChecked(true);
  flow->addWidget(Group(options, {allRowsBox_, failedOnlyBox_}));
}

// Above the browse lists: the browsed path and the two buttons that move in the tree.
void MainWindow::BuildPathRow(QWidget* c, QVBoxLayout* right) {
  auto* pathRow = new QHBoxLayout;
  pathRow->setContentsMargins(0, 8, 0, 8);
  pathRow->setSpacing(4);
  QLabel* pathLabel = Label(c, "透明标签1", 24, QT_TR_NOOP("位置"));
  pathEdit_ = Make<QLineEdit>(c, "编辑框4");
  Name(pathEdit_, QT_TR_NOOP("位置"));
  pathEdit_->setFixedHeight(kRowHeight);
  pathEdit_->setMinimumWidth(60);
  pathLabel->setBuddy(pathEdit_);
  homeButton_ = Button(c, "按钮10", 56, QT_TR_NOOP("首页"));
  upButton_ = Button(c, "按钮4", 80, QT_TR_NOOP("返回上一级"));
  pathRow->addWidget(pathLabel);
  pathRow->addWidget(pathEdit_, 1);
  pathRow->addWidget(homeButton_);
  pathRow->addWidget(upButton_);
  right->addLayout(pathRow);
}

// Middle: the queue on the left, the two browse lists on the right.
void MainWindow::BuildLists(QWidget* c, QVBoxLayout* left, QVBoxLayout* right) {
  queueView_ = ReportView(c, "超级列表框1");
  Name(queueView_, QT_TR_NOOP("分享列表"));
  queueView_->setContextMenuPolicy(Qt::CustomContextMenu);
  queueView_->setMinimumSize(200, 120);
  left->addWidget(queueView_, 1);
  folderView_ = ReportView<BrowseView>(c, "超级列表框2");
  Name(folderView_, QT_TR_NOOP("文件夹"));
  fileView_ = ReportView<BrowseView>(c, "超级列表框3");
  Name(fileView_, QT_TR_NOOP("文件"));
  folderModel_ = new ListingModel(this);
  fileModel_ = new ListingModel(this);
  // Leading blanks centre the words over the wide first column.
  Word([this] {
    folderModel_->SetNameHeader(QString(21, ' ') + tr("文件夹"));
    fileModel_->SetNameHeader(QString(22, ' ') + tr("文件"));
  });
  for (auto [view, model] : {std::pair{folderView_, folderModel_}, {fileView_, fileModel_}}) {
    view->setModel(model);
    view->setColumnWidth(0, 312);
    for (int hidden : {1, 2, 3}) view->setColumnHidden(hidden, true);
    view->setColumnWidth(4, 50);
    // The browse lists give way first when the screen is narrow.
    view->setMinimumWidth(160);
    view->setMaximumWidth(BrowseView::kWidth);
    view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    view->setMinimumHeight(60);
    right->addWidget(view, 1);
  }
}

// Bottom row, across the whole width: the size time limit, timed sharing and the capacity, in
// groups that wrap onto a second line when the window is narrow.
void MainWindow::BuildTimedAndCapacityRow(QWidget* c, QVBoxLayout* whole) {
  auto* bottomRow = new QWidget(c);
  bottomRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  auto* bottom = new uikit::FlowLayout(bottomRow, 16, 4);
  bottom->setContentsMargins(8, 0, 7, 8);
  bottom->SetNarrowest(kNarrowestRow);
  whole->addWidget(bottomRow);
  sizeLimitEdit_ = Edit(bottomRow, "编辑框_容量时间", 48, "6", QT_TR_NOOP("容量检测时间"));
  bottom->addWidget(
      Group(bottomRow, {Label(bottomRow, "标签6", 80, QT_TR_NOOP("容量检测时间")), sizeLimitEdit_,
                        Label(bottomRow, "标签5", 104, QT_TR_NOOP("秒（默认0不设置）"))}));
  AddTimedControls(bottomRow, bottom);
  AddCapacityControls(bottomRow, bottom);
}

void MainWindow::AddTimedControls(QWidget* bottomRow, uikit::FlowLayout* bottom) {
  QLabel* timedLabel = Label(bottomRow, "标签11", 40, QT_TR_NOOP("定时"));
  timedStartButton_ = Button(bottomRow, "按钮26", 48, QT_TR_NOOP("开始"));
  Name(timedStartButton_, QT_TR_NOOP("定时开始"));
  timedStopButton_ = Button(bottomRow, "按钮27", 48, QT_TR_NOOP("停止"));
  Name(timedStopButton_, QT_TR_NOOP("定时停止"));
  timedStopButton_->setEnabled(false);
  bottom->addWidget(Group(bottomRow, {timedLabel, timedStartButton_, timedStopButton_}));
  cycleMinutesEdit_ = Edit(bottomRow, "编辑框_容量时间1", 48, "60", QT_TR_NOOP("每（分）"));
  bottom->addWidget(
      Group(bottomRow, {Label(bottomRow, "标签12", 16, QT_TR_NOOP("每")), cycleMinutesEdit_,
                        Label(bottomRow, "标签13", 16, QT_TR_NOOP("分"))}));
  cycleRowsEdit_ = Edit(bottomRow, "编辑框_分享数量", 48, "60", QT_TR_NOOP("分享（条）"));
  bottom->addWidget(
      Group(bottomRow, {Label(bottomRow, "标签14", 32, QT_TR_NOOP("分享")), cycleRowsEdit_,
                        Label(bottomRow, "标签15", 112, QT_TR_NOOP("条（不足分享剩余）"))}));
  // 标签17 shows the timed run's state (ShowTimedState).
  timedStateLabel_ = Make<QLabel>(bottomRow, "标签17");
  timedStateLabel_->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  FixSize(timedStateLabel_, 72, 0);
  Name(timedStateLabel_, QT_TR_NOOP("定时状态"));
  bottom->addWidget(
      Group(bottomRow, {Label(bottomRow, "标签16", 72, QT_TR_NOOP("定时状态")), timedStateLabel_}));
}

void MainWindow::AddCapacityControls(QWidget* bottomRow, uikit::FlowLayout* bottom) {
  capacityBar_ = Make<QProgressBar>(bottomRow, "进度条1");
  Name(capacityBar_, QT_TR_NOOP("容量"));
  capacityBar_->setRange(0, 100);
  capacityBar_->setValue(0);
  FixSize(capacityBar_, 152, 0);
  capacityLabel_ = Make<QLabel>(bottomRow, "标签10");
  capacityLabel_->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  capacityLabel_->setText("0/0");
  FixSize(capacityLabel_, 120, capacityLabel_->sizeHint().width() + 4);
  Name(capacityLabel_, QT_TR_NOOP("容量文字"));
  capacityLabel_->setAccessibleDescription(capacityLabel_->text());
  capacityButton_ = Button(bottomRow, "按钮25", 56, QT_TR_NOOP("获取"));
  bottom->addWidget(Group(bottomRow, {Label(bottomRow, "标签9", 32, QT_TR_NOOP("容量")),
                                      capacityBar_, capacityLabel_, capacityButton_}));
}

void MainWindow::ChainTabOrder() {
  // Reading order: the options left to right, the path row beside them, the queue, the two
  // browse lists, then the bottom row.
  QWidget* const order[] = {
      shareButton_,      stopButton_,      clearButton_,      periodBox_,     randomCodeRadio_,
      fixedCodeRadio_,   codeEdit_,        waitEdit_,         randomWaitBox_, waitFromEdit_,
      waitToEdit_,       allRowsBox_,      failedOnlyBox_,    pathEdit_,      homeButton_,
      upButton_,         queueView_,       folderView_,       fileView_,      sizeLimitEdit_,
      timedStartButton_, timedStopButton_, cycleMinutesEdit_, cycleRowsEdit_, capacityButton_};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void MainWindow::ShowTimedState(bool running) {
  shownTimedRunning_ = running;
  timedStateLabel_->setText(running ? tr("运行") : tr("空闲"));
  timedStateLabel_->setAccessibleDescription(timedStateLabel_->text());
  QPalette palette = timedStateLabel_->palette();
  palette.setColor(QPalette::WindowText, running ? QColor(0, 255, 0) : QColor(0, 0, 255));
  timedStateLabel_->setPalette(palette);
}

}  // namespace corvina::app
