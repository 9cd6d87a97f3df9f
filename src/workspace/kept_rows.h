// What the data folder keeps for an account, read without a session or a window: the stored
// queue or the ledger of every link made, as rows of the queue's twelve columns (what an
// export without a window writes).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "queue/results.h"
#include "queue/row.h"
#include "workspace/data_folder.h"

namespace corvina::workspace {

enum class KeptList { Queue, Ledger };

struct KeptRows {
  bool elsewhere = false;  // another running program holds the folder: nothing was read
  bool read = false;       // `rows` holds what is kept (possibly nothing)
  // !read and not elsewhere: why the store could not be opened or read.
  queue::SaveFault fault;
  std::vector<QueueRow> rows;
};

// Claims `folder` and reads `list` for `account` from its store.
KeptRows ReadKeptRows(DataFolder& folder, std::string_view account, KeptList list);

}  // namespace corvina::workspace
