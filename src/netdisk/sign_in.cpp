/*
 * Finds the sign-in token and account name in the home page source, each as the first capture
 * group of a regular expression, and signs a Session in with them. SignInFromHomePage fetches the
 * page, stops when no token is found, and clears the token if the session refuses it.
 */
#include "netdisk/sign_in.h"

#include "text/regex_matcher.h"

namespace corvina::netdisk {
namespace {

std::string FirstGroup(std::string_view pattern, std::string_view source) {
  RegexMatcher matcher;
  // No match yields an empty string, which the callers treat as "not found".
  if (!matcher.Search(pattern, source)) return {};
  return matcher.SubMatch(1, 1);
}

}  // namespace

std::string FindSignInToken(std::string_view pageSource) {
  return FirstGroup(R"re(bdstoken":"([\s\S]*?)","is_vip)re", pageSource);
}

std::string FindAccountName(std::string_view pageSource) {
  return FirstGroup(
      R"re(typeof initPrefetch === 'function' \&\& initPrefetch\('[\s\S]*?', '([\s\S]*?)'\);)re",
      pageSource);
}

HomePageSignIn SignInFromHomePage(Session& session, const std::atomic<bool>* cancel) {
  HomePageSignIn out;
  const Reply page = session.HomePage(cancel);
  if (!page.ok()) {
    out.failure = page.failure;
    return out;
  }
  out.bdstoken = FindSignInToken(page.body);
  // A page without a token is simply not signed in: no failure is reported and no account is read.
  if (out.bdstoken.empty()) return out;
  out.account = FindAccountName(page.body);
  // The account may be empty here; only the session's verdict on the token decides whether sign-in
  // succeeded.
  if (!session.SignIn(out.bdstoken, out.account)) {
    out.tokenMalformed = true;
    out.bdstoken.clear();
  }
  return out;
}

}  // namespace corvina::netdisk
