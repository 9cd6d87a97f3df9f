// Cookie texts and the browser cookie mirror.
#include "http/cookies.h"

#include <algorithm>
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

}  // namespace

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
