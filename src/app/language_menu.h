// The "语言 / Language" menu of the main window: its title and what picking a language does.
#pragma once

#include <QString>

#include "uikit/language.h"

class QWidget;

namespace corvina::uikit {
class Prompts;
}

namespace corvina::app {

// The language menu's title, the same in both languages so that either reader finds it.
QString LanguageMenuTitle();

// The language menu's pick: spoken from now on and kept for the next start. The user is told,
// in both languages, when the pick could not be kept.
void PickLanguage(QWidget* parent, uikit::Prompts& prompts, uikit::Language picked);

}  // namespace corvina::app
