// What the whole program shares once signed in: the session taken from the login page, the
// browser's cookies as the core sees them, and where the service is.
#pragma once

#include <filesystem>
#include <string>

#include "http/cookies.h"
#include "netdisk/netdisk.h"

namespace corvina::app {

struct AppState {
  netdisk::Settings settings;
  // Kept current by the login window's browser, HttpOnly cookies included.
  BrowserCookieStore browserCookies;
  std::string bdstoken;
  std::string accountName;
  // The browser's cookies for the netdisk host, taken once when the main window opens; the
  // folder-size requests carry and update it.
  std::string accountCookies;
  // Where the queue and the ledger are kept; empty: the user's data folder.
  std::filesystem::path storePath;
};

}  // namespace corvina::app
