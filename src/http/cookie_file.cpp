/*
 * Reads a Netscape cookie file. ReadCookieFile opens the file, checks its type, owner, permission
 * bits and size on the opened descriptor, then reads it up to kMaxCookieFileBytes and passes the
 * text to ParseCookieFile. ParseCookieFile walks the lines, skips blank and comment lines, and has
 * ReadLine split each remaining line with SplitFields and check its flags and expiry. The first
 * bad line ends the read with no cookies at all.
 */
#include "http/cookie_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

namespace corvina {
namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

// The seven fields of a line, or false when it has another number of them.
bool SplitFields(std::string_view line, std::string_view (&fields)[7]) {
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    // This check comes before the store, so a line with an eighth field fails instead of
    // overrunning `fields`.
    if (count == 7) return false;
    // With no tab left, npos as the length takes the rest of the line as the last field.
    fields[count++] = line.substr(start, tab == std::string_view::npos ? tab : tab - start);
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  // Fewer than seven fields also fail, e.g. "a\tb" stops with a count of 2.
  return count == 7;
}

bool ReadFlag(std::string_view text, bool* flag) {
  if (text == "TRUE") {
    *flag = true;
    return true;
  }
  if (text == "FALSE") {
    *flag = false;
    return true;
  }
  return false;
}

bool ReadExpiry(std::string_view text, long long* seconds) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *seconds);
  // Text after the digits is refused, e.g. "12x" stops at 'x'. A leading '-' is accepted by
  // from_chars.
  return error == std::errc() && end == text.data() + text.size();
}

// Reads one cookie line into `cookie`; false when it is not one. `expired` tells whether its
// expiry has passed.
bool ReadLine(std::string_view line, std::time_t now, Cookie* cookie, bool* expired) {
  bool httpOnly = false;
  if (line.substr(0, kHttpOnlyPrefix.size()) == kHttpOnlyPrefix) {
    httpOnly = true;
    line.remove_prefix(kHttpOnlyPrefix.size());
  }
  std::string_view f[7];
  if (!SplitFields(line, f)) return false;
  bool subdomains = false, secure = false;
  long long expiry = 0;
  if (f[0].empty() || f[5].empty() || !ReadFlag(f[1], &subdomains) || !ReadFlag(f[3], &secure) ||
      !ReadExpiry(f[4], &expiry)) {
    return false;
  }
  std::string_view domain = f[0];
  // A leading dot is dropped and then put back only when the sub-domain flag is TRUE, so
  // ".example.com" with FALSE becomes "example.com".
  if (domain.front() == '.') domain.remove_prefix(1);
  // A domain of just "." leaves nothing and is malformed.
  if (domain.empty()) return false;
  // The jar tells host-only cookies from domain cookies by the leading dot, as browsers do.
  cookie->domain = (subdomains ? "." : "") + std::string(domain);
  // An empty path field becomes "/".
  cookie->path = f[2].empty() ? std::string("/") : std::string(f[2]);
  cookie->secure = secure;
  cookie->httpOnly = httpOnly;
  cookie->name = std::string(f[5]);
  cookie->value = std::string(f[6]);
  *expired = expiry != 0 && expiry <= static_cast<long long>(now);
  return true;
}

}  // namespace

CookieFileRead ParseCookieFile(std::string_view text, std::time_t now) {
  CookieFileRead out;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without '\n' is taken whole.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Every line is counted, skipped ones included, so `line` matches the file's own line numbers.
    ++number;
    // Drops the '\r' of CRLF line endings before the checks.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    // "#HttpOnly_" lines also start with '#' but are cookies, not comments.
    if (line.front() == '#' && line.substr(0, kHttpOnlyPrefix.size()) != kHttpOnlyPrefix) continue;
    Cookie cookie;
    bool expired = false;
    if (!ReadLine(line, now, &cookie, &expired)) {
      out.problem = CookieFileRead::Problem::Malformed;
      out.line = number;
      // Clearing here means a malformed file never returns part of its cookies.
      out.cookies.clear();
      out.expired = 0;
      return out;
    }
    if (expired) {
      ++out.expired;
    } else {
      out.cookies.push_back(std::move(cookie));
    }
  }
  return out;
}

CookieFileRead ReadCookieFile(const std::filesystem::path& path, std::time_t now) {
  CookieFileRead out;
  // Returns a copy of `out` with the problem set. `error` stays 0 except for Unreadable.
  auto fail = [&out](CookieFileRead::Problem problem, int error = 0) {
    out.problem = problem;
    out.error = error;
    return out;
  };
  // Non-blocking, so that a pipe in the file's place is refused instead of waited on; the
  // checks look at what was opened, not at the name again.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(CookieFileRead::Problem::Unreadable, errno);
  // Closes the descriptor on every return below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(CookieFileRead::Problem::Unreadable, errno);
  if (!S_ISREG(st.st_mode)) return fail(CookieFileRead::Problem::NotRegularFile);
  if (st.st_uid != ::geteuid()) return fail(CookieFileRead::Problem::NotOwned);
  // Any group or other bit is refused, e.g. mode 0640 gives NotPrivate while 0600 passes.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) return fail(CookieFileRead::Problem::NotPrivate);
  if (static_cast<std::size_t>(st.st_size) > kMaxCookieFileBytes) {
    return fail(CookieFileRead::Problem::TooLarge);
  }
  std::string text;
  char buffer[16384];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      return fail(CookieFileRead::Problem::Unreadable, errno);
    }
    if (n == 0) break;
    // The file may grow after the size was looked at.
    if (text.size() + static_cast<std::size_t>(n) > kMaxCookieFileBytes) {
      return fail(CookieFileRead::Problem::TooLarge);
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return ParseCookieFile(text, now);
}

}  // namespace corvina
