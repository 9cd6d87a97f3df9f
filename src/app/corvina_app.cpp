/*
 * Runs the program's windows in order. Start builds the login window from the session's host,
 * certificate file and cookie jar. The login window's signedIn signal leads to OpenMainWindow,
 * which signs the session in with the page's token, opens the main window over the data folder and
 * lets the login window go. loginShown and mainWindowOpened signal each step.
 */
#include "app/corvina_app.h"

#include "app/app_state.h"
#include "app/browser_trust.h"
#include "app/login_window.h"
#include "app/main_window.h"
#include "uikit/words.h"
#include "workspace/sign_in.h"

namespace corvina::app {

CorvinaApp::CorvinaApp(AppState& state, Prompts& prompts, QObject* parent)
    : QObject(parent), state_(state), prompts_(prompts) {}

CorvinaApp::~CorvinaApp() {
  // The main window goes first. login_ is a QPointer, so it reads null once deleteLater has
  // removed the window, and deleting null does nothing.
  main_.reset();
  delete login_.data();
}

LoginWindow* CorvinaApp::loginWindow() const { return login_.data(); }

void CorvinaApp::Start() {
  const netdisk::Settings& settings = state_.session->settings();
  login_ = new LoginWindow(settings.host, CertificateTrust(settings.host, settings.caFile),
                           state_.session->cookies(), prompts_);
  connect(login_, &LoginWindow::signedIn, this, &CorvinaApp::OpenMainWindow);
  login_->show();
  emit loginShown();
}

void CorvinaApp::OpenMainWindow(const QString& token, const QString& accountName) {
  // A second signedIn after the main window is open is ignored.
  if (main_) return;
  const workspace::SignIn signIn = workspace::SignInWithBrowserPage(
      state_.session, token.toStdString(), accountName.toStdString());
  // When signing in fails, the user is told and the login window stays in place.
  if (!signIn) {
    prompts_.Inform(login_, tr("提示"),
                    uikit::SignInProblemWords(*signIn.problem, QString(),
                                              QString::fromStdString(state_.session->Host())));
    return;
  }
  // A data folder is made here only if none was set earlier.
  if (!state_.dataFolder) state_.dataFolder = std::make_shared<workspace::DataFolder>();
  main_ = std::make_unique<MainWindow>(signIn.session, prompts_);
  main_->show();
  main_->OpenDataFolder(*state_.dataFolder);
  main_->Open();
  // The login window has done its part; it goes once its own handler has returned.
  if (login_) login_->deleteLater();
  emit mainWindowOpened();
}

}  // namespace corvina::app
