/*
 * Carries out a pick from the language menu: it switches the spoken language and stores the choice
 * for the next start.
 */
#include "app/language_menu.h"

#include <QCoreApplication>

#include "uikit/prompts.h"

namespace corvina::app {

QString LanguageMenuTitle() { return QStringLiteral("语言 / Language"); }

void PickLanguage(QWidget* parent, uikit::Prompts& prompts, uikit::Language picked) {
  // Every window hears QEvent::LanguageChange and words itself again.
  if (picked != uikit::CurrentLanguage()) {
    uikit::UseLanguage(*QCoreApplication::instance(), picked);
  }
  if (!uikit::StoreLanguageChoice(picked)) {
    prompts.Inform(parent, LanguageMenuTitle(),
                   QStringLiteral("无法保存语言选择，下次启动时不会沿用。\n"
                                  "The language choice could not be saved for the next start."),
                   uikit::Prompts::Icon::Warning);
  }
}

}  // namespace corvina::app
