// The user's settings file, $XDG_CONFIG_HOME/Corvina/Corvina.conf (~/.config when unset):
// where the windows were left, the language the user chose and the folder exports go to.
// Nothing else is kept there.
#pragma once

#include <QSettings>

namespace corvina::uikit {

inline QSettings UserSettings() { return QSettings("Corvina", "Corvina"); }

}  // namespace corvina::uikit
