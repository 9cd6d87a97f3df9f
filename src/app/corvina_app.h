// The program's flow: the login window first; once the user has signed in, the main window,
// which replaces it. Closing the main window ends the program.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include "uikit/prompts.h"

namespace corvina::app {

using uikit::Prompts;

struct AppState;
class LoginWindow;
class MainWindow;

class CorvinaApp : public QObject {
  Q_OBJECT

 public:
  // `state` (with its session made) and `prompts` must outlive this object.
  CorvinaApp(AppState& state, Prompts& prompts, QObject* parent = nullptr);
  ~CorvinaApp() override;

  // Shows the login window.
  void Start();

  LoginWindow* loginWindow() const;
  MainWindow* mainWindow() const { return main_.get(); }

 signals:
  void loginShown();
  void mainWindowOpened();

 private:
  void OpenMainWindow(const QString& token, const QString& accountName);

  AppState& state_;
  Prompts& prompts_;
  QPointer<LoginWindow> login_;
  std::unique_ptr<MainWindow> main_;
};

}  // namespace corvina::app
