// Cookie texts ("a=1; b=x2": name=value pairs joined by "; ", no attributes), the merge that
// folds each response's cookies into the caller's text, and the store the embedded browser
// mirrors its cookies into.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvina {

// Merges `newer` into `old`: every space removed from both (both rewritten), new pairs first,
// then old pairs whose name the new text lacks, "=deleted" pairs dropped, exact repeats
// removed. The result is written into `old` and returned.
std::string MergeCookies(std::string& old, std::string& newer);
// The text before the first "=", or the whole pair; spaces at both ends trimmed.
std::string CookieName(std::string_view pair);
// Items of `text` split at `separator`, each kept the first time it occurs.
std::string RemoveDuplicates(std::string_view text, std::string_view separator);

struct BrowserCookie {
  std::string name;
  std::string value;
  // As the browser reports it: ".example.com" is a domain cookie (sub-domains match too),
  // "example.com" without the dot is a host-only cookie.
  std::string domain;
  std::string path = "/";
  bool secure = false;
  bool httpOnly = false;
};

// Thread-safe mirror of the embedded browser's cookie store.
class BrowserCookieStore {
 public:
  // Adds or replaces the cookie with the same name, domain and path.
  void Set(const BrowserCookie& cookie);
  void Remove(std::string_view name, std::string_view domain, std::string_view path);
  void Clear();
  std::vector<BrowserCookie> Snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::vector<BrowserCookie> cookies_;
};

// The cookies a browser would send to `url` ("https://host[:port]/path"): domain and path
// matched as browsers do, secure cookies only for https, HttpOnly included. Pairs joined by
// "; ", longest path first.
std::string CookieHeaderFor(const BrowserCookieStore& store, std::string_view url);

// Takes one Set-Cookie header value (name=value and its attributes) that an answer from `url`
// carried, as a browser takes it: no Domain attribute makes a host-only cookie of the url's
// host; a Domain the host does not lie in refuses the cookie, a Domain equal to an IP address
// host stays host-only; without a Path (or with one not starting with "/") the path is the
// url's folder; Secure is refused from a plain http answer, as are the __Secure- and __Host-
// names without their conditions; Max-Age 0 or less, or an Expires in the past, removes the
// cookie instead. Other expiry times are not kept: the store lives as long as the session.
// False when the value was refused (nothing changed).
bool StoreSetCookie(BrowserCookieStore& store, std::string_view setCookie, std::string_view url);

// The browser's cookie text for `host` (host or host:port) looked up as "http://" + host:
// the cookies scripts may see merged with all cookies (HttpOnly included), as MergeCookies
// combines them. Secure-only cookies are not returned for that plain-http lookup.
std::string GetBrowserCookies(const BrowserCookieStore& store, std::string_view host);

}  // namespace corvina
