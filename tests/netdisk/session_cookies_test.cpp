// Which answers of a session call may change its cookies.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "http/cookies.h"
#include "http/http_request.h"
#include "netdisk/netdisk.h"

namespace corvina::netdisk {
namespace {

// Collects only cookie names from the jar's snapshot, so the cases compare which cookies exist,
// not their values or order.
std::set<std::string> Names(const CookieJar& jar) {
  std::set<std::string> names;
  for (const Cookie& c : jar.Snapshot()) names.insert(c.name);
  return names;
}

TEST(TakeAnswerCookies, OnlyACompleteAnswerOfTheConfiguredHostSetsCookies) {
  // The configured host carries port 8443, yet the otherPort case shows that an answer from the
  // same host without that port still sets its cookie.
  const std::string host = "pan.example.com:8443";
  const SetCookieLine own{"https://pan.example.com:8443/api/list", "own=1; Path=/"};
  const SetCookieLine parent{"https://pan.example.com:8443/share/set",
                             "parent=1; Domain=example.com; Path=/"};
  const SetCookieLine otherPort{"https://pan.example.com/x", "port=1; Path=/"};
  // Domain=example.com would cover the configured host, but the line came from another host on a
  // redirect hop, so it is refused.
  const SetCookieLine otherHost{"https://passport.example.com/login", "hop=1; Domain=example.com"};
  // Domain=com is a public suffix and is refused even when it comes from the configured host.
  const SetCookieLine suffix{"https://pan.example.com:8443/", "wide=1; Domain=com"};
  struct Case {
    const char* what;
    TransportError error;
    std::vector<SetCookieLine> lines;
    std::set<std::string> kept;
  };
  const std::vector<Case> cases = {
      {"a complete answer", TransportError::None, {own, parent}, {"own", "parent"}},
      {"the host on another port", TransportError::None, {otherPort}, {"port"}},
      {"a redirect hop on another host", TransportError::None, {otherHost, own}, {"own"}},
      {"a public suffix as the domain", TransportError::None, {suffix}, {}},
      {"a body cut off", TransportError::BrokenOff, {own, parent}, {}},
      {"the answer did not come in time", TransportError::Timeout, {own}, {}},
      {"a cancelled call", TransportError::Cancelled, {own}, {}},
      {"an answer too long", TransportError::TooLarge, {own}, {}},
  };
  // Each case uses a fresh jar, so the kept set reflects only that case's lines. Any transport
  // error other than None drops every line.
  for (const Case& c : cases) {
    CookieJar jar(host);
    HttpResponse response;
    response.error = c.error;
    response.setCookies = c.lines;
    TakeAnswerCookies(jar, host, response);
    EXPECT_EQ(Names(jar), c.kept) << c.what;
  }
}

// A cookie that expires is removed only by an answer that counts.
TEST(TakeAnswerCookies, AFailedAnswerRemovesNothing) {
  const std::string host = "pan.example.com";
  CookieJar jar(host);
  // Presets a session cookie on the parent domain, which the Max-Age=0 line then targets.
  ASSERT_TRUE(jar.Set(Cookie{"BDUSS", "session", ".example.com", "/", true, true}));
  HttpResponse response;
  response.setCookies = {{"https://pan.example.com/", "BDUSS=; Domain=example.com; Max-Age=0"}};
  response.error = TransportError::BrokenOff;
  // The broken-off answer's expiry line is ignored, so the cookie survives. The same line with no
  // error then removes it.
  TakeAnswerCookies(jar, host, response);
  EXPECT_EQ(Names(jar), (std::set<std::string>{"BDUSS"}));
  response.error = TransportError::None;
  TakeAnswerCookies(jar, host, response);
  EXPECT_TRUE(jar.Snapshot().empty());
}

}  // namespace
}  // namespace corvina::netdisk
