// The main window's 导入数据: replaces the share queue with the rows of a data package.
#pragma once

#include <QWidget>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "exchange/data_package.h"
#include "queue/row.h"
#include "uikit/prompts.h"

namespace corvina::queue {
class ShareQueue;
}

namespace corvina::exchange::ui {

using uikit::Prompts;

struct ImportOutcome {
  // kNotSaved: the rows are in the list but could not be kept on disk (the user was told why).
  enum class Result { kCancelled, kFailed, kImported, kNotSaved };
  Result result = Result::kCancelled;
  std::size_t rows = 0;
  std::size_t skippedLines = 0;
};

// The flow in its steps, so the reading can run off the window's thread:
// 1. asks first, then lets the user choose the file; nothing when the user cancels;
std::optional<std::string> ChoosePackageToImport(QWidget* parent, Prompts& prompts);
// 2. exchange::ImportDataPackageFile reads it (bounded memory, progress, cancel);
// 3. replaces the queue only when the file held at least one record, so cancelling or a wrong
//    file leaves the user's queue as it was, and tells the user. Lines that held no record
//    are counted and reported after "导入成功". `notSaved`, when given, is asked after the
//    replacement whether the rows are on disk: words saying why not are shown instead of
//    "导入成功", an empty text lets it be said.
ImportOutcome FinishPackageImport(QWidget* parent, Prompts& prompts,
                                  exchange::PackageImport package,
                                  const std::function<void(std::vector<QueueRow>)>& replaceQueue,
                                  const std::function<QString()>& notSaved = {});

// All three steps at once, on the caller's thread.
ImportOutcome ImportDataPackage(QWidget* parent, Prompts& prompts,
                                const std::function<void(std::vector<QueueRow>)>& replaceQueue);
ImportOutcome ImportDataPackage(QWidget* parent, Prompts& prompts, queue::ShareQueue& queue);

}  // namespace corvina::exchange::ui
