// Cookie texts ("a=1; b=x2": name=value pairs joined by "; ", no attributes) and the merge
// that folds a response's cookies into a caller's text; and the cookie jar: cookies with their
// attributes, taken from answers by the rules a browser applies and sent back by them.
#pragma once

#include <cstddef>
#include <cstdint>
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

struct Cookie {
  std::string name;
  std::string value;
  // As browsers write it: ".example.com" is a domain cookie (sub-domains match too),
  // "example.com" without the dot is a host-only cookie.
  std::string domain;
  std::string path = "/";
  bool secure = false;
  bool httpOnly = false;
};

// Thread-safe cookies, held within the bounds browsers hold them to, so that no answer can
// make the next request's Cookie line grow without end: a cookie whose name and value take
// more than kMaxCookieBytes is refused; past kMaxCookiesPerSite cookies of one site (the
// registrable domain, "baidu.com" for "pan.baidu.com") or kMaxCookies in all, the cookie set
// longest ago is dropped. A cookie holding a control character (HTAB aside) is refused too:
// a CR or LF would end the Cookie line early and start a header of its own; so is a domain
// cookie of a public suffix (".com"), which would go to every site under it.
class CookieJar {
 public:
  static constexpr std::size_t kMaxCookieBytes = 4096;
  static constexpr std::size_t kMaxCookiesPerSite = 180;
  static constexpr std::size_t kMaxCookies = 3000;

  // Holds cookies for any host.
  CookieJar() = default;
  // Holds only the cookies a browser would send to `host` ("host" or "host:port"): host-only
  // cookies of that host and domain cookies of it or a parent domain.
  explicit CookieJar(std::string_view host);

  // Adds or replaces the cookie with the same name, domain and path; false when refused.
  bool Set(const Cookie& cookie);
  void Remove(std::string_view name, std::string_view domain, std::string_view path);
  void Clear();
  std::vector<Cookie> Snapshot() const;

 private:
  struct Held {
    Cookie cookie;
    std::string site;
    std::uint64_t setAt = 0;  // when it was last set, in Set calls
  };
  void DropOldestLocked(const std::string* site);

  std::string host_;  // empty: any host
  mutable std::mutex mutex_;
  std::vector<Held> cookies_;  // in the order they were first set
  std::uint64_t sets_ = 0;
};

// The host of a URL as cookies see it: lower case, without port, brackets or a trailing dot.
std::string CookieHost(std::string_view url);

// The cookies a browser would send to `url` ("https://host[:port]/path"): domain and path
// matched as browsers do, secure cookies only for https, HttpOnly included. Pairs joined by
// "; ", longest path first.
std::string CookieHeaderFor(const CookieJar& jar, std::string_view url);

// Takes one Set-Cookie header value (name=value and its attributes) that an answer from `url`
// carried, as a browser takes it: a control character anywhere refuses it; no Domain
// attribute makes a host-only cookie of the url's host; a Domain the host does not lie in, or
// a public suffix ("com", "co.uk", "github.io", by the Public Suffix List), refuses the
// cookie, a Domain equal to the host stays host-only when the host is an IP address or a
// public suffix; without a Path (or with one not starting with "/") the path is the url's
// folder; a Domain or Path longer than 1024 bytes counts as not given; Secure is refused from
// a plain http answer, as are the __Secure- and __Host- names without their conditions;
// Max-Age 0 or less, or an Expires in the past, removes the cookie instead; SameSite is not
// read. Other expiry times are not kept: the jar lives as long as the session. The jar's own
// bounds apply. False when the value was refused (nothing changed).
bool StoreSetCookie(CookieJar& jar, std::string_view setCookie, std::string_view url);

}  // namespace corvina
