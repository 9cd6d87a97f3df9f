// corvina-cli: the account without a window. `corvina VERB ...` hands over to it; it links no
// window library, so it runs on a machine without a desktop.
//
//   corvina-cli share|records|cancel|export [options]   (corvina-cli VERB --help)
//   corvina-cli --help, corvina-cli --version
#include <QCoreApplication>
#include <QFileInfo>

#include "cli/command.h"
#include "cli/stop_signals.h"
#include "http/key_logs.h"
#include "uikit/language.h"

int main(int argc, char** argv) {
  // Before any thread or libcurl reads the environment: no setting there makes the program
  // write session keys.
  corvina::RemoveKeyLogSettings();
  // Before any thread exists, so that every thread inherits the block: the verbs take SIGINT
  // and SIGTERM themselves and stop what they run cleanly.
  corvina::cli::BlockStopSignals();
  QCoreApplication app(argc, argv);
  // The names the settings (and so the language the user picked in the windows) are kept
  // under, then that language.
  QCoreApplication::setOrganizationName("Corvina");
  QCoreApplication::setApplicationName("Corvina");
  QCoreApplication::setApplicationVersion(QStringLiteral(CORVINA_VERSION));
  corvina::uikit::UseLanguage(app, corvina::uikit::StartupLanguage());

  corvina::cli::Waiter waiter;
  corvina::cli::Context context;
  // Named as it was called: "corvina" when the desktop program handed over.
  context.program = argc > 0 && argv[0] ? QFileInfo(QFile::decodeName(argv[0])).fileName()
                                        : QStringLiteral("corvina-cli");
  context.waiter = &waiter;
  if (!waiter.Ready()) {
    context.Say(QCoreApplication::translate("CommandLine", "无法等待停止信号"));
    return corvina::cli::kBadUse;
  }
  return corvina::cli::Dispatch(app.arguments().mid(1), context);
}
