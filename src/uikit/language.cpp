/*
 * Picks the program's language, keeps the user's pick in settings and swaps Qt translators to
 * match. UseLanguage removes and deletes every translator an earlier call installed, then installs
 * the new set. It records the language and the translators in one process-wide Installed, which
 * CurrentLanguage reads.
 */
#include "uikit/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QTranslator>
#include <vector>

#include "uikit/user_settings.h"

namespace corvina::uikit {

namespace {

const QString kChoiceKey = QStringLiteral("language");

QString Code(Language language) {
  return language == Language::kEnglish ? QStringLiteral("en") : QStringLiteral("zh");
}

// Translators are process-wide in Qt; these are the ones UseLanguage put there.
struct Installed {
  Language language = Language::kChinese;
  // QPointer turns null if the application deletes a translator first, so UseLanguage skips it
  // instead of deleting it twice.
  std::vector<QPointer<QTranslator>> translators;
};

Installed& Current() {
  static Installed installed;
  return installed;
}

bool Install(QCoreApplication& app, const QString& catalogue, const QString& folder) {
  // Parented to the application so that it goes with it. It is deleted at once when loading or
  // installing fails, so only installed translators are recorded.
  auto* translator = new QTranslator(&app);
  if (translator->load(catalogue, folder) && QCoreApplication::installTranslator(translator)) {
    Current().translators.emplace_back(translator);
    return true;
  }
  delete translator;
  return false;
}

}  // namespace

Language ChooseLanguage(const QString& localeName, const QString& storedChoice) {
  if (storedChoice == Code(Language::kEnglish)) return Language::kEnglish;
  if (storedChoice == Code(Language::kChinese)) return Language::kChinese;
  // "en_US", "en-GB", "en_US.UTF-8": the language is what comes before the region.
  static const QRegularExpression kRegionStart(QStringLiteral("[_.@-]"));
  // section(..., 0, 0) keeps the text before the first separator: "en_US.UTF-8" gives "en", while
  // "C" gives "c" and so Chinese.
  const QString language = localeName.section(kRegionStart, 0, 0).toLower();
  return language == QLatin1String("en") ? Language::kEnglish : Language::kChinese;
}

QString StoredLanguageChoice() { return UserSettings().value(kChoiceKey).toString(); }

bool StoreLanguageChoice(Language language) {
  QSettings settings = UserSettings();
  settings.setValue(kChoiceKey, Code(language));
  // Writes the settings now, so that status reports a failed write to the caller.
  settings.sync();
  return settings.status() == QSettings::NoError;
}

Language StartupLanguage() {
  return ChooseLanguage(QLocale::system().name(), StoredLanguageChoice());
}

bool UseLanguage(QCoreApplication& app, Language language) {
  for (const QPointer<QTranslator>& translator : Current().translators) {
    if (!translator) continue;
    QCoreApplication::removeTranslator(translator);
    delete translator;
  }
  Current().translators.clear();
  Current().language = language;
  if (language == Language::kEnglish) return Install(app, "corvina_en", ":/i18n");
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // qtbase carries the standard buttons and dialogs; qtwebengine the browser's own menus.
  const bool base = Install(app, "qtbase_zh_CN", folder);
  Install(app, "qtwebengine_zh_CN", folder);
  return base;
}

Language CurrentLanguage() { return Current().language; }

}  // namespace corvina::uikit
