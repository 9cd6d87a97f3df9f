// A signed-in session from either source of cookies: the embedded browser (its cookies are
// mirrored into the session's jar while the user signs in on the page, and the page it shows
// gives the token and the account) or a cookie file a browser exported (its cookies for the
// netdisk host are put into the jar, and the session reads the home page itself). Both front
// ends sign in here; what went wrong comes back as a value, worded at the top.
#pragma once

#include <atomic>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/cookie_file.h"
#include "netdisk/netdisk.h"

namespace corvina::workspace {

struct SignInProblem {
  enum class Kind {
    CookieFile,          // the cookie file cannot be used: `cookieFile` says why
    NoCookiesForHost,    // the file holds no live cookie the netdisk host takes
    HomePageUnreadable,  // the home page could not be read: `failure`
    TokenMalformed,      // the page's token is not of the token's form: no session
    NotSignedIn,         // the home page shows no signed-in account
    Stopped,             // given up through the cancel flag
  };
  Kind kind = Kind::NotSignedIn;
  // CookieFile: the file's problem, the line or errno that goes with it (never its cookies).
  CookieFileRead::Problem cookieFile = CookieFileRead::Problem::None;
  int cookieFileLine = 0;
  int cookieFileError = 0;
  std::optional<netdisk::Failure> failure;  // HomePageUnreadable
};

struct SignIn {
  std::shared_ptr<netdisk::Session> session;  // signed in; null when `problem` is set
  std::optional<SignInProblem> problem;
  explicit operator bool() const { return session != nullptr; }
};

// The cookies of `file` (a Netscape cookie file readable by its owner alone, cookies expired
// at `now` left out) for the host of `settings`, signed in from the home page. `cancel` gives
// up the page read (Stopped).
SignIn SignInWithCookieFile(const netdisk::Settings& settings, const std::filesystem::path& file,
                            std::time_t now, const std::atomic<bool>* cancel = nullptr);

// The browser's session: `session` holds the cookies the browser set, and its page showed
// `token` and `account`. A token not of the token's form signs nothing in (TokenMalformed).
SignIn SignInWithBrowserPage(std::shared_ptr<netdisk::Session> session, std::string_view token,
                             std::string_view account);

}  // namespace corvina::workspace
