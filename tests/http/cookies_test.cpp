#include "http/cookies.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace corvina {
namespace {

struct MergeCase {
  const char* what;
  std::string old;
  std::string newer;
  std::string merged;
  std::string newerAfter;  // the second variable is rewritten without spaces
};

TEST(MergeCookies, EdgeCases) {
  const std::vector<MergeCase> cases = {
      {"new pair replaces old, new first", "a=1; b=2", "b=3", "b=3; a=1", "b=3"},
      {"deleted pair removes the cookie", "a=1; b=2", "b=deleted", "a=1", "b=deleted"},
      {"empty new keeps old, spaces out, one per name, no deleted",
       "a=1; b=x y; a=9; c=deleted", "", "a=1; b=xy", ""},
      {"empty old takes new", "", "d=4", "d=4", "d=4"},
      {"space inside a value goes", "", "x=a b", "x=ab", "x=ab"},
      {"old repeats a name: first kept", "a=1; a=2", "", "a=1", ""},
      {"new repeats a name: both kept", "", "a=1; a=2", "a=1; a=2", "a=1;a=2"},
      {"new repeats a pair exactly: once", "", "a=1; a=1", "a=1", "a=1;a=1"},
      {"names differ in case: both survive", "SID=1", "sid=2", "sid=2; SID=1", "sid=2"},
      {"response example", "b=1; d=3", "a=1; b=2", "a=1; b=2; d=3", "a=1;b=2"},
      {"both empty", "", "", "", ""},
      {"pair without = is a name of its own", "flag; a=1", "flag=on", "flag=on; a=1",
       "flag=on"},
      {"empty items from ;; and a trailing ; carry nothing", "a=1;; b=2;", "", "a=1; b=2",
       ""},
  };
  for (const auto& c : cases) {
    std::string old = c.old;
    std::string newer = c.newer;
    const std::string result = MergeCookies(old, newer);
    EXPECT_EQ(result, c.merged) << c.what;
    EXPECT_EQ(old, c.merged) << c.what;
    EXPECT_EQ(newer, c.newerAfter) << c.what;
  }
}

TEST(MergeCookies, ThousandsOfPairs) {
  // A response with thousands of cookies: every pair placed, none lost.
  std::string old, newer;
  for (int i = 0; i < 20000; ++i) {
    old += "o" + std::to_string(i) + "=1; ";
    newer += "n" + std::to_string(i) + "=2; ";
  }
  old += "n5=old";
  MergeCookies(old, newer);
  EXPECT_EQ(old.find("n5=old"), std::string::npos);
  EXPECT_NE(old.find("; o19999=1"), std::string::npos);
  EXPECT_EQ(old.substr(0, 11), "n0=2; n1=2;");
}

TEST(CookieTextHelpers, NameAndDuplicates) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {" a =1", "a"}, {"a=b=c", "a"}, {"flag", "flag"}, {"=v", ""}, {"", ""}};
  for (const auto& [pair, name] : names) EXPECT_EQ(CookieName(pair), name) << pair;

  EXPECT_EQ(RemoveDuplicates("a=1; b=2; a=1; a=2", "; "), "a=1; b=2; a=2");
  EXPECT_EQ(RemoveDuplicates("", "; "), "");
  EXPECT_EQ(RemoveDuplicates("x|y||x|", "|"), "x|y|");
}

BrowserCookie Cookie(std::string name, std::string value, std::string domain,
                     std::string path = "/", bool secure = false, bool httpOnly = false) {
  BrowserCookie c;
  c.name = std::move(name);
  c.value = std::move(value);
  c.domain = std::move(domain);
  c.path = std::move(path);
  c.secure = secure;
  c.httpOnly = httpOnly;
  return c;
}

TEST(BrowserCookieStore, MatchesDomainPathAndScheme) {
  BrowserCookieStore store;
  store.Set(Cookie("dom", "1", ".example.com"));
  store.Set(Cookie("hostonly", "2", "example.com"));
  store.Set(Cookie("sub", "3", "pan.example.com"));
  store.Set(Cookie("deep", "4", ".example.com", "/api"));
  store.Set(Cookie("sec", "5", ".example.com", "/", /*secure=*/true));
  store.Set(Cookie("ho", "6", ".example.com", "/", false, /*httpOnly=*/true));
  store.Set(Cookie("evil", "7", ".ample.com"));

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://example.com/", "dom=1; hostonly=2; ho=6"},
      {"https://example.com/", "dom=1; hostonly=2; sec=5; ho=6"},
      {"http://pan.example.com/x", "dom=1; sub=3; ho=6"},
      {"http://PAN.Example.COM:8080/", "dom=1; sub=3; ho=6"},
      {"http://a.pan.example.com/", "dom=1; ho=6"},
      {"http://example.com/api", "deep=4; dom=1; hostonly=2; ho=6"},
      {"http://example.com/api/list?x=1", "deep=4; dom=1; hostonly=2; ho=6"},
      {"http://example.com/apis", "dom=1; hostonly=2; ho=6"},
      {"http://notexample.com/", ""},
      {"http://com/", ""},
  };
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(CookieHeaderFor(store, url), expected) << url;
  }
}

