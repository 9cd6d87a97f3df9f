/*
 * Turns a cookie file or a browser page into a signed-in session, or into a SignInProblem that
 * says which step stopped it. The cookie-file path reads the file, puts the cookies the jar
 * accepts into a new session, then reads the home page. The browser path only hands the page's
 * token and account to an existing session. Refused builds every failure result with a null
 * session, so a SignIn converts to false exactly when a problem is set.
 */
#include "workspace/sign_in.h"

#include <utility>

#include "netdisk/sign_in.h"

namespace corvina::workspace {
namespace {

SignIn Refused(SignInProblem problem) { return SignIn{nullptr, std::move(problem)}; }

SignIn Refused(SignInProblem::Kind kind) {
  SignInProblem problem;
  problem.kind = kind;
  return Refused(std::move(problem));
}

}  // namespace

SignIn SignInWithCookieFile(const netdisk::Settings& settings, const std::filesystem::path& file,
                            std::time_t now, const std::atomic<bool>* cancel) {
  const CookieFileRead read = ReadCookieFile(file, now);
  if (read.problem != CookieFileRead::Problem::None) {
    SignInProblem problem;
    problem.kind = SignInProblem::Kind::CookieFile;
    problem.cookieFile = read.problem;
    problem.cookieFileLine = read.line;
    problem.cookieFileError = read.error;
    return Refused(std::move(problem));
  }
  auto session = std::make_shared<netdisk::Session>(settings);
  // The jar keeps only what the netdisk host would be sent; the rest of the file is not used.
  int taken = 0;
  // A cookie the jar does not accept, because Set returns false, is not counted.
  for (const Cookie& cookie : read.cookies) taken += session->cookies().Set(cookie) ? 1 : 0;
  // A file whose cookies are all for other hosts gives zero and stops before any request.
  if (taken == 0) return Refused(SignInProblem::Kind::NoCookiesForHost);

  const netdisk::HomePageSignIn page = netdisk::SignInFromHomePage(*session, cancel);
  // The flag is checked after the page read returns, so a cancel that arrives after a completed
  // read still reports Stopped.
  if (cancel && cancel->load()) return Refused(SignInProblem::Kind::Stopped);
  if (page.failure) {
    if (page.failure->kind == netdisk::Failure::Kind::Cancelled) {
      return Refused(SignInProblem::Kind::Stopped);
    }
    SignInProblem problem;
    problem.kind = SignInProblem::Kind::HomePageUnreadable;
    problem.failure = page.failure;
    return Refused(std::move(problem));
  }
  // A malformed token is reported before the signed-in check, even if the page also shows no
  // account.
  if (page.tokenMalformed) return Refused(SignInProblem::Kind::TokenMalformed);
  if (!page.SignedIn()) return Refused(SignInProblem::Kind::NotSignedIn);
  return SignIn{std::move(session), std::nullopt};
}

SignIn SignInWithBrowserPage(std::shared_ptr<netdisk::Session> session, std::string_view token,
                             std::string_view account) {
  // A null session and a session that rejects the token both report TokenMalformed.
  if (!session || !session->SignIn(std::string(token), std::string(account))) {
    return Refused(SignInProblem::Kind::TokenMalformed);
  }
  return SignIn{std::move(session), std::nullopt};
}

}  // namespace corvina::workspace
