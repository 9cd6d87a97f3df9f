// Cookie texts and the cookie jar.
#include "http/cookies.h"

#include <curl/curl.h>
#include <libpsl.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <string>
#include <unordered_set>

#include "text/ascii.h"

namespace corvina {
namespace {

// A pair ending in this text, such as "sid=deleted", is a cookie the server cleared; MergeCookies
// drops it rather than passing it on.
constexpr std::string_view kDeletedMark = "=deleted";

// Trims spaces only, not tabs; CookieName uses it on the text before "=".
std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

// MergeCookies runs this on both texts first, so " a = 1" becomes "a=1" and names compare without
// padding; spaces inside values go as well.
void RemoveSpaces(std::string& s) { s.erase(std::remove(s.begin(), s.end(), ' '), s.end()); }

// Pairs of a space-free cookie text; empty items (from ";;" or a trailing ";") carry nothing.
std::vector<std::string> SplitPairs(std::string_view text) {
  std::vector<std::string> pairs;
  size_t pos = 0;
  // The loop runs while pos <= size, so a last item with no trailing ";" is still taken;
  // "a=1;;b=2;" gives "a=1" and "b=2", then pos reaches 10 and stops.
  while (pos <= text.size()) {
    const auto end = std::min(text.find(';', pos), text.size());
    if (end > pos) pairs.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return pairs;
}

bool SameCookie(const Cookie& c, std::string_view name, std::string_view domain,
                std::string_view path) {
  // Names and paths compare exactly, domains ignoring case; this triple is what Set replaces and
  // Remove erases.
  return c.name == name && EqualsIgnoreCase(c.domain, domain) && c.path == path;
}

struct UrlParts {
  bool secure = false;
  std::string host;  // lower case, without port or brackets
  std::string path;  // starts with "/"
};

UrlParts SplitUrl(std::string_view url) {
  UrlParts parts;
  auto rest = url;
  if (const auto sep = rest.find("://"); sep != std::string_view::npos) {
    parts.secure = EqualsIgnoreCase(rest.substr(0, sep), "https");
    rest.remove_prefix(sep + 3);
  }
  const auto authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
  auto authority = rest.substr(0, authorityEnd);
  // rfind, so only the text after the last "@" is the host part.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  // Brackets keep an IPv6 address's colons from being read as a port; without a "]" everything
  // after "[" is kept.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    authority =
        authority.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    authority = authority.substr(0, colon);
  }
  parts.host = ToLowerAscii(authority);
  while (!parts.host.empty() && parts.host.back() == '.') parts.host.pop_back();

  auto path = rest.substr(authorityEnd);
  path = path.substr(0, std::min(path.find_first_of("?#"), path.size()));
  // An empty path, or one that is only a query, becomes "/".
  parts.path = (path.empty() || path.front() != '/') ? std::string("/") : std::string(path);
  return parts;
}

// A host-only cookie needs the exact host; ".example.com" matches "example.com" and
// "a.example.com" but not "badexample.com", since the byte before the suffix must be ".".
bool DomainMatches(const Cookie& cookie, std::string_view host) {
  std::string_view domain = cookie.domain;
  const bool domainCookie = !domain.empty() && domain.front() == '.';
  if (domainCookie) domain.remove_prefix(1);
  // A domain of "" or "." matches no host at all.
  if (domain.empty()) return false;
  if (EqualsIgnoreCase(domain, host)) return true;
  if (!domainCookie || host.size() <= domain.size()) return false;
  const auto suffixStart = host.size() - domain.size();
  return host[suffixStart - 1] == '.' && EqualsIgnoreCase(host.substr(suffixStart), domain);
}

// Path "/a" matches "/a" and "/a/b" but not "/ab"; "/a/" matches "/a/b"; an empty cookie path
// counts as "/".
bool PathMatches(std::string_view cookiePath, std::string_view requestPath) {
  if (cookiePath.empty()) cookiePath = "/";
  if (requestPath.substr(0, cookiePath.size()) != cookiePath) return false;
  return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
         requestPath[cookiePath.size()] == '/';
}

std::string JoinMatching(const CookieJar& jar, const UrlParts& url) {
  std::vector<Cookie> matching;
  // Filters a copy from Snapshot, so the jar's lock is not held while matching and joining.
  for (auto& cookie : jar.Snapshot()) {
    if (cookie.secure && !url.secure) continue;
    if (!DomainMatches(cookie, url.host) || !PathMatches(cookie.path, url.path)) continue;
    matching.push_back(std::move(cookie));
  }
  // Longer paths first; among equal paths the older cookie first, as browsers send them.
  std::stable_sort(matching.begin(), matching.end(),
                   [](const Cookie& a, const Cookie& b) { return a.path.size() > b.path.size(); });
  std::string text;
  for (const auto& cookie : matching) {
    if (!text.empty()) text += "; ";
    // A nameless cookie goes out as its value alone, "x" rather than "=x".
    if (!cookie.name.empty()) text += cookie.name + "=";
    text += cookie.value;
  }
  return text;
}

std::string_view TrimBlanks(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The Public Suffix List as the system ships it (Debian's publicsuffix), else the copy built
// into libpsl; none at all leaves every Domain attribute but the host itself refused.
const psl_ctx_t* PublicSuffixes() {
  // Built on first use; the static local's initialisation runs once even when threads race to it.
  static const psl_ctx_t* const list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest != nullptr ? latest : psl_builtin();
  }();
  return list;
}

// Bytes 0x80 and above pass, so UTF-8 names and values are kept.
bool IsControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

// The attribute values browsers read at most; a longer one counts as not given.
constexpr std::size_t kMaxAttributeBytes = 1024;

bool IsIpAddress(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return true;  // IPv6, brackets already gone
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return c == '.' || std::isdigit(static_cast<unsigned char>(c));
  });
}

// The folder of the request path, the path a cookie without its own Path attribute gets.
std::string DefaultCookiePath(std::string_view requestPath) {
  // "/a/b/c" gives "/a/b"; "/a", "/" and a path without "/" give "/".
  const auto slash = requestPath.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return "/";
  return std::string(requestPath.substr(0, slash));
}

// Max-Age as RFC 6265 reads it: an optional "-" and digits; anything else is ignored.
bool ReadMaxAge(std::string_view text, long long* seconds) {
  const bool negative = !text.empty() && text.front() == '-';
  const auto digits = negative ? text.substr(1) : text;
  // "+5", "5s" and "" fail here, leaving *seconds untouched, so the caller keeps any earlier valid
  // Max-Age.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
      })) {
    return false;
  }
  // Any long run of digits is "a long time"; only the sign matters for removal.
  long long value = 0;
  // At most 12 digits are read, so the value stays below 10^12 and cannot overflow;
  // "99999999999999" reads as 999999999999.
  for (char c : digits.substr(0, 12)) value = value * 10 + (c - '0');
  *seconds = negative ? -value : value;
  return true;
}