TEST(BrowserCookieStore, SetReplacesRemoveAndClear) {
  BrowserCookieStore store;
  store.Set(Cookie("a", "1", ".example.com"));
  store.Set(Cookie("a", "2", ".EXAMPLE.com"));       // same cookie: replaced
  store.Set(Cookie("a", "3", ".example.com", "/p"));  // other path: a second cookie
  EXPECT_EQ(store.Snapshot().size(), 2u);
  EXPECT_EQ(CookieHeaderFor(store, "http://example.com/p"), "a=3; a=2");
  store.Remove("a", ".example.com", "/p");
  EXPECT_EQ(CookieHeaderFor(store, "http://example.com/p"), "a=2");
  store.Clear();
  EXPECT_EQ(CookieHeaderFor(store, "http://example.com/"), "");
}

// What one Set-Cookie from an answer of `url` leaves in the store, as a browser keeps it.
TEST(StoreSetCookie, TakesTheAttributesAsABrowserDoes) {
  struct Case {
    const char* what;
    std::string url;
    std::string setCookie;
    bool taken;
    // The stored cookie when taken (domain, path, secure, httpOnly).
    std::string name, value, domain, path;
    bool secure = false, httpOnly = false;
  };
  const std::vector<Case> cases = {
      {"no Domain: host-only", "https://pan.example.com/api/list?dir=%2F", "PANPSC=ab12; Path=/",
       true, "PANPSC", "ab12", "pan.example.com", "/"},
      {"Domain: the domain and its sub-domains", "https://pan.example.com/", "B=1; domain=.Example.COM",
       true, "B", "1", ".example.com", "/"},
      {"Domain of another site refused", "https://pan.example.com/", "B=1; Domain=other.com", false},
      {"Domain below the host refused", "https://example.com/", "B=1; Domain=pan.example.com", false},
      {"Domain of an IP host: host-only", "https://127.0.0.1:8443/", "B=1; Domain=127.0.0.1", true,
       "B", "1", "127.0.0.1", "/"},
      {"no Path: the folder of the request", "https://h.test/api/list?x=/y", "p=1", true, "p", "1",
       "h.test", "/api"},
      {"Path not starting with /: the folder", "https://h.test/a/b/c", "p=1; Path=x", true, "p", "1",
       "h.test", "/a/b"},
      {"flags, any case, spaces around", "https://h.test/", " s = v ;SECURE; httponly ; path=/z ",
       true, "s", "v", "h.test", "/z", true, true},
      {"Secure from plain http refused", "http://h.test/", "s=1; Secure", false},
      {"__Host- without Secure refused", "https://h.test/", "__Host-a=1; Path=/", false},
      {"__Host- with Secure and Path=/", "https://h.test/", "__Host-a=1; Secure; Path=/", true,
       "__Host-a", "1", "h.test", "/", true},
      {"__Secure- without Secure refused", "https://h.test/", "__Secure-a=1", false},
      {"a value with = inside", "https://h.test/", "t=a=b==; Path=/", true, "t", "a=b==", "h.test",
       "/"},
      {"nothing at all refused", "https://h.test/", " ; Path=/", false},
      // A CR or LF would end the Cookie line of the next request and start a header of its own.
      {"a CR inside the value refused", "https://h.test/", "a=x\rInjected: 1; Path=/", false},
      {"a LF inside the value refused", "https://h.test/", "a=x\nInjected: 1", false},
      {"a NUL inside the name refused", "https://h.test/", std::string("a\0b=1", 5), false},
      {"DEL inside the value refused", "https://h.test/", "a=x\x7f", false},
      {"a tab inside the value kept", "https://h.test/", "a=x\ty", true, "a", "x\ty", "h.test", "/"},
  };
  for (const auto& c : cases) {
    BrowserCookieStore store;
    EXPECT_EQ(StoreSetCookie(store, c.setCookie, c.url), c.taken) << c.what;
    const auto cookies = store.Snapshot();
    ASSERT_EQ(cookies.size(), c.taken ? 1u : 0u) << c.what;
    if (!c.taken) continue;
    EXPECT_EQ(cookies[0].name, c.name) << c.what;
    EXPECT_EQ(cookies[0].value, c.value) << c.what;
    EXPECT_EQ(cookies[0].domain, c.domain) << c.what;
    EXPECT_EQ(cookies[0].path, c.path) << c.what;
    EXPECT_EQ(cookies[0].secure, c.secure) << c.what;
    EXPECT_EQ(cookies[0].httpOnly, c.httpOnly) << c.what;
  }
}

