// The main window's controls, at the places and with the captions users of the tool know.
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
#include <QTableView>

#include "app/listing_model.h"
#include "app/main_window.h"

namespace corvina::app {

namespace {

template <typename W>
W* Place(QWidget* parent, const char* name, QRect rect, const QString& accessibleName) {
  auto* widget = new W(parent);
  widget->setObjectName(QString::fromUtf8(name));
  widget->setGeometry(rect);
  widget->setAccessibleName(accessibleName);
  return widget;
}

QPushButton* Button(QWidget* p, const char* name, int x, int w, const QString& caption,
                    int y = 8) {
  auto* b = Place<QPushButton>(p, name, QRect(x, y, w, 24), caption);
  b->setText(caption);
  return b;
}

QLabel* Label(QWidget* p, const char* name, int x, int w, const QString& caption, int y = 8,
              int h = 24) {
  auto* l = Place<QLabel>(p, name, QRect(x, y, w, h), caption);
  l->setText(caption);
  l->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  return l;
}

QLineEdit* Edit(QWidget* p, const char* name, int x, int w, const QString& text,
                const QString& accessibleName, int y = 8) {
  auto* e = Place<QLineEdit>(p, name, QRect(x, y, w, 24), accessibleName);
  e->setText(text);
  return e;
}

QTableView* ReportView(QWidget* p, const char* name, QRect rect, const QString& accessibleName) {
  auto* v = Place<QTableView>(p, name, rect, accessibleName);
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
  v->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return v;
}

}  // namespace

void MainWindow::BuildMenus() {
  QMenuBar* bar = menuBar();
  auto addItem = [this](QMenu* menu, const QString& caption) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(caption);
    return action;
  };
  QMenu* files = bar->addMenu("文件操作");
  files->setObjectName("文件操作");
  importFilesAction_ = addItem(files, "导入百度云文件");
  importFoldersAction_ = addItem(files, "导入百度云文件夹");
  QMenu* exchange = bar->addMenu("导入/导出");
  exchange->setObjectName("导入/导出");
  exportAction_ = addItem(exchange, "导出数据");
  importPackageAction_ = addItem(exchange, "导入数据");
  QMenu* sizes = bar->addMenu("文件夹容量");
  sizes->setObjectName("文件夹容量");
  measureAllAction_ = addItem(sizes, "获取文件夹容量");
  measureMissingAction_ = addItem(sizes, "获取失败容量");

  // The queue's popup menu: not in the bar, opened over a selected row.
  queueMenu_ = new QMenu("菜单", this);
  queueMenu_->setObjectName("菜单");
  deleteRowAction_ = addItem(queueMenu_, "删除此项");
  skipSizeAction_ = addItem(queueMenu_, "跳过此项容量获取");
  measureRowAction_ = addItem(queueMenu_, "手动获取此项容量");
  shareRowAction_ = addItem(queueMenu_, "手动分享此项");
}

