// Cookie texts and the browser cookie mirror.
#include "http/cookies.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <string>
#include <unordered_set>

#include "text/ascii.h"

namespace corvina {
namespace {

constexpr std::string_view kDeletedMark = "=deleted";

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

void RemoveSpaces(std::string& s) { s.erase(std::remove(s.begin(), s.end(), ' '), s.end()); }

// Pairs of a space-free cookie text; empty items (from ";;" or a trailing ";") carry nothing.
std::vector<std::string> SplitPairs(std::string_view text) {
  std::vector<std::string> pairs;
  size_t pos = 0;
  while (pos <= text.size()) {
    const auto end = std::min(text.find(';', pos), text.size());
    if (end > pos) pairs.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return pairs;
}

bool SameCookie(const BrowserCookie& c, std::string_view name, std::string_view domain,
                std::string_view path) {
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
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    authority = authority.substr(1, close == std::string_view::npos ? std::string_view::npos
                                                                    : close - 1);
  } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    authority = authority.substr(0, colon);
  }
  parts.host = ToLowerAscii(authority);
  while (!parts.host.empty() && parts.host.back() == '.') parts.host.pop_back();

  auto path = rest.substr(authorityEnd);
  path = path.substr(0, std::min(path.find_first_of("?#"), path.size()));
  parts.path = (path.empty() || path.front() != '/') ? std::string("/") : std::string(path);
  return parts;
}

bool DomainMatches(const BrowserCookie& cookie, std::string_view host) {
  std::string_view domain = cookie.domain;
  const bool domainCookie = !domain.empty() && domain.front() == '.';
  if (domainCookie) domain.remove_prefix(1);
  if (domain.empty()) return false;
  if (EqualsIgnoreCase(domain, host)) return true;
  if (!domainCookie || host.size() <= domain.size()) return false;
  const auto suffixStart = host.size() - domain.size();
  return host[suffixStart - 1] == '.' && EqualsIgnoreCase(host.substr(suffixStart), domain);
}

bool PathMatches(std::string_view cookiePath, std::string_view requestPath) {
  if (cookiePath.empty()) cookiePath = "/";
  if (requestPath.substr(0, cookiePath.size()) != cookiePath) return false;
  return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
         requestPath[cookiePath.size()] == '/';
}

std::string JoinMatching(const BrowserCookieStore& store, const UrlParts& url,
                         bool includeHttpOnly) {
  std::vector<BrowserCookie> matching;
  for (auto& cookie : store.Snapshot()) {
    if (cookie.secure && !url.secure) continue;
    if (cookie.httpOnly && !includeHttpOnly) continue;
    if (!DomainMatches(cookie, url.host) || !PathMatches(cookie.path, url.path)) continue;
    matching.push_back(std::move(cookie));
  }
  // Longer paths first; among equal paths the older cookie first, as browsers send them.
  std::stable_sort(matching.begin(), matching.end(),
                   [](const BrowserCookie& a, const BrowserCookie& b) {
                     return a.path.size() > b.path.size();
                   });
  std::string text;
  for (const auto& cookie : matching) {
    if (!text.empty()) text += "; ";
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

bool IsIpAddress(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return true;  // IPv6, brackets already gone
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return c == '.' || std::isdigit(static_cast<unsigned char>(c));
  });
}

// The folder of the request path, the path a cookie without its own Path attribute gets.
std::string DefaultCookiePath(std::string_view requestPath) {
  const auto slash = requestPath.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return "/";
  return std::string(requestPath.substr(0, slash));
}

// Max-Age as RFC 6265 reads it: an optional "-" and digits; anything else is ignored.
bool ReadMaxAge(std::string_view text, long long* seconds) {
  const bool negative = !text.empty() && text.front() == '-';
  const auto digits = negative ? text.substr(1) : text;
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
      })) {
    return false;
  }
  // Any long run of digits is "a long time"; only the sign matters for removal.
  long long value = 0;
  for (char c : digits.substr(0, 12)) value = value * 10 + (c - '0');
  *seconds = negative ? -value : value;
  return true;
}

}  // namespace

