// Which language the program speaks. The texts in the code are Chinese and are the source
// texts; English comes from the catalogue built from translations/corvina_en.ts and embedded
// in the program. The language follows the system locale unless the user picked one in the
// "语言 / Language" menu; the pick applies at once (the windows word themselves again when
// the language changes) and is kept in the user's settings for the next start. Qt Core only:
// the command line speaks the same language as the windows.
#pragma once

#include <QString>

class QCoreApplication;

namespace corvina::uikit {

enum class Language { kChinese, kEnglish };

// The language for a system locale name as QLocale::name() gives it ("zh_CN", "en_US", "C")
// and the stored pick ("zh", "en"; anything else counts as none). A pick wins; without one,
// English locales give English and every other locale, C and POSIX included, Chinese.
Language ChooseLanguage(const QString& localeName, const QString& storedChoice);

// The pick kept in the user's settings, "" when the user never picked one.
QString StoredLanguageChoice();
// Keeps the pick for the next start; false when the settings file could not be written.
bool StoreLanguageChoice(Language language);
// What the program speaks at this start: the system locale and the stored pick.
Language StartupLanguage();

// Installs the catalogues of `language` in place of those an earlier call installed:
// for Chinese, Qt's own Chinese catalogues (standard buttons, file dialogs, the browser's
// menus; the program's texts are Chinese already); for English, the program's English
// catalogue (Qt's own texts are English already). False when the main catalogue is missing,
// in which case its texts stay in their source language. Call on the application's thread.
bool UseLanguage(QCoreApplication& app, Language language);
// The language the last UseLanguage installed; Chinese before the first call.
Language CurrentLanguage();

}  // namespace corvina::uikit
