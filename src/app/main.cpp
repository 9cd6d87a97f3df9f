// Corvina: publishes many files and folders of a netdisk account as share links in one go.
//
//   corvina          talks to the service named by CORVINA_NETDISK_HOST (and trusts
//                    CORVINA_CA_FILE for it), by default the real one
//   corvina --demo   starts a simulated netdisk inside the program and signs in there
//   corvina VERB ...                     the command line: hands over to corvina-cli
//   corvina --version, corvina --help   print and exit, without a display
//   any other argument                  is bad use: said, exit status 2, without a display
// Key-logging and remote-debugging settings in the environment (SSLKEYLOGFILE,
// QTWEBENGINE_REMOTE_DEBUGGING and the like) are ignored.
#include <unistd.h>
#include <QApplication>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/command_line.h"
#include "app/corvina_app.h"
#include "app/login_window.h"
#include "app/main_window.h"
#include "app/raise_channel.h"
#include "app/theme.h"
#include "app/version.h"
#include "http/key_logs.h"
#include "sim/simulator.h"
#include "uikit/language.h"
#include "uikit/prompts.h"
#include "uikit/words.h"
#include "workspace/data_folder.h"

namespace {

// The names the settings (and so the language picked) are kept under, then that language.
void NameAndSpeak(QCoreApplication& app) {
  QCoreApplication::setOrganizationName("Corvina");
  QCoreApplication::setApplicationName("Corvina");
  QCoreApplication::setApplicationVersion(QString::fromLatin1(corvina::app::kVersion));
  corvina::uikit::UseLanguage(app, corvina::uikit::StartupLanguage());
}

// The options that only print, and bad use: no display, no browser, any user.
std::optional<int> AnswerWithoutDisplay(int argc, char** argv,
                                        const corvina::app::StartRequest& request) {
  if (request.what == corvina::app::StartRequest::What::Start) return std::nullopt;
  QCoreApplication app(argc, argv);
  NameAndSpeak(app);
  return corvina::app::AnswerWithoutDisplay(request, argc > 0 && argv[0] ? argv[0] : "corvina",
                                            stdout, stderr);
}

// `corvina VERB ...`: the command line program takes over this process; only when it cannot
// be started does this one say so.
int HandOver(int argc, char** argv) {
  std::string tried;
  const int error = corvina::app::HandOverToCommandLine(argv, &tried);
  QCoreApplication app(argc, argv);
  NameAndSpeak(app);
  const QString text =
      QCoreApplication::translate("Startup", "corvina: 无法启动 %1：%2")
          .arg(QString::fromStdString(tried), QString::fromLocal8Bit(std::strerror(error)));
  std::fprintf(stderr, "%s\n", text.toUtf8().constData());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread, the browser or libcurl reads the environment: no setting there makes
  // the program or its browser write session keys.
  corvina::RemoveKeyLogSettings();
  if (corvina::app::NamesVerb(argc, argv)) return HandOver(argc, argv);
  // Read before any window system exists: a mistake is said without needing a display.
  const corvina::app::StartRequest request = corvina::app::ReadStartArguments(argc, argv);
  if (const std::optional<int> code = AnswerWithoutDisplay(argc, argv, request)) return *code;
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // wanted by the web view
  QApplication app(argc, argv);
  NameAndSpeak(app);
  // The browser's sandbox cannot run as root; say so before the browser starts instead of
  // letting it abort. Turning the sandbox off is the caller's decision (scripts/env.sh makes
  // it only for root).
  if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
    const QString text =
        QCoreApplication::translate("Startup",
                                    "corvina: 以 root 运行时，内嵌浏览器需要关闭它的沙箱：\n"
                                    "  QTWEBENGINE_DISABLE_SANDBOX=1 %1%2");
    std::fprintf(
        stderr, "%s\n",
        text.arg(QString::fromLocal8Bit(argv[0]), argc > 1 ? " ..." : "").toUtf8().constData());
    return 1;
  }
  corvina::app::ApplyTheme(app);

  // Outlives the windows, whose background work is over when they are gone.
  corvina::app::AppState appState;
  auto* state = &appState;
  corvina::netdisk::Settings settings;
  std::unique_ptr<corvina::sim::Simulator> simulator;
  if (request.demo) {
    corvina::sim::SimOptions options;
    options.autoLogin = false;  // the user signs in on the page, as with the real service
    options.record = false;
    simulator = std::make_unique<corvina::sim::Simulator>(options);
    if (!simulator->Start()) {
      const QString text = QCoreApplication::translate("Startup", "corvina: 模拟网盘没有启动：%1")
                               .arg(QString::fromStdString(simulator->lastError()));
      std::fprintf(stderr, "%s\n", text.toUtf8().constData());
      return 1;
    }
    settings.host = simulator->host();
    settings.caFile = simulator->caFile();
    const QString text =
        QCoreApplication::translate("Startup",
                                    "模拟网盘在 https://%1 ，请用它页面上显示的用户名和密码登录。")
            .arg(QString::fromStdString(settings.host));
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
  } else {
    settings = corvina::netdisk::Settings::FromEnvironment();
  }
  state->session = std::make_shared<corvina::netdisk::Session>(std::move(settings));

  // One program per data folder: a second copy asks the first to come to the front and ends
  // before it opens anything there.
  state->dataFolder = std::make_shared<corvina::workspace::DataFolder>();
  const QString dataFolder = QString::fromStdString(state->dataFolder->Folder().string());
  corvina::app::RaiseChannel raise(dataFolder);
  switch (state->dataFolder->TryClaim()) {
    case corvina::workspace::DataFolder::Claim::Elsewhere:
      corvina::app::RaiseChannel::AskToRaise(dataFolder);
      std::fprintf(stderr, "%s\n",
                   corvina::uikit::AlreadyRunningWords(state->dataFolder->Folder().string())
                       .toUtf8()
                       .constData());
      return 0;
    case corvina::workspace::DataFolder::Claim::Ours: raise.Listen(); break;
    case corvina::workspace::DataFolder::Claim::Failed: break;  // the store will say why
  }

  corvina::uikit::DialogPrompts prompts;
  int code = 0;
  {
    corvina::app::CorvinaApp corvinaApp(*state, prompts);
    QObject::connect(&raise, &corvina::app::RaiseChannel::raiseRequested, &corvinaApp,
                     [&corvinaApp] {
                       QWidget* shown = corvinaApp.mainWindow();
                       if (!shown) shown = corvinaApp.loginWindow();
                       if (!shown) return;
                       shown->showNormal();
                       shown->raise();
                       shown->activateWindow();
                     });
    corvinaApp.Start();
    code = app.exec();
  }
  simulator.reset();
  return code;
}
