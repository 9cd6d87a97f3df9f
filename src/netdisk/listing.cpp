// Reading a folder listing. The service's answer is {"errno":0,...,"list":[{entry},...],...};
// each entry is read on its own, member by member, so a row never mixes the fs_id of one
// item with the path of the next. The in-place scanner keeps a 100,000-entry answer well
// under a tenth of a second.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "netdisk/json_scan.h"
#include "netdisk/netdisk.h"
#include "text/encoding.h"

namespace corvina::netdisk {
namespace {

using scan::ForEachMember;
using scan::MemberText;
using scan::npos;
using scan::SkipSpace;
using scan::SkipString;
using scan::SkipValue;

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

// The fs_ids of the rows a page added (its folders, then its files), which tell one page
// from another: the answers themselves differ in their request_id even when the entries
// are the same.
std::vector<std::string> IdsAdded(const Listing& out, std::size_t foldersBefore,
                                  std::size_t filesBefore) {
  std::vector<std::string> ids;
  ids.reserve(out.folders.size() - foldersBefore + out.files.size() - filesBefore);
  for (std::size_t i = foldersBefore; i < out.folders.size(); ++i) {
    ids.push_back(out.folders[i].fsId);
  }
  for (std::size_t i = filesBefore; i < out.files.size(); ++i) ids.push_back(out.files[i].fsId);
  return ids;
}
}  // namespace

void ReadFolderPages(NetdiskApi& api, const std::string& path, Listing& out,
                     const std::atomic<bool>* cancel,
                     const std::function<bool(Listing&)>& afterPage) {
  std::vector<std::string> previousIds;
  for (int page = 1;; ++page) {
    const Reply reply = api.ListDir(path, page, cancel);
    // What arrived of a failed answer is not read: a cut entry list is not the folder.
    if (!reply.ok()) {
      out.failure = reply.failure;
      break;
    }
    if (page >= kMaxListPages) {
      out.failure = Failure{Failure::Kind::TooLarge, 0, false, {}};
      break;
    }
    const std::size_t foldersBefore = out.folders.size(), filesBefore = out.files.size();
    const std::size_t entries = ReadListingPage(reply.body, out);
    std::vector<std::string> ids = IdsAdded(out, foldersBefore, filesBefore);
    // A service that ignores the page would send the same full page for ever: the listing
    // ends there, said to be incomplete and without the repeated rows, instead of asking
    // without end.
    if (page > 1 && !ids.empty() && ids == previousIds) {
      out.folders.resize(foldersBefore);
      out.files.resize(filesBefore);
      out.failure = Failure{Failure::Kind::PagingIgnored, 0, false, {}};
      break;
    }
    previousIds = std::move(ids);
    ++out.pagesRead;
    const bool last = out.failure || entries < static_cast<std::size_t>(kListPageEntries);
    if ((afterPage && !afterPage(out)) || last) break;
  }
  out.incomplete = out.failure.has_value();
}

Listing ListFolder(NetdiskApi& api, const std::string& path, const std::atomic<bool>* cancel) {
  Listing out;
  ReadFolderPages(api, path, out, cancel, {});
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
