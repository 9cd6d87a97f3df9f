/*
 * Lets the user pick a data package and swaps the share queue for its rows. ChoosePackageToImport
 * asks for confirmation first and then for a file. FinishPackageImport turns the package that was
 * read into an ImportOutcome and informs the user. ImportDataPackage runs both steps on the
 * caller's thread, and the ShareQueue overload passes ReplaceAll as the replacement.
 */
#include "exchange_ui/import_flow.h"

#include <QCoreApplication>

#include "exchange/data_package.h"
#include "queue/share_queue.h"

namespace corvina::exchange::ui {

namespace {

// Free functions have no object to name their words' context; this class names it.
class ImportFlow {
  Q_DECLARE_TR_FUNCTIONS(ImportFlow)
};

}  // namespace

std::optional<std::string> ChoosePackageToImport(QWidget* parent, Prompts& prompts) {
  if (!prompts.Confirm(parent, ImportFlow::tr("提示"),
                       ImportFlow::tr("确定导入?将会清空现在的列表框内容"))) {
    return std::nullopt;
  }
  const QString path = prompts.OpenFile(parent);
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

ImportOutcome FinishPackageImport(QWidget* parent, Prompts& prompts,
                                  exchange::PackageImport package,
                                  const std::function<void(std::vector<QueueRow>)>& replaceQueue,
                                  const std::function<QString()>& notSaved) {
  ImportOutcome outcome;
  const QString title = ImportFlow::tr("提示");
  outcome.skippedLines = package.skippedLines;
  // A cancelled read keeps the default kCancelled result, but the skipped-line count is still
  // reported back.
  if (package.failure == exchange::ImportFailure::kCancelled) return outcome;
  if (package.rows.empty()) {
    outcome.result = ImportOutcome::Result::kFailed;
    prompts.Inform(parent, title, ImportFlow::tr("导入失败！数据包错误"));
    return outcome;
  }
  outcome.result = ImportOutcome::Result::kImported;
  // The count is taken before the rows are moved into replaceQueue.
  outcome.rows = package.rows.size();
  replaceQueue(std::move(package.rows));
  // Without a notSaved callback the text is empty, so the import counts as saved.
  if (const QString why = notSaved ? notSaved() : QString(); !why.isEmpty()) {
    outcome.result = ImportOutcome::Result::kNotSaved;
    prompts.Inform(parent, title, why, Prompts::Icon::Warning);
    return outcome;
  }
  prompts.Inform(parent, title, ImportFlow::tr("导入成功"));
  if (outcome.skippedLines > 0) {
    // %n picks the plural form for the count, e.g. 3 gives "有 3 行…".
    prompts.Inform(parent, title,
                   ImportFlow::tr("有 %n 行内容已损坏，没有导入", nullptr,
                                  static_cast<int>(outcome.skippedLines)),
                   Prompts::Icon::Warning);
  }
  return outcome;
}

ImportOutcome ImportDataPackage(QWidget* parent, Prompts& prompts,
                                const std::function<void(std::vector<QueueRow>)>& replaceQueue) {
  const std::optional<std::string> path = ChoosePackageToImport(parent, prompts);
  // A cancelled choice returns a default outcome: kCancelled with zero rows and zero skipped
  // lines.
  if (!path) return {};
  return FinishPackageImport(parent, prompts, exchange::ImportDataPackageFile(*path), replaceQueue);
}

ImportOutcome ImportDataPackage(QWidget* parent, Prompts& prompts, queue::ShareQueue& queue) {
  return ImportDataPackage(
      parent, prompts, [&queue](std::vector<QueueRow> rows) { queue.ReplaceAll(std::move(rows)); });
}

}  // namespace corvina::exchange::ui
