#include "http/cookies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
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
      {"empty new keeps old, spaces out, one per name, no deleted", "a=1; b=x y; a=9; c=deleted",
       "", "a=1; b=xy", ""},
      {"empty old takes new", "", "d=4", "d=4", "d=4"},
      {"space inside a value goes", "", "x=a b", "x=ab", "x=ab"},
      {"old repeats a name: first kept", "a=1; a=2", "", "a=1", ""},
      {"new repeats a name: both kept", "", "a=1; a=2", "a=1; a=2", "a=1;a=2"},
      {"new repeats a pair exactly: once", "", "a=1; a=1", "a=1", "a=1;a=1"},
      {"names differ in case: both survive", "SID=1", "sid=2", "sid=2; SID=1", "sid=2"},
      {"response example", "b=1; d=3", "a=1; b=2", "a=1; b=2; d=3", "a=1;b=2"},
      {"both empty", "", "", "", ""},
      {"pair without = is a name of its own", "flag; a=1", "flag=on", "flag=on; a=1", "flag=on"},
      {"empty items from ;; and a trailing ; carry nothing", "a=1;; b=2;", "", "a=1; b=2", ""},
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

Cookie Make(std::string name, std::string value, std::string domain, std::string path = "/",
            bool secure = false, bool httpOnly = false) {
  Cookie c;
  c.name = std::move(name);
  c.value = std::move(value);
  c.domain = std::move(domain);
  c.path = std::move(path);
  c.secure = secure;
  c.httpOnly = httpOnly;
  return c;
}