// The site a cookie counts towards: the registrable domain of its domain ("baidu.com" for
// ".pan.baidu.com"), or the domain itself where there is none (an IP address, localhost).
std::string SiteOf(std::string_view domain) {
  if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
  const std::string name = ToLowerAscii(domain);
  // With no list, or an IP address, the whole lower-case name is the site.
  if (IsIpAddress(name) || PublicSuffixes() == nullptr) return name;
  const char* site = psl_registrable_domain(PublicSuffixes(), name.c_str());
  // Where libpsl finds no registrable domain, the name itself counts as the site.
  return site != nullptr ? std::string(site) : name;
}

// A Domain attribute other than the host itself: the host must lie in it, and it must not be
// a public suffix.
bool DomainAcceptable(const std::string& host, const std::string& domain) {
  // On an IP host any Domain attribute other than the host itself is refused.
  if (IsIpAddress(host) || PublicSuffixes() == nullptr) return false;
  Cookie probe;
  // A throwaway cookie with a leading dot so DomainMatches applies its suffix rule: host
  // "a.example.com" with Domain "example.com" passes, host "example.com" with Domain
  // "a.example.com" fails.
  probe.domain = "." + domain;
  return DomainMatches(probe, host) &&
         psl_is_cookie_domain_acceptable(PublicSuffixes(), host.c_str(), domain.c_str()) != 0;
}

}  // namespace

