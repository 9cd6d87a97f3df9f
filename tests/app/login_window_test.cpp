// The capture behind 按钮7, over pages set straight into the embedded browser.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "app/login_window.h"
#include "fakes.h"
#include "http/cookies.h"
#include "sim/certificate.h"
#include "sim/simulator.h"
#include "uikit/window_placement.h"

namespace corvina::app {
namespace {

using testing::RecordingPrompts;
using testing::WaitFor;

class LoginWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uikit::PlacementSettings().clear();  // the window opens at its design place
    // Port 9 on the loopback answers nothing; every page comes from setHtml below.
    window = std::make_unique<LoginWindow>("127.0.0.1:9", CertificateTrust(), cookies, prompts);
    window->show();
  }
  void ShowPage(const QString& html) {
    QSignalSpy loaded(window->browser(), &QWebEngineView::loadFinished);
    window->browser()->setHtml(html, QUrl("https://127.0.0.1:9/disk/home"));
    ASSERT_TRUE(WaitFor([&] {
      return !loaded.isEmpty() && loaded.last().value(0).toBool() &&
             window->browser()->url().toString().startsWith("https://127.0.0.1:9/disk/home");
    }));
  }
  QPushButton* Button() { return window->findChild<QPushButton*>("按钮7"); }

  CookieJar cookies;
  RecordingPrompts prompts;
  std::unique_ptr<LoginWindow> window;
};

// On the screen of this run (ctest runs it on small and scaled screens too): the window and
// its frame inside the screen, the button whole; the window is named for screen readers.
TEST_F(LoginWindowTest, FitsTheScreen) {
  QCoreApplication::processEvents();
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect frame(window->pos(), window->size() + uikit::kFrameAllowance);
  EXPECT_TRUE(available.contains(frame)) << frame.width() << "x" << frame.height() << " on "
                                         << available.width() << "x" << available.height();
  ASSERT_NE(Button(), nullptr);
  EXPECT_TRUE(window->rect().contains(Button()->geometry()));
  EXPECT_GE(Button()->width(), Button()->fontMetrics().horizontalAdvance(Button()->text()));
  EXPECT_EQ(window->accessibleName(), "登录网盘");
}

TEST_F(LoginWindowTest, LayoutOfTheStartWindow) {
  // The design size on a large screen; the page above, the long button along the bottom.
  EXPECT_EQ(window->size(), QSize(1265, 559));
  EXPECT_EQ(window->pos(), QPoint(50, 50));
  EXPECT_EQ(window->browser()->objectName(), "超文本浏览框1");
  ASSERT_NE(Button(), nullptr);
  auto expectFilled = [&] {
    const QSize size = window->size();
    EXPECT_EQ(window->browser()->geometry(), QRect(0, 0, size.width(), size.height() - 32));
    EXPECT_EQ(Button()->geometry(), QRect(0, size.height() - 32, size.width(), 32));
  };
  expectFilled();
  // Any size the user gives it: the page takes the room, the button keeps its height.
  window->resize(1000, 700);
  QCoreApplication::processEvents();
  expectFilled();
  EXPECT_EQ(Button()->text(), "登录成功进入操作区");
  EXPECT_EQ(Button()->accessibleName(), "登录成功进入操作区");
  EXPECT_TRUE(Button()->font().bold());
  EXPECT_EQ(Button()->font().pixelSize(), 21);
}

TEST_F(LoginWindowTest, OpensWhereTheUserLeftIt) {
  const QRect moved(200, 120, 1000, 640);
  window->setGeometry(moved);
  QCoreApplication::processEvents();
  window.reset();  // after signing in the window goes without being closed
  window = std::make_unique<LoginWindow>("127.0.0.1:9", CertificateTrust(), cookies, prompts);
  window->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(window->geometry(), moved);
}

TEST_F(LoginWindowTest, SignedOutPageFailsAfterTwoReadsAndEnablesTheButtonAgain) {
  window->setCaptureWaitMs(150);
  ShowPage("<html><body><form><input name=password></form></body></html>");
  QSignalSpy signedIn(window.get(), &LoginWindow::signedIn);
  Button()->click();
  EXPECT_FALSE(Button()->isEnabled());  // for the whole capture
  ASSERT_TRUE(WaitFor([&] { return !prompts.messages.empty(); }));
  EXPECT_EQ(prompts.messages[0].title, "提示");
  EXPECT_EQ(prompts.messages[0].text, "登录失败重登录！");
  EXPECT_TRUE(Button()->isEnabled());
  EXPECT_TRUE(signedIn.isEmpty());
}

