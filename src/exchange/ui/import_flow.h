// The main window's 导入数据: replaces the share queue with the rows of a data package.
#pragma once

#include <QWidget>
#include <cstddef>
#include <functional>
#include <vector>

#include "uikit/prompts.h"
#include "queue/row.h"

namespace corvina::queue {
class ShareQueue;
}

namespace corvina::app {

using uikit::Prompts;

struct ImportOutcome {
  enum class Result { kCancelled, kFailed, kImported };
  Result result = Result::kCancelled;
  std::size_t rows = 0;
  std::size_t skippedLines = 0;
};

// Asks first, then lets the user choose the file, then reads it. The queue is replaced
// only when the file held at least one record, so cancelling or a wrong file leaves the
// user's queue as it was. Lines that held no record are counted and reported after
// "导入成功".
ImportOutcome ImportDataPackage(QWidget* parent, Prompts& prompts,
                                const std::function<void(std::vector<QueueRow>)>& replaceQueue);
ImportOutcome ImportDataPackage(QWidget* parent, Prompts& prompts, queue::ShareQueue& queue);

}  // namespace corvina::app
