// The program speaks Chinese: Qt's own texts (standard buttons, file dialogs, the browser's
// menus) come from Qt's Chinese translations.
#pragma once

class QCoreApplication;

namespace corvina::app {

// Installs Qt's Chinese translations from Qt's translations folder; false when the base
// catalogue (qtbase_zh_CN.qm) is missing, in which case Qt's texts stay English.
bool LoadChineseTranslations(QCoreApplication& app);

}  // namespace corvina::app
