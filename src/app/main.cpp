// Corvina: publishes many files and folders of a netdisk account as share links in one go.
//
//   corvina          talks to the service named by CORVINA_NETDISK_HOST (and trusts
//                    CORVINA_CA_FILE for it), by default the real one
//   corvina --demo   starts a simulated netdisk inside the program and signs in there
//   corvina share ...                    shares a folder without a window (share_command.h)
//   corvina --version, corvina --help   print and exit, without a display
// Key-logging and remote-debugging settings in the environment (SSLKEYLOGFILE,
// QTWEBENGINE_REMOTE_DEBUGGING and the like) are ignored.
#include <signal.h>
#include <unistd.h>
#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <memory>
#include <optional>

#include "app/app_state.h"
#include "app/command_line.h"
#include "app/corvina_app.h"
#include "app/login_window.h"
#include "app/main_window.h"
#include "app/share_command.h"
#include "app/single_instance.h"
#include "app/theme.h"
#include "app/version.h"
#include "http/key_logs.h"
#include "sim/simulator.h"
#include "store/store.h"
#include "uikit/language.h"
#include "uikit/prompts.h"
#include "uikit/words.h"

namespace {

// The names the settings (and so the language picked) are kept under, then that language.
void NameAndSpeak(QCoreApplication& app) {
  QCoreApplication::setOrganizationName("Corvina");
  QCoreApplication::setApplicationName("Corvina");
  QCoreApplication::setApplicationVersion(QString::fromLatin1(corvina::app::kVersion));
  corvina::uikit::UseLanguage(app, corvina::uikit::StartupLanguage());
}

// The share command and the options that only print: no display, no browser, any user.
std::optional<int> RunWithoutDisplay(int argc, char** argv) {
  const bool share = corvina::app::ShareCommand::Named(argc, argv);
  if (!share && !corvina::app::AsksForInfo(argc, argv)) return std::nullopt;
  if (share) {
    // Before any thread exists, so that every thread inherits the block: the command takes
    // SIGINT and SIGTERM itself and stops its run cleanly.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  }
  QCoreApplication app(argc, argv);
  NameAndSpeak(app);
  if (share) return corvina::app::ShareCommand::Run(app.arguments().mid(2), stdout, stderr);
  return corvina::app::AnswerInfoOptions(argc, argv, stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread, the browser or libcurl reads the environment: no setting there makes
  // the program or its browser write session keys.
  corvina::RemoveKeyLogSettings();
  if (const std::optional<int> code = RunWithoutDisplay(argc, argv)) return *code;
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

  // --help and --version were answered above; the parser only tells the options apart.
  QCommandLineParser parser;
  QCommandLineOption demo("demo");
  parser.addOption(demo);
  parser.process(app);

  // Outlives the windows, whose background work is over when they are gone.
  corvina::app::AppState appState;
  auto* state = &appState;
  corvina::netdisk::Settings settings;
  std::unique_ptr<corvina::sim::Simulator> simulator;
  if (parser.isSet(demo)) {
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
  const std::filesystem::path storePath =
      state->storePath.empty() ? corvina::store::DefaultStorePath() : state->storePath;
  corvina::app::SingleInstance instance(QString::fromStdString(storePath.parent_path().string()));
  if (!storePath.empty() && instance.TryClaim() == corvina::app::SingleInstance::Claim::Elsewhere) {
    std::fprintf(
        stderr, "%s\n",
        corvina::uikit::AlreadyRunningWords(storePath.parent_path().string()).toUtf8().constData());
    return 0;
  }

  corvina::uikit::DialogPrompts prompts;
  int code = 0;
  {
    corvina::app::CorvinaApp corvinaApp(*state, prompts);
    QObject::connect(&instance, &corvina::app::SingleInstance::raiseRequested, &corvinaApp,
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
