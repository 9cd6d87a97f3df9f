// What the whole program shares from start to end: the one netdisk session and where the
// queue is kept.
#pragma once

#include <filesystem>
#include <memory>

#include "netdisk/netdisk.h"

namespace corvina::app {

struct AppState {
  // Made at start from the settings, before any window: the login window's browser fills its
  // cookie jar while the user signs in, the sign-in gives it bdstoken and the account, and
  // from then on the main window's workspace makes every service call through it (listings,
  // capacity, share runs, size runs).
  std::shared_ptr<netdisk::Session> session;
  // Where the queue and the ledger are kept; empty: the user's data folder.
  std::filesystem::path storePath;
};

}  // namespace corvina::app
