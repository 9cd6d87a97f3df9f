#include "app/login_window.h"

#include <QFont>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "http/cookies.h"
#include "netdisk/netdisk.h"
#include "netdisk/sign_in.h"
#include "uikit/prompts.h"
#include "uikit/window_placement.h"
#include "uikit/words.h"

namespace corvina::app {

namespace {
const QString kPlacementKey = QStringLiteral("LoginWindow");
}  // namespace

LoginWindow::LoginWindow(const std::string& host, CertificateTrust trust, CookieJar& cookies,
                         Prompts& prompts, QWidget* parent)
    : QWidget(parent), prompts_(prompts), trust_(std::move(trust)) {
  setObjectName("登录窗口");
  setWindowTitle(QString());
  // The window has no title; screen readers still name it.
  setAccessibleName(tr("登录网盘"));

  // An off-the-record profile: the session lives in memory only and is gone with the program.
  profile_ = new QWebEngineProfile(this);
  QWebEngineCookieStore* store = profile_->cookieStore();
  // Connected before anything loads: the store reports cookies only as they change.
  connect(store, &QWebEngineCookieStore::cookieAdded, this,
          [&cookies](const QNetworkCookie& c) { MirrorCookieAdded(cookies, c); });
  connect(store, &QWebEngineCookieStore::cookieRemoved, this,
          [&cookies](const QNetworkCookie& c) { MirrorCookieRemoved(cookies, c); });

  browser_ = new QWebEngineView(this);
  browser_->setObjectName("超文本浏览框1");
  browser_->setAccessibleName(tr("网盘网页"));
  browser_->setMinimumSize(320, 240);
  auto* page = new QWebEnginePage(profile_, browser_);
  connect(page, &QWebEnginePage::certificateError, this,
          [this](const QWebEngineCertificateError& error) {
            QWebEngineCertificateError decision = error;
            if (trust_.Accepts(decision.url(), decision.certificateChain()))
              decision.acceptCertificate();
            else
              decision.rejectCertificate();
          });
  browser_->setPage(page);

  captureButton_ = new QPushButton(tr("登录成功进入操作区"), this);
  captureButton_->setObjectName("按钮7");
  captureButton_->setAccessibleName(captureButton_->text());
  captureButton_->setFixedHeight(32);
  QFont font = captureButton_->font();
  font.setBold(true);
  font.setPixelSize(21);
  captureButton_->setFont(font);
  connect(captureButton_, &QPushButton::clicked, this, &LoginWindow::StartCapture);

  // The page takes the room; the button stays under it, across the whole width.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(browser_, 1);
  column->addWidget(captureButton_);
  uikit::PlaceWindow(this, kPlacementKey, QPoint(50, 50), QSize(1265, 559));

  browser_->setUrl(HomePageUrl(host));
}

LoginWindow::~LoginWindow() {
  // The window goes away without a close once the user has signed in: remember it here.
  uikit::RememberPlacement(this, kPlacementKey);
  // The page must go before its profile.
  delete browser_;
  browser_ = nullptr;
}

void LoginWindow::StartCapture() {
  captureButton_->setEnabled(false);
  ReadSource(false);
}

void LoginWindow::ReadSource(bool secondRead) {
  QPointer<LoginWindow> self(this);
  browser_->page()->toHtml([self, secondRead](const QString& html) {
    if (!self) return;
    // The page may still be finishing itself; look only after the pause, at what was read.
    std::string source = html.toStdString();
    QTimer::singleShot(self->captureWaitMs_, self, [self, source = std::move(source), secondRead] {
      if (self) self->Examine(source, secondRead);
    });
  });
}

void LoginWindow::Examine(const std::string& source, bool secondRead) {
  const std::string token = netdisk::FindSignInToken(source);
  if (!secondRead) accountName_ = netdisk::FindAccountName(source);
  // The token goes into the query of every call: only one of its own form is taken.
  if (netdisk::IsBdstoken(token)) {
    // The button stays disabled: the main window takes over from here.
    emit signedIn(QString::fromStdString(token), QString::fromStdString(accountName_));
    return;
  }
  if (!secondRead) {
    ReadSource(true);
    return;
  }
  if (token.empty()) {
    prompts_.Inform(this, tr("提示"), tr("登录失败重登录！"));
  } else {
    prompts_.Inform(this, tr("提示"), uikit::SessionUnreadableWords());
  }
  captureButton_->setEnabled(true);
}

}  // namespace corvina::app