TEST(StoreSetCookie, ReplacesAndExpiresTheSameCookie) {
  BrowserCookieStore store;
  const std::string url = "https://pan.example.com/api/list";
  ASSERT_TRUE(StoreSetCookie(store, "a=1; Path=/", url));
  ASSERT_TRUE(StoreSetCookie(store, "b=1; Path=/; Max-Age=3600", url));
  // A date that cannot be read is no expiry: the cookie stays for the session.
  ASSERT_TRUE(StoreSetCookie(store, "c=1; Path=/; Expires=not a date", url));
  ASSERT_TRUE(StoreSetCookie(store, "a=2; Path=/", url));  // same name, host and path
  EXPECT_EQ(CookieHeaderFor(store, url), "a=2; b=1; c=1");
  // Removal by a past expiry or a Max-Age of 0 or less; Max-Age wins over Expires.
  ASSERT_TRUE(StoreSetCookie(store, "a=; Path=/; Expires=Thu, 01 Jan 1970 00:00:01 GMT", url));
  ASSERT_TRUE(StoreSetCookie(store, "b=x; Path=/; Max-Age=0", url));
  ASSERT_TRUE(StoreSetCookie(store, "c=2; Path=/; Max-Age=60; Expires=Thu, 01 Jan 1970 00:00:01 GMT",
                             url));
  EXPECT_EQ(CookieHeaderFor(store, url), "c=2");
  // A removal for another path leaves the cookie alone.
  ASSERT_TRUE(StoreSetCookie(store, "c=; Path=/api; Max-Age=-1", url));
  EXPECT_EQ(CookieHeaderFor(store, url), "c=2");
}

TEST(GetBrowserCookies, CombinesBothViewsForPlainHttp) {
  BrowserCookieStore store;
  EXPECT_EQ(GetBrowserCookies(store, "pan.example.com"), "");  // nothing stored

  store.Set(Cookie("PANWEB", "1", ".example.com"));
  store.Set(Cookie("BDUSS", "secret value", ".example.com", "/", false, /*httpOnly=*/true));
  store.Set(Cookie("STOKEN", "s", "pan.example.com", "/", /*secure=*/true, true));
  store.Set(Cookie("deep", "d", "pan.example.com", "/disk"));
  store.Set(Cookie("other", "o", "www.example.com"));
  // All cookies (HttpOnly included) first, script-visible ones after, spaces removed;
  // secure-only and deeper-path cookies are not for "http://host/".
  EXPECT_EQ(GetBrowserCookies(store, "pan.example.com"), "PANWEB=1; BDUSS=secretvalue");
  EXPECT_EQ(GetBrowserCookies(store, "pan.example.com:8443"), "PANWEB=1; BDUSS=secretvalue");
}

TEST(GetBrowserCookies, LongSessionIsReadWhole) {
  // More than a 3000-byte read would hold: every cookie still comes back.
  BrowserCookieStore store;
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    const std::string name = "c" + std::to_string(i);
    const std::string value(60, static_cast<char>('a' + i % 26));
    store.Set(Cookie(name, value, ".example.com", "/", false, i % 2 == 0));
    if (!expected.empty()) expected += "; ";
    expected += name + "=" + value;
  }
  const auto text = GetBrowserCookies(store, "example.com");
  EXPECT_GT(text.size(), 3000u);
  EXPECT_EQ(text, expected);
}

TEST(BrowserCookieStore, ConcurrentWritersAndReaders) {
  BrowserCookieStore store;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 500; ++i) {
        store.Set(Cookie("t" + std::to_string(t) + "_" + std::to_string(i % 50), "v",
                         ".example.com"));
        (void)GetBrowserCookies(store, "example.com");
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(store.Snapshot().size(), 200u);
}

}  // namespace
}  // namespace corvina
