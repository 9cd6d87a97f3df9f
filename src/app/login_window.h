// The start window: the netdisk's home page in an embedded browser, where the user signs in
// by hand, and the long button that takes the session over once the page shows the account.
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

#include "app/browser_trust.h"
#include "uikit/prompts.h"

class QPushButton;
class QWebEngineProfile;
class QWebEngineView;

namespace corvina {
class CookieJar;
}

namespace corvina::app {

using uikit::Prompts;

class LoginWindow : public QWidget {
  Q_OBJECT

 public:
  // `cookies` receives every cookie the browser sets or drops, HttpOnly ones included, from
  // before the first page load on; it must outlive this window.
  LoginWindow(const std::string& host, CertificateTrust trust, CookieJar& cookies, Prompts& prompts,
              QWidget* parent = nullptr);
  ~LoginWindow() override;

  QWebEngineView* browser() const { return browser_; }
  // The pause after each read of the page source (the page may still be building itself).
  void setCaptureWaitMs(int ms) { captureWaitMs_ = ms; }

 signals:
  // The page carried a sign-in token; the account name may be empty.
  void signedIn(const QString& token, const QString& accountName);

 private:
  void StartCapture();
  void ReadSource(bool secondRead);
  void Examine(const std::string& source, bool secondRead);

  QWebEngineProfile* profile_ = nullptr;
  QWebEngineView* browser_ = nullptr;
  QPushButton* captureButton_ = nullptr;
  Prompts& prompts_;
  CertificateTrust trust_;
  int captureWaitMs_ = 2000;
  std::string accountName_;
};

}  // namespace corvina::app