bool StoreSetCookie(CookieJar& jar, std::string_view setCookie, std::string_view url) {
  const UrlParts from = SplitUrl(url);
  // Without a host there is nothing to scope the cookie to.
  if (from.host.empty()) return false;
  // As browsers do, a control character anywhere (HTAB aside) refuses the whole line.
  if (std::any_of(setCookie.begin(), setCookie.end(),
                  [](char c) { return IsControl(static_cast<unsigned char>(c)); })) {
    return false;
  }

  // Only the first "=" splits: "a=b=c" gives name "a", value "b=c".
  const auto firstSemicolon = std::min(setCookie.find(';'), setCookie.size());
  const auto pair = setCookie.substr(0, firstSemicolon);
  Cookie cookie;
  if (const auto eq = pair.find('='); eq != std::string_view::npos) {
    cookie.name = std::string(TrimBlanks(pair.substr(0, eq)));
    cookie.value = std::string(TrimBlanks(pair.substr(eq + 1)));
  } else {
    cookie.value = std::string(TrimBlanks(pair));  // a nameless cookie, as browsers keep it
  }
  // A line that is only "=" or blanks carries nothing and is refused.
  if (cookie.name.empty() && cookie.value.empty()) return false;

  std::string domainAttribute;
  std::string pathAttribute;
  bool hasMaxAge = false;
  long long maxAge = 0;
  bool hasExpires = false;
  std::time_t expires = 0;
  // rest starts at the first ";" or is empty; each round drops that ";" and takes the text up to
  // the next one.
  auto rest = setCookie.substr(firstSemicolon);
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the ";"
    const auto end = std::min(rest.find(';'), rest.size());
    const auto attribute = rest.substr(0, end);
    rest.remove_prefix(end);
    const auto eq = std::min(attribute.find('='), attribute.size());
    const auto name = TrimBlanks(attribute.substr(0, eq));
    const auto value =
        eq < attribute.size() ? TrimBlanks(attribute.substr(eq + 1)) : std::string_view{};
    // Of an attribute given twice the last counts.
    if ((EqualsIgnoreCase(name, "Domain") || EqualsIgnoreCase(name, "Path")) &&
        value.size() > kMaxAttributeBytes) {
      // An oversized Domain or Path is skipped, so an earlier valid one still stands.
      continue;
    }
    if (EqualsIgnoreCase(name, "Domain")) {
      auto domain = value;
      // The leading dot goes, so ".Example.com" and "example.com" both become "example.com".
      if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
      domainAttribute = ToLowerAscii(domain);
    } else if (EqualsIgnoreCase(name, "Path")) {
      pathAttribute = std::string(value);
    } else if (EqualsIgnoreCase(name, "Secure")) {
      cookie.secure = true;
    } else if (EqualsIgnoreCase(name, "HttpOnly")) {
      cookie.httpOnly = true;
    } else if (EqualsIgnoreCase(name, "Max-Age")) {
      hasMaxAge = ReadMaxAge(value, &maxAge) || hasMaxAge;
    } else if (EqualsIgnoreCase(name, "Expires")) {
      const std::string date(value);
      // curl_getdate gives -1 for an unreadable date, which leaves any earlier Expires in force.
      const std::time_t parsed = curl_getdate(date.c_str(), nullptr);
      if (parsed != -1) {
        hasExpires = true;
        expires = parsed;
      }
    }
  }

  if (domainAttribute.empty()) {
    cookie.domain = from.host;
  } else if (domainAttribute == from.host) {
    const bool publicSuffix = PublicSuffixes() != nullptr &&
                              psl_is_public_suffix(PublicSuffixes(), from.host.c_str()) != 0;
    // An IP address or a public suffix stays host-only; as a domain cookie Set would refuse it.
    cookie.domain = IsIpAddress(from.host) || publicSuffix ? from.host : "." + from.host;
  } else {
    if (!DomainAcceptable(from.host, domainAttribute)) return false;
    cookie.domain = "." + domainAttribute;
  }
  // "Path=docs" falls back to the default path, as if no Path were given.
  cookie.path = !pathAttribute.empty() && pathAttribute.front() == '/'
                    ? pathAttribute
                    : DefaultCookiePath(from.path);

  // Checked after all attributes are read, so a Secure anywhere in the line counts.
  if (cookie.secure && !from.secure) return false;
  const std::string_view name = cookie.name;
  if (name.substr(0, 9) == "__Secure-" && !cookie.secure) return false;
  // __Host- also refuses any Domain attribute, even one equal to the host, and any path but "/";
  // both prefixes compare case-sensitively.
  if (name.substr(0, 7) == "__Host-" &&
      (!cookie.secure || !domainAttribute.empty() || cookie.path != "/")) {
    return false;
  }

  // Max-Age decides whenever a valid one appears, whatever its position against Expires; otherwise
  // a past or present Expires expires the cookie.
  const bool expired = hasMaxAge ? maxAge <= 0 : hasExpires && expires <= std::time(nullptr);
  if (expired) {
    // Uses the domain and path worked out above, so only the cookie under that same triple goes;
    // true even when none was held.
    jar.Remove(cookie.name, cookie.domain, cookie.path);
    return true;
  }
  // The jar's own limits can still refuse it here.
  return jar.Set(cookie);
}

