// Corvina: publishes many files and folders of a netdisk account as share links in one go.
//
//   corvina          talks to the service named by CORVINA_NETDISK_HOST (and trusts
//                    CORVINA_CA_FILE for it), by default the real one
//   corvina --demo   starts a simulated netdisk inside the program and signs in there
//   corvina --version, corvina --help   print and exit, without a display
// Key-logging settings in the environment (SSLKEYLOGFILE and the like) are ignored.
#include <QApplication>
#include <QCommandLineParser>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "app/app_state.h"
#include "app/command_line.h"
#include "app/corvina_app.h"
#include "app/language.h"
#include "app/theme.h"
#include "uikit/prompts.h"
#include "app/version.h"
#include "http/key_logs.h"
#include "sim/simulator.h"

int main(int argc, char** argv) {
  // Before any thread, the browser or libcurl reads the environment: no setting there makes
  // the program or its browser write session keys.
  corvina::RemoveKeyLogSettings();
  // Answered before anything needs a display, a browser or a non-root user.
  if (const auto code = corvina::app::AnswerInfoOptions(argc, argv, stdout)) return *code;
  // The browser's sandbox cannot run as root; say so instead of letting the browser abort.
  // Turning the sandbox off is the caller's decision (scripts/env.sh makes it only for root).
  if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
    std::fprintf(stderr,
                 "corvina: running as root, the embedded browser needs its sandbox turned off:\n"
                 "  QTWEBENGINE_DISABLE_SANDBOX=1 %s%s\n",
                 argv[0], argc > 1 ? " ..." : "");
    return 1;
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // wanted by the web view
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Corvina");
  QApplication::setApplicationName("Corvina");
  QApplication::setApplicationVersion(QString::fromLatin1(corvina::app::kVersion));
  // After the names: the language the user picked is kept in the settings they name.
  corvina::app::UseLanguage(app, corvina::app::StartupLanguage());
  corvina::app::ApplyTheme(app);

  QCommandLineParser parser;
  parser.setApplicationDescription("Publishes netdisk files and folders as share links.");
  QCommandLineOption demo("demo", "Work against a simulated netdisk started inside the program.");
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

  corvina::uikit::DialogPrompts prompts;
  int code = 0;
  {
    corvina::app::CorvinaApp corvinaApp(*state, prompts);
    corvinaApp.Start();
    code = app.exec();
  }
  simulator.reset();
  return code;
}
