/*
 * Installs Qt's Chinese catalogues into the application and reports whether the base one took.
 */
#include "app/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <string_view>

namespace corvina::app {

bool LoadChineseTranslations(QCoreApplication& app) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  bool base = false;
  // qtbase carries the standard buttons and dialogs; qtwebengine the browser's own menus.
  for (const char* catalogue : {"qtbase_zh_CN", "qtwebengine_zh_CN"}) {
    // Each translator is parented to the app, so installed ones live as long as it. One that fails
    // to load or install is deleted at once. Only qtbase decides the result: a missing qtwebengine
    // catalogue still returns true.
    auto* translator = new QTranslator(&app);
    if (translator->load(QString::fromLatin1(catalogue), folder) &&
        QCoreApplication::installTranslator(translator)) {
      if (std::string_view(catalogue) == "qtbase_zh_CN") base = true;
    } else {
      delete translator;
    }
  }
  return base;
}

}  // namespace corvina::app
