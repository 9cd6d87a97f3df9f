// One QApplication for all the window tests, on the offscreen platform unless told otherwise.
// The windows remember their places in the user's settings: the tests get a home and a config
// folder of their own, made here and removed at the end, so the real ones are never touched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/theme.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  const std::string homePath = home.path().toStdString();
  setenv("HOME", homePath.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (homePath + "/config").c_str(), 1);

  // The offscreen screen is a full-HD desktop, so the windows can open at their design size;
  // CORVINA_TEST_SCREEN ("1366x768") gives a smaller one, for the tests of fitting a screen
  // (with QT_SCALE_FACTOR for a scaled desktop).
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (!platform || std::string(platform) == "offscreen") {
    int width = 1920, height = 1080;
    if (const char* screen = std::getenv("CORVINA_TEST_SCREEN")) {
      if (std::sscanf(screen, "%dx%d", &width, &height) != 2) return 2;
    }
    const QString config = home.filePath("screens.json");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return 2;
    file.write(
        QStringLiteral(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": %1, "height": %2,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
            .arg(width)
            .arg(height)
            .toUtf8());
    file.close();
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.toStdString()).c_str(), 1);
  }
  // The browser's sandbox refuses to run as root; only then is it turned off.
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  int code = 0;
  {
    QApplication app(argc, argv);
    corvina::app::ApplyTheme(app);
    code = RUN_ALL_TESTS();
  }
  return code;
}