TEST_F(LoginWindowTest, SignedInPageGivesTokenAndAccountName) {
  window->setCaptureWaitMs(100);
  ShowPage(R"(<html><body>
<script>var locals = {"bdstoken":"0f9e8d7c6b5a4938AABBccddeeff0011","is_vip":0};</script>
<script>typeof initPrefetch === 'function' && initPrefetch('abc', 'demo_user');</script>
<script>var again = {"bdstoken":"00000000000000000000000000000000","is_vip":0};</script>
</body></html>)");
  QSignalSpy signedIn(window.get(), &LoginWindow::signedIn);
  Button()->click();
  ASSERT_TRUE(WaitFor([&] { return !signedIn.isEmpty(); }));
  EXPECT_EQ(signedIn[0][0].toString(), "0f9e8d7c6b5a4938AABBccddeeff0011");
  EXPECT_EQ(signedIn[0][1].toString(), "demo_user");
  EXPECT_FALSE(Button()->isEnabled());  // the main window takes over
  EXPECT_TRUE(prompts.messages.empty());
}

// The token goes into the query of every call: a text of another form (URL syntax, too short)
// is no session, whichever read found it, and the user is told the page could not be read.
TEST_F(LoginWindowTest, ATokenOfAnotherFormIsNoSession) {
  window->setCaptureWaitMs(100);
  for (const char* token : {R"(t0k\\en%41)", "0f9e8d7c6b5a4938aabbccddeeff001&x=", "0f9e8d"}) {
    prompts.messages.clear();
    ShowPage(QString(R"(<html><body><script>var locals = {"bdstoken":"%1","is_vip":0};</script>
<script>typeof initPrefetch === 'function' && initPrefetch('abc', 'demo_user');</script>
</body></html>)")
                 .arg(token));
    QSignalSpy signedIn(window.get(), &LoginWindow::signedIn);
    Button()->click();
    ASSERT_TRUE(WaitFor([&] { return !prompts.messages.empty(); })) << token;
    EXPECT_EQ(prompts.messages[0].title, "提示") << token;
    EXPECT_EQ(prompts.messages[0].text,
              "无法读取登录会话：页面上的 bdstoken 格式不对，请刷新页面后重试")
        << token;
    EXPECT_TRUE(Button()->isEnabled()) << token;
    EXPECT_TRUE(signedIn.isEmpty()) << token;
  }
}

TEST_F(LoginWindowTest, TokenFoundOnlyOnTheSecondReadKeepsTheFirstReadsAccountName) {
  window->setCaptureWaitMs(1500);
  // The token and a name appear a moment after the first read was asked for: the page script
  // is started only after the click, and the browser serves requests in order.
  ShowPage(R"(<html><body><script>
function addLate() {
  var s = document.createElement('script');
  // Split so that the page's own source does not already hold the two values.
  s.text = 'var locals = {"bds' + 'token":"1a7e0000000000000000000000001a7e","is_vip":0};\n' +
           "typeof initPrefetch === 'function' && initPre" + "fetch('x', 'late_name');";
  document.body.appendChild(s);
}</script></body></html>)");
  QSignalSpy signedIn(window.get(), &LoginWindow::signedIn);
  Button()->click();
  window->browser()->page()->runJavaScript("setTimeout(addLate, 300);");
  ASSERT_TRUE(WaitFor([&] { return !signedIn.isEmpty(); }));
  EXPECT_EQ(signedIn[0][0].toString(), "1a7e0000000000000000000000001a7e");
  EXPECT_EQ(signedIn[0][1].toString(), "");
  EXPECT_TRUE(prompts.messages.empty());
}

}  // namespace
}  // namespace corvina::app

namespace corvina::app {
namespace {

// The browser reaches the simulated netdisk only with its own certificate trusted; any
// other certificate file leaves the page unloaded.
TEST(LoginWindowTrust, LoadsTheSignInPageOnlyWithTheTrustedCertificate) {
  sim::Simulator simulator;
  ASSERT_TRUE(simulator.Start()) << simulator.lastError();
  sim::ServerIdentity stranger;
  std::string error;
  ASSERT_TRUE(stranger.Create(&error)) << error;
  for (const auto& [caFile, loads] :
       {std::pair{simulator.caFile(), true}, {stranger.certificateFile(), false}}) {
    SCOPED_TRACE(loads ? "trusted" : "stranger");
    CookieJar cookies;
    RecordingPrompts prompts;
    LoginWindow window(simulator.host(), CertificateTrust(simulator.host(), caFile), cookies,
                       prompts);
    window.show();
    QSignalSpy loaded(window.browser(), &QWebEngineView::loadFinished);
    ASSERT_TRUE(WaitFor([&] { return !loaded.isEmpty(); }, 60000));
    EXPECT_EQ(loaded.first().value(0).toBool(), loads);
    EXPECT_EQ(window.browser()->page()->title() == "登录网盘", loads);
  }
}

}  // namespace
}  // namespace corvina::app