std::string CookieName(std::string_view pair) {
  // " a =1" gives "a"; "flag" gives "flag".
  return std::string(Trim(pair.substr(0, std::min(pair.find('='), pair.size()))));
}

std::string RemoveDuplicates(std::string_view text, std::string_view separator) {
  if (text.empty()) return {};
  // An empty separator would be found at pos itself and never advance the loop, so the text is
  // returned whole.
  if (separator.empty()) return std::string(text);
  // Views into text, which outlives the loop; empty items are deduplicated like any other.
  std::unordered_set<std::string_view> seen;
  std::string out;
  bool first = true;
  size_t pos = 0;
  while (true) {
    const auto found = text.find(separator, pos);
    const auto item =
        text.substr(pos, found == std::string_view::npos ? std::string_view::npos : found - pos);
    if (seen.insert(item).second) {
      if (!first) out += separator;
      out += item;
      first = false;
    }
    if (found == std::string_view::npos) break;
    pos = found + separator.size();
  }
  return out;
}

// Old "a=1; b=2" and newer "b=3; c=deleted" become [b=3, c=deleted, a=1]; c=deleted is dropped,
// giving "b=3; a=1" in old.
std::string MergeCookies(std::string& old, std::string& newer) {
  RemoveSpaces(old);
  RemoveSpaces(newer);
  auto merged = SplitPairs(newer);
  // Names already in the list: the new pairs and every old pair appended so far.
  std::unordered_set<std::string> names;
  for (const auto& pair : merged) names.insert(CookieName(pair));
  for (auto& pair : SplitPairs(old)) {
    // A name repeated in old keeps its first pair; repeated names within newer all stay, and only
    // exact repeats go in RemoveDuplicates.
    if (names.insert(CookieName(pair)).second) merged.push_back(std::move(pair));
  }
  std::string joined;
  for (const auto& pair : merged) {
    const std::string_view view = pair;
    if (view.size() >= kDeletedMark.size() &&
        view.substr(view.size() - kDeletedMark.size()) == kDeletedMark) {
      continue;
    }
    if (!joined.empty()) joined += "; ";
    joined += pair;
  }
  old = RemoveDuplicates(joined, "; ");
  return old;
}

