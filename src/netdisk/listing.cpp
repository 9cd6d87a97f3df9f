// Reading a folder listing. The service's answer is {"errno":0,...,"list":[{entry},...],...};
// each entry is read on its own, member by member, so a row never mixes the fs_id of one
// item with the path of the next. A hand scanner keeps a 100,000-entry answer well under a
// tenth of a second; building a full JSON tree for it costs several times more.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "netdisk/netdisk.h"
#include "text/encoding.h"

namespace corvina::netdisk {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t SkipSpace(std::string_view s, std::size_t i) {
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

// `i` is at an opening quote; returns the index just past the closing quote, or npos.
std::size_t SkipString(std::string_view s, std::size_t i) {
  const char* base = s.data();
  std::size_t pos = i + 1;
  while (pos < s.size()) {
    const void* hit = std::memchr(base + pos, '"', s.size() - pos);
    if (!hit) return npos;
    const std::size_t q = static_cast<const char*>(hit) - base;
    std::size_t backslashes = 0;
    while (q - backslashes > i + 1 && base[q - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return q + 1;
    pos = q + 1;
  }
  return npos;
}

// Skips one value (string, object, array or scalar) starting at `i`; npos when the text
// ends first.
std::size_t SkipValue(std::string_view s, std::size_t i) {
  if (i >= s.size()) return npos;
  const char c = s[i];
  if (c == '"') return SkipString(s, i);
  if (c == '{' || c == '[') {
    int depth = 0;
    while (i < s.size()) {
      const char d = s[i];
      if (d == '"') {
        i = SkipString(s, i);
        if (i == npos) return npos;
        continue;
      }
      if (d == '{' || d == '[') ++depth;
      if (d == '}' || d == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return npos;
  }
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && !IsSpace(s[i])) ++i;
  return i;
}

// Walks the members of the object at `i` (which must be "{"), calling visit(key, value)
// with the raw texts (a string key or value keeps its quotes). Returns the index past the
// closing "}", or npos when the object is cut off or malformed.
template <typename Visit>
std::size_t ForEachMember(std::string_view s, std::size_t i, Visit&& visit) {
  i = SkipSpace(s, i + 1);
  if (i < s.size() && s[i] == '}') return i + 1;
  while (i < s.size()) {
    if (s[i] != '"') return npos;
    const std::size_t keyEnd = SkipString(s, i);
    if (keyEnd == npos) return npos;
    const std::string_view key = s.substr(i + 1, keyEnd - i - 2);
    i = SkipSpace(s, keyEnd);
    if (i >= s.size() || s[i] != ':') return npos;
    i = SkipSpace(s, i + 1);
    const std::size_t valueEnd = SkipValue(s, i);
    if (valueEnd == npos || valueEnd == i) return npos;
    visit(key, s.substr(i, valueEnd - i));
    i = SkipSpace(s, valueEnd);
    if (i >= s.size()) return npos;
    if (s[i] == '}') return i + 1;
    if (s[i] != ',') return npos;
    i = SkipSpace(s, i + 1);
  }
  return npos;
}

bool IsQuoted(std::string_view raw) { return raw.size() >= 2 && raw.front() == '"'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The escapes the service writes (\uXXXX for every non-ASCII character, \/ for each slash)
// decoded straight into place; gives up on anything rarer (surrogate pairs, raw bytes above
// ASCII, odd escapes), which the general unescaper then handles.
bool DecodeCommonEscapes(std::string_view in, std::string& out) {
  out.resize(in.size());  // an escape never decodes to more bytes than it takes
  char* w = out.data();
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n;) {
    const char c = in[i];
    if (c != '\\') {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
      *w++ = c;
      ++i;
      continue;
    }
    if (i + 1 >= n) return false;
    const char e = in[i + 1];
    if (e == '/' || e == '"' || e == '\\') {
      *w++ = e;
      i += 2;
      continue;
    }
    if (e != 'u' || i + 6 > n) return false;
    unsigned cp = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      const int h = HexValue(in[k]);
      if (h < 0) return false;
      cp = cp << 4 | static_cast<unsigned>(h);
    }
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp < 0x80) {
      *w++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *w++ = static_cast<char>(0xC0 | cp >> 6);
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *w++ = static_cast<char>(0xE0 | cp >> 12);
      *w++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    i += 6;
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
  return true;
}

// A member's text: a string without its quotes and with its escapes resolved (names may
// also arrive as raw UTF-8, which passes through; broken bytes become U+FFFD), anything
// else as written.
std::string MemberText(std::string_view raw) {
  if (!IsQuoted(raw)) return std::string(raw);
  const std::string_view inner = raw.substr(1, raw.size() - 2);
  std::string text;
  if (DecodeCommonEscapes(inner, text)) return text;
  text = UnescapeUnicode(inner);
  if (!IsValidUtf8(text)) text = ToValidUtf8(text);
  return text;
}

std::int64_t ReadInt64(std::string_view text) {
  std::int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

struct EntryMembers {
  std::string_view fsId, size, isdir, serverFilename, path;
  bool hasFsId = false, hasSize = false, hasIsdir = false, hasName = false, hasPath = false;
};

void AddEntry(const EntryMembers& e, Listing& out) {
  if (!e.hasFsId || !e.hasIsdir || !e.hasPath) return;
  if (e.isdir == "1") {
    if (!e.hasName) return;
    ListingRow row;
    row.name = MemberText(e.serverFilename);
    row.path = MemberText(e.path);
    row.fsId = MemberText(e.fsId);
    row.folder = true;
    out.folders.push_back(std::move(row));
  } else if (e.isdir == "0") {
    if (!e.hasSize) return;
    ListingRow row;
    row.path = MemberText(e.path);
    const std::size_t slash = row.path.rfind('/');
    row.name = slash == std::string::npos ? row.path : row.path.substr(slash + 1);
    row.fsId = MemberText(e.fsId);
    row.sizeBytes = ReadInt64(e.size);
    out.files.push_back(std::move(row));
  }
}

// Reads the entries of the "list" array that starts at `i` (at "["), counting them in
// `entries`. False when the text ends before the array does.
bool ReadList(std::string_view s, std::size_t i, Listing& out, std::size_t& entries) {
  i = SkipSpace(s, i + 1);
  while (i < s.size() && s[i] != ']') {
    ++entries;
    std::size_t end;
    if (s[i] == '{') {
      EntryMembers e;
      end = ForEachMember(s, i, [&e](std::string_view key, std::string_view value) {
        if (key == "fs_id" && !e.hasFsId) {
          e.fsId = value, e.hasFsId = true;
        } else if (key == "size" && !e.hasSize) {
          e.size = value, e.hasSize = true;
        } else if (key == "isdir" && !e.hasIsdir) {
          e.isdir = value, e.hasIsdir = true;
        } else if (key == "server_filename" && !e.hasName) {
          e.serverFilename = value, e.hasName = true;
        } else if (key == "path" && !e.hasPath) {
          e.path = value, e.hasPath = true;
        }
      });
      if (end == npos) return false;  // a cut-off entry gives no row
      AddEntry(e, out);
    } else {
      end = SkipValue(s, i);
      if (end == npos || end == i) return false;
    }
    i = SkipSpace(s, end);
    if (i < s.size() && s[i] == ',') i = SkipSpace(s, i + 1);
  }
  return i < s.size();
}

Failure NotAListing() { return Failure{Failure::Kind::NotJson, 0, false, {}}; }

}  // namespace

std::size_t ReadListingPage(std::string_view body, Listing& out) {
  std::size_t entries = 0;
  std::size_t i = SkipSpace(body, 0);
  if (i >= body.size() || body[i] != '{') {
    out.failure = NotAListing();
    return entries;
  }
  i = SkipSpace(body, i + 1);
  std::optional<Failure> serviceFailure;
  // The top-level members up to "list"; the list is read in place rather than skipped first.
  while (i < body.size() && body[i] == '"') {
    const std::size_t keyEnd = SkipString(body, i);
    if (keyEnd == npos) break;
    const std::string_view key = body.substr(i + 1, keyEnd - i - 2);
    i = SkipSpace(body, keyEnd);
    if (i >= body.size() || body[i] != ':') break;
    i = SkipSpace(body, i + 1);
    if (key == "list" && i < body.size() && body[i] == '[') {
      const bool whole = ReadList(body, i, out, entries);
      if (serviceFailure) {
        out.failure = serviceFailure;
      } else if (!whole) {
        out.failure = NotAListing();
      }
      return entries;
    }
    const std::size_t valueEnd = SkipValue(body, i);
    if (valueEnd == npos || valueEnd == i) break;
    if (key == "errno") {
      const std::string_view value = body.substr(i, valueEnd - i);
      if (value != "0") {
        Failure failure{Failure::Kind::ServiceErrno, 0, false, {}};
        failure.number = std::strtol(std::string(value).c_str(), nullptr, 10);
        serviceFailure = failure;
      }
    }
    i = SkipSpace(body, valueEnd);
    if (i >= body.size() || body[i] != ',') break;
    i = SkipSpace(body, i + 1);
  }
  // No list came: the service's refusal when it gave one, else not a listing at all.
  out.failure = serviceFailure ? serviceFailure : NotAListing();
  return entries;
}

Listing ParseListing(std::string_view body) {
  Listing out;
  ReadListingPage(body, out);
  return out;
}

namespace {
// Ten million entries: far beyond any folder, well short of asking for ever.
constexpr int kMaxListPages = 10'000;
}  // namespace

Listing ListFolder(NetdiskApi& api, const std::string& path, const std::atomic<bool>* cancel) {
  Listing out;
  std::string previous;
  for (int page = 1;; ++page) {
    const Reply reply = api.ListDir(path, page, cancel);
    // What arrived of a failed answer is not read: a cut entry list is not the folder.
    if (!reply.ok()) {
      out.failure = reply.failure;
      break;
    }
    // A service that ignores the page would send the same full page for ever: the listing
    // ends there, said to be incomplete, instead of asking without end.
    if (page > 1 && reply.body == previous) {
      out.failure = Failure{Failure::Kind::PagingIgnored, 0, false, {}};
      break;
    }
    if (page >= kMaxListPages) {
      out.failure = Failure{Failure::Kind::TooLarge, 0, false, {}};
      break;
    }
    previous = reply.body;
    ++out.pagesRead;
    const std::size_t entries = ReadListingPage(reply.body, out);
    if (out.failure || entries < static_cast<std::size_t>(kListPageEntries)) break;
  }
  out.incomplete = out.failure.has_value();
  return out;
}

std::string ParentPath(std::string_view current) {
  const std::size_t slash = current.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(current.substr(0, slash));
}

std::string ChildPath(std::string_view current, std::string_view name) {
  std::string path(current);
  path += '/';
  path += name;
  return path;
}

}  // namespace corvina::netdisk
