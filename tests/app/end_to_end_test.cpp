// The whole job in the real windows and the real embedded browser against the simulated
// netdisk over TLS: sign in on the page, capture, browse, import, share, check the rows and
// what the service received.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "app/app_state.h"
#include "app/corvina_app.h"
#include "app/login_window.h"
#include "app/main_window.h"
#include "app/queue_model.h"
#include "fakes.h"
#include "sim/simulator.h"

namespace corvina::app {
namespace {

using testing::RecordingPrompts;
using testing::WaitFor;

QString PageTitle(QWebEngineView* view) { return view->page()->title(); }

TEST(EndToEnd, SignInCaptureBrowseImportAndShareEverything) {
  sim::SimOptions options;
  options.autoLogin = false;
  options.record = true;
  sim::Simulator simulator(options);
  ASSERT_TRUE(simulator.Start()) << simulator.lastError();

  AppState state;
  state.session =
      std::make_shared<netdisk::Session>(netdisk::Settings{simulator.host(), simulator.caFile()});
  RecordingPrompts prompts;
  CorvinaApp app(state, prompts);
  app.Start();
  QPointer<LoginWindow> login = app.loginWindow();
  ASSERT_TRUE(login);

  // The sign-in form arrives over TLS: the browser accepted the simulator's certificate.
  QWebEngineView* browser = login->browser();
  ASSERT_TRUE(WaitFor([&] { return PageTitle(browser) == "登录网盘"; }, 60000))
      << PageTitle(browser).toStdString();

  const QString fill = QString(
                           "document.getElementById('username').value = '%1';"
                           "document.getElementById('password').value = '%2';"
                           "document.getElementById('submit').click();")
                           .arg(QString::fromStdString(simulator.userName()),
                                QString::fromStdString(simulator.password()));
  browser->page()->runJavaScript(fill);
  ASSERT_TRUE(WaitFor([&] { return PageTitle(browser) == "网盘 - 全部文件"; }, 30000));

  // The session cookies reached the session's jar, the HttpOnly ones included.
  bool httpOnlySession = false;
  for (const Cookie& c : state.session->cookies().Snapshot())
    if (c.name == "BDUSS" && c.httpOnly) httpOnlySession = true;
  EXPECT_TRUE(httpOnlySession);

  QSignalSpy opened(&app, &CorvinaApp::mainWindowOpened);
  login->findChild<QPushButton*>("按钮7")->click();
  ASSERT_TRUE(WaitFor([&] { return !opened.isEmpty(); }, 15000));
  EXPECT_TRUE(state.session->Bdstoken() == simulator.bdstoken());
  EXPECT_EQ(state.session->Account(), simulator.accountName());
  MainWindow* main = app.mainWindow();
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(WaitFor([&] { return login.isNull(); }));  // the login window is gone

  auto* capacity = main->findChild<QLabel*>("标签10");
  ASSERT_TRUE(WaitFor([&] { return capacity->text() != "0/0"; }, 15000));
  EXPECT_TRUE(capacity->text().endsWith("/10240 GB")) << capacity->text().toStdString();
  auto* files = main->findChild<QTableView*>("超级列表框3");
  auto* folders = main->findChild<QTableView*>("超级列表框2");
  ASSERT_TRUE(WaitFor([&] { return files->model()->rowCount() > 0; }, 15000));
  EXPECT_GT(folders->model()->rowCount(), 0);
  const int fileCount = files->model()->rowCount();

  main->findChild<QAction*>("导入百度云文件")->trigger();
  QueueModel* queue = main->queueModel();
  ASSERT_EQ(queue->rowCount(), fileCount);
  main->findChild<QLineEdit*>("编辑框_发布时间")->setText("0");
  main->findChild<QPushButton*>("按钮20")->click();
  ASSERT_TRUE(WaitFor([&] { return !prompts.messages.empty(); }, 60000));
  EXPECT_EQ(prompts.messages[0].title, "提示");
  // Every file shared: "分享完成" and the counts.
  EXPECT_TRUE(prompts.messages[0].text.startsWith("分享完成\n已分享 "))
      << prompts.messages[0].text.toStdString();
  EXPECT_TRUE(prompts.messages[0].text.contains("失败 0 条"))
      << prompts.messages[0].text.toStdString();
  queue->Sync();
  for (int row = 0; row < fileCount; ++row) {
    SCOPED_TRACE(row);
    auto cell = [&](int column) { return queue->index(row, column).data().toString(); };
    EXPECT_EQ(cell(kStatus), "成功");
    EXPECT_TRUE(cell(kLink).startsWith("https://")) << cell(kLink).toStdString();
    EXPECT_EQ(cell(kCode), "4821");
    EXPECT_FALSE(cell(kShareTime).isEmpty());
    EXPECT_EQ(cell(kAccount).toStdString(), simulator.accountName());
    EXPECT_EQ(cell(kValidity), "永久");
  }
  EXPECT_EQ(simulator.SharesMade(), fileCount);

  // What the service saw: the share calls carry the Referer line and the session's cookies;
  // the listing and quota reads carry the browser's session as well.
  const std::string referer = "https://" + simulator.host() + "/disk/home?";
  int shareCalls = 0, listCalls = 0;
  for (const sim::RecordedRequest& r : simulator.Requests()) {
    const std::string cookie = r.Header("Cookie");
    if (r.target.rfind("/share/set?", 0) == 0) {
      ++shareCalls;
      EXPECT_EQ(r.method, "POST");
      EXPECT_EQ(r.Header("Referer"), referer);
      EXPECT_NE(cookie.find("BDUSS="), std::string::npos);
      EXPECT_NE(cookie.find("BAIDUID="), std::string::npos);
    }
    if (r.target.rfind("/api/list?", 0) == 0 || r.target.rfind("/api/quota?", 0) == 0) {
      ++listCalls;
      EXPECT_NE(cookie.find("BDUSS="), std::string::npos) << r.target;
    }
  }
  EXPECT_EQ(shareCalls, fileCount);
  EXPECT_GE(listCalls, 2);

  // The demo's nested tree, from the folder list's popup menu, added after the shared rows:
  // every file of every level, a folder's own files before its sub-folders.
  const int folderRow = [&] {
    for (int r = 0; r < folders->model()->rowCount(); ++r)
      if (folders->model()->index(r, 0).data().toString() == "课程 合集") return r;
    return -1;
  }();
  ASSERT_GE(folderRow, 0);
  main->show();
  emit folders->customContextMenuRequested(
      folders->visualRect(folders->model()->index(folderRow, 0)).center());
  auto* folderMenu = main->findChild<QMenu*>("文件夹菜单");
  ASSERT_TRUE(folderMenu->isVisible());
  folderMenu->hide();
  prompts.messages.clear();
  prompts.choiceAnswers = {1};  // 追加到末尾
  folderMenu->actions().front()->trigger();
  ASSERT_TRUE(WaitFor([&] { return !prompts.messages.empty(); }, 30000));
  EXPECT_EQ(prompts.messages[0].text, "已导入 24 个文件");
  queue->Sync();
  ASSERT_EQ(queue->rowCount(), fileCount + 24);
  auto pathAt = [&](int row) { return queue->index(row, kPath).data().toString(); };
  EXPECT_EQ(pathAt(fileCount), "/课程 合集/课程说明.txt");
  EXPECT_EQ(pathAt(fileCount + 2), "/课程 合集/第1章 入门/1.1 课程介绍.mp4");
  EXPECT_EQ(pathAt(fileCount + 5), "/课程 合集/第2章 进阶/2.1 数据结构.mp4");
  EXPECT_EQ(pathAt(fileCount + 11), "/课程 合集/第2章 进阶/练习/答案/习题答案.pdf");
  EXPECT_EQ(queue->index(fileCount, kNumber).data().toString(), QString::number(fileCount + 1));

  // Closing the main window ends the program's event loop with code 0.
  QTimer::singleShot(0, main, [main] { main->close(); });
  QTimer::singleShot(20000, [] { QCoreApplication::exit(3); });  // only if it did not end
  EXPECT_EQ(QApplication::exec(), 0);
}

}  // namespace
}  // namespace corvina::app