bool StoreSetCookie(BrowserCookieStore& store, std::string_view setCookie, std::string_view url) {
  const UrlParts from = SplitUrl(url);
  if (from.host.empty()) return false;

  const auto firstSemicolon = std::min(setCookie.find(';'), setCookie.size());
  const auto pair = setCookie.substr(0, firstSemicolon);
  BrowserCookie cookie;
  if (const auto eq = pair.find('='); eq != std::string_view::npos) {
    cookie.name = std::string(TrimBlanks(pair.substr(0, eq)));
    cookie.value = std::string(TrimBlanks(pair.substr(eq + 1)));
  } else {
    cookie.value = std::string(TrimBlanks(pair));  // a nameless cookie, as browsers keep it
  }
  if (cookie.name.empty() && cookie.value.empty()) return false;
  // As browsers do, a control character (HTAB aside) refuses the cookie: a CR or LF would
  // otherwise end the Cookie line of later requests early and start a header of its own.
  const auto isControl = [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; };
  if (std::any_of(pair.begin(), pair.end(), isControl)) return false;

  std::string domainAttribute;
  std::string pathAttribute;
  bool hasMaxAge = false;
  long long maxAge = 0;
  bool hasExpires = false;
  std::time_t expires = 0;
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
    if (EqualsIgnoreCase(name, "Domain")) {
      auto domain = value;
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
    cookie.domain = IsIpAddress(from.host) ? from.host : "." + from.host;
  } else {
    BrowserCookie probe;
    probe.domain = "." + domainAttribute;
    if (IsIpAddress(from.host) || !DomainMatches(probe, from.host)) return false;
    cookie.domain = probe.domain;
  }
  cookie.path = !pathAttribute.empty() && pathAttribute.front() == '/'
                    ? pathAttribute
                    : DefaultCookiePath(from.path);

  if (cookie.secure && !from.secure) return false;
  const std::string_view name = cookie.name;
  if (name.substr(0, 9) == "__Secure-" && !cookie.secure) return false;
  if (name.substr(0, 7) == "__Host-" &&
      (!cookie.secure || !domainAttribute.empty() || cookie.path != "/")) {
    return false;
  }

  const bool expired =
      hasMaxAge ? maxAge <= 0 : hasExpires && expires <= std::time(nullptr);
  if (expired) {
    store.Remove(cookie.name, cookie.domain, cookie.path);
  } else {
    store.Set(cookie);
  }
  return true;
}

std::string CookieName(std::string_view pair) {
  return std::string(Trim(pair.substr(0, std::min(pair.find('='), pair.size()))));
}

std::string RemoveDuplicates(std::string_view text, std::string_view separator) {
  if (text.empty()) return {};
  if (separator.empty()) return std::string(text);
  std::unordered_set<std::string_view> seen;
  std::string out;
  bool first = true;
  size_t pos = 0;
  while (true) {
    const auto found = text.find(separator, pos);
    const auto item = text.substr(pos, found == std::string_view::npos ? std::string_view::npos
                                                                       : found - pos);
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

std::string MergeCookies(std::string& old, std::string& newer) {
  RemoveSpaces(old);
  RemoveSpaces(newer);
  auto merged = SplitPairs(newer);
  // Names already in the list: the new pairs and every old pair appended so far.
  std::unordered_set<std::string> names;
  for (const auto& pair : merged) names.insert(CookieName(pair));
  for (auto& pair : SplitPairs(old)) {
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

void BrowserCookieStore::Set(const BrowserCookie& cookie) {
  std::lock_guard lock(mutex_);
  for (auto& existing : cookies_) {
    if (SameCookie(existing, cookie.name, cookie.domain, cookie.path)) {
      existing = cookie;
      return;
    }
  }
  cookies_.push_back(cookie);
}

void BrowserCookieStore::Remove(std::string_view name, std::string_view domain,
                                std::string_view path) {
  std::lock_guard lock(mutex_);
  std::erase_if(cookies_,
                [&](const BrowserCookie& c) { return SameCookie(c, name, domain, path); });
}

void BrowserCookieStore::Clear() {
  std::lock_guard lock(mutex_);
  cookies_.clear();
}

std::vector<BrowserCookie> BrowserCookieStore::Snapshot() const {
  std::lock_guard lock(mutex_);
  return cookies_;
}

std::string CookieHeaderFor(const BrowserCookieStore& store, std::string_view url) {
  return JoinMatching(store, SplitUrl(url), /*includeHttpOnly=*/true);
}

std::string GetBrowserCookies(const BrowserCookieStore& store, std::string_view host) {
  // Both views are read whole: a signed-in session's cookie text can be longer than any
  // fixed buffer, and a cut-off read would silently drop the session.
  const auto url = SplitUrl("http://" + std::string(host));
  std::string scriptVisible = JoinMatching(store, url, /*includeHttpOnly=*/false);
  std::string all = JoinMatching(store, url, /*includeHttpOnly=*/true);
  return MergeCookies(scriptVisible, all);
}

}  // namespace corvina