CookieJar::CookieJar(std::string_view host)
    : host_(SplitUrl("https://" + std::string(host)).host) {}

bool CookieJar::Set(const Cookie& cookie) {
  // Name 10 bytes plus value 4090 is 4100, refused; domain and path do not count.
  if (cookie.name.size() + cookie.value.size() > kMaxCookieBytes) return false;
  const auto control = [](char c) { return IsControl(static_cast<unsigned char>(c)); };
  if (std::any_of(cookie.name.begin(), cookie.name.end(), control) ||
      std::any_of(cookie.value.begin(), cookie.value.end(), control) ||
      std::any_of(cookie.domain.begin(), cookie.domain.end(), control) ||
      std::any_of(cookie.path.begin(), cookie.path.end(), control)) {
    return false;
  }
  if (!host_.empty() && !DomainMatches(cookie, host_)) return false;
  // A domain cookie for a public suffix ("com") would go to every site under it.
  if (cookie.domain.size() > 1 && cookie.domain.front() == '.') {
    const std::string domain = ToLowerAscii(std::string_view(cookie.domain).substr(1));
    if (!IsIpAddress(domain) && (PublicSuffixes() == nullptr ||
                                 psl_is_public_suffix(PublicSuffixes(), domain.c_str()) != 0)) {
      return false;
    }
  }
  // Worked out before taking the lock, so libpsl runs outside it.
  std::string site = SiteOf(cookie.domain);
  std::lock_guard lock(mutex_);
  // A logical clock raised by every Set, replacements included, so setAt orders cookies by last
  // setting.
  const std::uint64_t now = ++sets_;
  for (auto& held : cookies_) {
    if (SameCookie(held.cookie, cookie.name, cookie.domain, cookie.path)) {
      // A replacement leaves the count unchanged, so the limits below are not applied.
      held.cookie = cookie;  // keeps its place: the order is that of first setting
      held.setAt = now;
      return true;
    }
  }
  std::size_t ofSite = 0;
  for (const auto& held : cookies_) ofSite += held.site == site ? 1 : 0;
  // The site limit goes first: with 180 cookies of the site and 3000 in all, dropping that site's
  // oldest leaves 2999, so no second drop follows.
  if (ofSite >= kMaxCookiesPerSite) DropOldestLocked(&site);
  if (cookies_.size() >= kMaxCookies) DropOldestLocked(nullptr);
  cookies_.push_back(Held{cookie, std::move(site), now});
  return true;
}

// The caller holds mutex_; a null site means the oldest of the whole jar. setAt values are
// distinct, so no two tie.
void CookieJar::DropOldestLocked(const std::string* site) {
  auto oldest = cookies_.end();
  for (auto it = cookies_.begin(); it != cookies_.end(); ++it) {
    if (site != nullptr && it->site != *site) continue;
    if (oldest == cookies_.end() || it->setAt < oldest->setAt) oldest = it;
  }
  if (oldest != cookies_.end()) cookies_.erase(oldest);
}

void CookieJar::Remove(std::string_view name, std::string_view domain, std::string_view path) {
  std::lock_guard lock(mutex_);
  // Set keeps each triple unique, so at most one held cookie matches.
  std::erase_if(cookies_, [&](const Held& h) { return SameCookie(h.cookie, name, domain, path); });
}

void CookieJar::Clear() {
  std::lock_guard lock(mutex_);
  cookies_.clear();
}

std::vector<Cookie> CookieJar::Snapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<Cookie> out;
  out.reserve(cookies_.size());
  // Copies under the lock so callers read without holding the jar.
  for (const Held& held : cookies_) out.push_back(held.cookie);
  return out;
}

std::string CookieHost(std::string_view url) { return SplitUrl(url).host; }

std::string CookieHeaderFor(const CookieJar& jar, std::string_view url) {
  return JoinMatching(jar, SplitUrl(url));
}

}  // namespace corvina