TEST(CookieJar, MatchesDomainPathAndScheme) {
  CookieJar store;
  store.Set(Make("dom", "1", ".example.com"));
  store.Set(Make("hostonly", "2", "example.com"));
  store.Set(Make("sub", "3", "pan.example.com"));
  store.Set(Make("deep", "4", ".example.com", "/api"));
  store.Set(Make("sec", "5", ".example.com", "/", /*secure=*/true));
  store.Set(Make("ho", "6", ".example.com", "/", false, /*httpOnly=*/true));
  store.Set(Make("evil", "7", ".ample.com"));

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

TEST(CookieJar, SetReplacesRemoveAndClear) {
  CookieJar store;
  store.Set(Make("a", "1", ".example.com"));
  store.Set(Make("a", "2", ".EXAMPLE.com"));        // same cookie: replaced
  store.Set(Make("a", "3", ".example.com", "/p"));  // other path: a second cookie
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
    // The stored cookie when taken (domain, path, secure, httpOnly); a refused one names none.
    std::string name = {}, value = {}, domain = {}, path = {};
    bool secure = false, httpOnly = false;
  };
  const std::vector<Case> cases = {
      {"no Domain: host-only", "https://pan.example.com/api/list?dir=%2F", "PANPSC=ab12; Path=/",
       true, "PANPSC", "ab12", "pan.example.com", "/"},
      {"Domain: the domain and its sub-domains", "https://pan.example.com/",
       "B=1; domain=.Example.COM", true, "B", "1", ".example.com", "/"},
      {"Domain of another site refused", "https://pan.example.com/", "B=1; Domain=other.com",
       false},
      {"Domain below the host refused", "https://example.com/", "B=1; Domain=pan.example.com",
       false},
      {"Domain of an IP host: host-only", "https://127.0.0.1:8443/", "B=1; Domain=127.0.0.1", true,
       "B", "1", "127.0.0.1", "/"},
      {"no Path: the folder of the request", "https://h.test/api/list?x=/y", "p=1", true, "p", "1",
       "h.test", "/api"},
      {"Path not starting with /: the folder", "https://h.test/a/b/c", "p=1; Path=x", true, "p",
       "1", "h.test", "/a/b"},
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
      {"a tab inside the value kept", "https://h.test/", "a=x\ty", true, "a", "x\ty", "h.test",
       "/"},
      {"a CR in an attribute refused", "https://h.test/", "a=1; Path=/\r\nX-Injected: 1", false},
      // Domain attributes by the Public Suffix List.
      {"Domain a parent of the host", "https://pan.baidu.com/", "B=1; Domain=baidu.com", true, "B",
       "1", ".baidu.com", "/"},
      {"Domain a public suffix refused", "https://pan.example.com/", "B=1; Domain=com", false},
      {"Domain a two-label public suffix refused", "https://shop.example.co.uk/",
       "B=1; Domain=co.uk", false},
      {"Domain a suffix of a hosting service refused", "https://x.github.io/",
       "B=1; Domain=github.io", false},
      {"Domain equal to a host that is a public suffix: host-only", "https://github.io/",
       "B=1; Domain=github.io", true, "B", "1", "github.io", "/"},
      // Sizes as browsers bound them.
      {"name and value of 4096 bytes taken", "https://h.test/", "n=" + std::string(4095, 'v'), true,
       "n", std::string(4095, 'v'), "h.test", "/"},
      {"name and value over 4096 bytes refused", "https://h.test/", "n=" + std::string(4096, 'v'),
       false},
      {"a Path over 1024 bytes counts as not given", "https://h.test/a/b",
       "p=1; Path=/" + std::string(1100, 'x'), true, "p", "1", "h.test", "/a"},
      {"SameSite is not read", "https://h.test/", "s=1; SameSite=Strict; Path=/", true, "s", "1",
       "h.test", "/"},
  };
  for (const auto& c : cases) {
    CookieJar store;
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
  CookieJar store;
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
  ASSERT_TRUE(
      StoreSetCookie(store, "c=2; Path=/; Max-Age=60; Expires=Thu, 01 Jan 1970 00:00:01 GMT", url));
  EXPECT_EQ(CookieHeaderFor(store, url), "c=2");
  // A removal for another path leaves the cookie alone.
  ASSERT_TRUE(StoreSetCookie(store, "c=; Path=/api; Max-Age=-1", url));
  EXPECT_EQ(CookieHeaderFor(store, url), "c=2");
}

// No answer can make the next request's Cookie line grow without end: cookies past the bounds
// push out the one set longest ago, and one too large is refused.
TEST(CookieJar, HoldsAtMost180CookiesOfASiteDroppingTheOldest) {
  CookieJar jar;
  const std::string url = "https://pan.example.com/";
  // The host's own cookies and its parent domain's count towards one site.
  ASSERT_TRUE(StoreSetCookie(jar, "first=1; Path=/", url));
  ASSERT_TRUE(StoreSetCookie(jar, "second=1; Domain=example.com; Path=/", url));
  for (int i = 0; i < 178; ++i) {
    ASSERT_TRUE(StoreSetCookie(jar, "c" + std::to_string(i) + "=1; Path=/", url));
  }
  ASSERT_TRUE(StoreSetCookie(jar, "other=1; Path=/", "https://other.test/"));  // another site
  ASSERT_TRUE(StoreSetCookie(jar, "first=2; Path=/", url));  // set again: now the newest
  ASSERT_TRUE(StoreSetCookie(jar, "late=1; Path=/", url));   // the 181st of the site
  const auto names = [&jar] {
    std::set<std::string> out;
    for (const Cookie& c : jar.Snapshot()) out.insert(c.name);
    return out;
  };
  EXPECT_EQ(jar.Snapshot().size(), 181u);
  EXPECT_EQ(names().count("second"), 0u);  // the one set longest ago
  EXPECT_EQ(names().count("first"), 1u);
  EXPECT_EQ(names().count("late"), 1u);
  EXPECT_EQ(names().count("other"), 1u);
  // A storm of an answer's Set-Cookie lines leaves the line within the site's bound.
  for (int i = 0; i < 100000; ++i) {
    StoreSetCookie(jar, "storm" + std::to_string(i) + "=" + std::string(20, 'x'), url);
  }
  const std::string line = CookieHeaderFor(jar, url);
  EXPECT_EQ(static_cast<std::size_t>(std::count(line.begin(), line.end(), ';')) + 1,
            CookieJar::kMaxCookiesPerSite);
  EXPECT_LT(line.size(), CookieJar::kMaxCookiesPerSite * 40);
}

TEST(CookieJar, HoldsAtMost3000CookiesInAll) {
  CookieJar jar;
  for (int site = 0; site < 17; ++site) {
    for (int i = 0; i < 180; ++i) {
      const std::string domain = "s" + std::to_string(site) + ".test";
      ASSERT_TRUE(jar.Set(Make("c" + std::to_string(i), "1", domain)));
    }
  }
  const auto cookies = jar.Snapshot();
  ASSERT_EQ(cookies.size(), CookieJar::kMaxCookies);
  EXPECT_EQ(cookies.front().domain, "s0.test");  // the first site lost its oldest
  EXPECT_EQ(cookies.front().name, "c60");
}

// The session's jar holds only what a browser would send to its host.
TEST(CookieJar, AJarForOneHostKeepsOnlyThatHostsCookies) {
  struct Case {
    const char* domain;
    bool kept;
  };
  for (const Case& c :
       {Case{"pan.example.com", true}, Case{".pan.example.com", true}, Case{".example.com", true},
        Case{"example.com", false}, Case{"a.pan.example.com", false}, Case{".other.com", false},
        Case{".com", false}}) {
    CookieJar jar("PAN.example.com:8443");
    EXPECT_EQ(jar.Set(Make("a", "1", c.domain)), c.kept) << c.domain;
    EXPECT_EQ(jar.Snapshot().size(), c.kept ? 1u : 0u) << c.domain;
  }
  // Control characters never enter, whoever sets the cookie.
  CookieJar jar("pan.example.com");
  EXPECT_FALSE(jar.Set(Make("a", "x\r\nInjected: 1", "pan.example.com")));
  EXPECT_FALSE(jar.Set(Make("a", "1", "pan.example.com", "/\n")));
  EXPECT_TRUE(jar.Snapshot().empty());
}

TEST(CookieJar, ConcurrentWritersAndReaders) {
  CookieJar store;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 500; ++i) {
        // A site of each thread's own: 50 cookies each, well within a site's bound.
        const std::string site = "site" + std::to_string(t) + ".test";
        store.Set(Make("c" + std::to_string(i % 50), "v", "." + site));
        (void)CookieHeaderFor(store, "https://" + site + "/");
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(store.Snapshot().size(), 200u);
}

}  // namespace
}  // namespace corvina