void MainWindow::BuildControls() {
  auto* c = new QWidget(this);
  c->setObjectName("操作区");
  c->setFixedSize(1503, 592);
  setCentralWidget(c);

  // Top row.
  shareButton_ = Button(c, "按钮20", 8, 80, "创建链接");
  stopButton_ = Button(c, "按钮23", 96, 48, "停止");
  stopButton_->setEnabled(false);
  clearButton_ = Button(c, "按钮21", 152, 40, "清空");
  Label(c, "透明标签13", 200, 40, "有效期", 0, 40);
  periodBox_ = Place<QComboBox>(c, "组合框1", QRect(240, 10, 80, 20), "有效期");
  periodBox_->addItems({"永久有效", "7天", "1天"});
  periodBox_->setCurrentIndex(0);
  randomCodeRadio_ = Place<QRadioButton>(c, "单选框4", QRect(328, 8, 72, 24), "随机密码");
  randomCodeRadio_->setText("随机密码");
  fixedCodeRadio_ = Place<QRadioButton>(c, "单选框6", QRect(400, 8, 80, 24), "自定义密码");
  fixedCodeRadio_->setText("自定义密码");
  fixedCodeRadio_->setChecked(true);
  codeEdit_ = Edit(c, "编辑框14", 480, 40, "4821", "自定义密码");
  Label(c, "标签3", 528, 56, "发布时间");
  waitEdit_ = Edit(c, "编辑框_发布时间", 584, 48, "6", "发布时间");
  Label(c, "标签4", 632, 24, "秒");
  randomWaitBox_ = Place<QCheckBox>(c, "选择框3", QRect(664, 8, 96, 24), "随机发布时间");
  randomWaitBox_->setText("随机发布时间");
  waitFromEdit_ = Edit(c, "编辑框_发布时间1", 760, 48, "6", "随机发布时间 起");
  waitFromEdit_->setEnabled(false);
  Label(c, "标签7", 808, 40, "秒  至");
  waitToEdit_ = Edit(c, "编辑框_发布时间2", 864, 48, "10", "随机发布时间 至");
  waitToEdit_->setEnabled(false);
  Label(c, "标签8", 912, 24, "秒");
  allRowsBox_ = Place<QCheckBox>(c, "选择框1", QRect(968, 8, 96, 24), "默认顺序分享");
  allRowsBox_->setText("默认顺序分享");
  failedOnlyBox_ = Place<QCheckBox>(c, "选择框2", QRect(1064, 8, 80, 24), "只分享失败");
  failedOnlyBox_->setText("只分享失败");
  failedOnlyBox_->setChecked(true);
  Label(c, "透明标签1", 1168, 24, "位置");
  pathEdit_ = Edit(c, "编辑框4", 1200, 152, "", "位置");
  homeButton_ = Button(c, "按钮10", 1360, 56, "首页");
  upButton_ = Button(c, "按钮4", 1416, 80, "返回上一级");

  // Middle: the queue and the two browse lists.
  queueView_ = ReportView(c, "超级列表框1", QRect(0, 40, 1184, 512), "分享列表");
  queueView_->setContextMenuPolicy(Qt::CustomContextMenu);
  folderView_ = ReportView(c, "超级列表框2", QRect(1184, 40, 312, 256), "文件夹");
  fileView_ = ReportView(c, "超级列表框3", QRect(1184, 296, 312, 256), "文件");
  // Leading blanks centre the words over the wide first column.
  folderModel_ = new ListingModel(QString(21, ' ') + "文件夹", this);
  fileModel_ = new ListingModel(QString(22, ' ') + "文件", this);
  for (auto [view, model] : {std::pair{folderView_, folderModel_}, {fileView_, fileModel_}}) {
    view->setModel(model);
    view->setColumnWidth(0, 312);
    for (int hidden : {1, 2, 3}) view->setColumnHidden(hidden, true);
    view->setColumnWidth(4, 50);
  }

  // Bottom row.
  constexpr int y = 560;
  Label(c, "标签6", 8, 80, "容量检测时间", y);
  sizeLimitEdit_ = Edit(c, "编辑框_容量时间", 88, 48, "6", "容量检测时间", y);
  Label(c, "标签5", 136, 104, "秒（默认0不设置）", y);
  Label(c, "标签11", 256, 40, "定时", y);
  timedStartButton_ = Button(c, "按钮26", 296, 48, "开始", y);
  timedStartButton_->setAccessibleName("定时开始");
  timedStopButton_ = Button(c, "按钮27", 344, 48, "停止", y);
  timedStopButton_->setAccessibleName("定时停止");
  timedStopButton_->setEnabled(false);
  Label(c, "标签12", 400, 16, "每", y);
  cycleMinutesEdit_ = Edit(c, "编辑框_容量时间1", 416, 48, "60", "每（分）", y);
  Label(c, "标签13", 472, 16, "分", y);
  Label(c, "标签14", 504, 32, "分享", y);
  cycleRowsEdit_ = Edit(c, "编辑框_分享数量", 536, 48, "60", "分享（条）", y);
  Label(c, "标签15", 584, 112, "条（不足分享剩余）", y);
  Label(c, "标签16", 704, 72, "定时状态", y);
  timedStateLabel_ = Label(c, "标签17", 776, 72, "", y);
  timedStateLabel_->setAccessibleName("定时状态");
  ShowTimedState(false);
  Label(c, "标签9", 1136, 32, "容量", y);
  capacityBar_ = Place<QProgressBar>(c, "进度条1", QRect(1168, y, 152, 24), "容量");
  capacityBar_->setRange(0, 100);
  capacityBar_->setValue(0);
  capacityLabel_ = Label(c, "标签10", 1320, 120, "0/0", y);
  capacityLabel_->setAccessibleName("容量文字");
  capacityButton_ = Button(c, "按钮25", 1440, 56, "获取", y);
}

void MainWindow::ShowTimedState(bool running) {
  timedStateLabel_->setText(running ? "运行" : "空闲");
  QPalette palette = timedStateLabel_->palette();
  palette.setColor(QPalette::WindowText, running ? QColor(0, 255, 0) : QColor(0, 0, 255));
  timedStateLabel_->setPalette(palette);
}

}  // namespace corvina::app
