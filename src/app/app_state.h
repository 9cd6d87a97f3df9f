// What the whole program shares from start to end: the one netdisk session and the data
// folder the queue is kept in.
#pragma once

#include <memory>

#include "netdisk/netdisk.h"
#include "workspace/data_folder.h"

namespace corvina::app {

struct AppState {
  // Made at start from the settings, before any window: the login window's browser fills its
  // cookie jar while the user signs in, the sign-in gives it bdstoken and the account, and
  // from then on the main window's workspace makes every service call through it (listings,
  // capacity, share runs, size runs).
  std::shared_ptr<netdisk::Session> session;
  // The data folder, claimed at start; null: the user's, claimed when the main window opens.
  std::shared_ptr<workspace::DataFolder> dataFolder;
};

}  // namespace corvina::app
