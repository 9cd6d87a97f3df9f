/*
 * Keeps the export folder under one settings key. RememberedExportFolder returns the stored path
 * only while it is still a folder, and Choose stores the absolute path of whatever the user picks.
 * ExportFolder asks the user only when nothing usable is kept; ChangeExportFolder always asks,
 * opening at the kept folder.
 */
#include "exchange_ui/export_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "uikit/user_settings.h"

namespace corvina::exchange::ui {

namespace {

class ExportFolderWords {
  Q_DECLARE_TR_FUNCTIONS(ExportFolderWords)
};

const QString kFolderKey = QStringLiteral("Export/folder");

// An empty path counts as no folder, whatever QFileInfo would make of it.
bool IsFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

std::optional<QString> Choose(QWidget* parent, uikit::Prompts& prompts, const QString& start) {
  const QString chosen =
      prompts.ChooseFolder(parent, ExportFolderWords::tr("选择导出文件夹"), start);
  // A cancelled chooser gives no folder, so nothing is stored and the kept value stays as it was.
  if (!IsFolder(chosen)) return std::nullopt;
  const QString folder = QFileInfo(chosen).absoluteFilePath();
  uikit::UserSettings().setValue(kFolderKey, folder);
  return folder;
}

}  // namespace

QString DefaultExportFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return IsFolder(documents) ? documents : QDir::homePath();
}

std::optional<QString> RememberedExportFolder() {
  const QString kept = uikit::UserSettings().value(kFolderKey).toString();
  if (!IsFolder(kept)) return std::nullopt;
  return kept;
}

std::optional<QString> ExportFolder(QWidget* parent, uikit::Prompts& prompts) {
  if (auto kept = RememberedExportFolder()) return kept;
  return Choose(parent, prompts, DefaultExportFolder());
}

std::optional<QString> ChangeExportFolder(QWidget* parent, uikit::Prompts& prompts) {
  return Choose(parent, prompts, RememberedExportFolder().value_or(DefaultExportFolder()));
}

}  // namespace corvina::exchange::ui
