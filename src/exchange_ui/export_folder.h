// The folder every export is written into: chosen by the user once and kept in the user's
// settings, so exports no longer land wherever the program happened to be started.
#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "uikit/prompts.h"

namespace corvina::exchange::ui {

// Where the folder chooser opens the first time: the user's documents folder, or the home
// folder when there is none.
QString DefaultExportFolder();

// The folder kept in the settings, when it still exists.
std::optional<QString> RememberedExportFolder();

// The folder to export into: the one kept when it still exists, else the user chooses one
// (the chooser opening at DefaultExportFolder()) and it is kept. Nothing when the user cancels.
std::optional<QString> ExportFolder(QWidget* parent, uikit::Prompts& prompts);

// Lets the user choose another folder, the chooser opening at the current one; keeps the
// choice. Nothing when the user cancels (the kept folder stays).
std::optional<QString> ChangeExportFolder(QWidget* parent, uikit::Prompts& prompts);

}  // namespace corvina::exchange::ui
