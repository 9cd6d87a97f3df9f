// The capture behind 按钮7, over pages set straight into the embedded browser.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QWebEngineView>

#include "app/login_window.h"
#include "fakes.h"
#include "http/cookies.h"

namespace corvina::app {
namespace {

using testing::RecordingPrompts;
using testing::WaitFor;

class LoginWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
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

  BrowserCookieStore cookies;
  RecordingPrompts prompts;
  std::unique_ptr<LoginWindow> window;
};

TEST_F(LoginWindowTest, LayoutOfTheStartWindow) {
  EXPECT_EQ(window->size(), QSize(1265, 559));
  EXPECT_EQ(window->browser()->objectName(), "超文本浏览框1");
  EXPECT_EQ(window->browser()->geometry(), QRect(0, 0, 1256, 496));
  ASSERT_NE(Button(), nullptr);
  EXPECT_EQ(Button()->geometry(), QRect(0, 496, 1256, 32));
  EXPECT_EQ(Button()->text(), "登录成功进入操作区");
  EXPECT_EQ(Button()->accessibleName(), "登录成功进入操作区");
  EXPECT_TRUE(Button()->font().bold());
  EXPECT_EQ(Button()->font().pixelSize(), 21);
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
  ShowPage(R"(<html><body><script>var locals = {"bdstoken":"t0k\\en%41","is_vip":0};</script>
<script>typeof initPrefetch === 'function' && initPrefetch('abc', 'demo_user');</script>
<script>var again = {"bdstoken":"second","is_vip":0};</script></body></html>)");
  QSignalSpy signedIn(window.get(), &LoginWindow::signedIn);
  Button()->click();
  ASSERT_TRUE(WaitFor([&] { return !signedIn.isEmpty(); }));
  EXPECT_EQ(signedIn[0][0].toString(), R"(t0k\\en%41)");
  EXPECT_EQ(signedIn[0][1].toString(), "demo_user");
  EXPECT_FALSE(Button()->isEnabled());  // the main window takes over
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(LoginWindowTest, TokenFoundOnlyOnTheSecondReadKeepsTheFirstReadsAccountName) {
  window->setCaptureWaitMs(1500);
  // The token and a name appear half a second after the page is ready: after the first read,
  // before the second.
  ShowPage(R"(<html><body><div id=late></div><script>
setTimeout(function() {
  var s = document.createElement('script');
  s.text = 'var locals = {"bdstoken":"late","is_vip":0};\n' +
           "typeof initPrefetch === 'function' && initPrefetch('x', 'late_name');";
  document.body.appendChild(s);
}, 500);</script></body></html>)");
  QSignalSpy signedIn(window.get(), &LoginWindow::signedIn);
  Button()->click();
  ASSERT_TRUE(WaitFor([&] { return !signedIn.isEmpty(); }));
  EXPECT_EQ(signedIn[0][0].toString(), "late");
  EXPECT_EQ(signedIn[0][1].toString(), "");
  EXPECT_TRUE(prompts.messages.empty());
}

}  // namespace
}  // namespace corvina::app
