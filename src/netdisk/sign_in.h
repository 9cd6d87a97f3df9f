// What the signed-in home page says about the session: the sign-in token (bdstoken) and the
// account's name. The sign-in window applies these patterns to the page its browser shows;
// without a browser (the command line) the session reads the same page itself with the
// cookies it holds.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "netdisk/netdisk.h"

namespace corvina::netdisk {

// The home page of the file list, as the sign-in opens it: "https://" + host + this.
inline constexpr std::string_view kHomePagePath = "/disk/home#list/path=%2F&vmode=list";

// The token and the account name as the signed-in home page writes them, verbatim; each
// empty when its pattern finds nothing. The first occurrence wins.
std::string FindSignInToken(std::string_view pageSource);
std::string FindAccountName(std::string_view pageSource);

struct HomePageSignIn {
  // The page could not be read (no connection, a status other than 2xx, a redirect away
  // from the host, ...).
  std::optional<Failure> failure;
  // Empty when the page is not a signed-in one (the cookies are no sign-in, or an old one).
  std::string bdstoken;
  std::string account;
  // The page had a token, but not one of the token's form (IsBdstoken): the session could
  // not be read from it and was not signed in.
  bool tokenMalformed = false;
  bool SignedIn() const { return !failure && !tokenMalformed && !bdstoken.empty(); }
};

// Reads the home page with the session's cookies and, when it shows a signed-in account,
// signs the session in with its token and account name, as the sign-in window does; a token
// the session refuses is not kept (tokenMalformed).
HomePageSignIn SignInFromHomePage(Session& session, const std::atomic<bool>* cancel = nullptr);

}  // namespace corvina::netdisk
