/*
 * Lists a folder tree depth first by keeping a stack of folders still to read and reading one
 * folder at a time through ReadFolderPages. Each page's sub-folders are checked against the paths
 * and fs_ids already met and against the depth bound, and its files are kept up to the file bound.
 * A folder's sub-folders go on the stack only after all its pages are read, first one on top. A
 * cancellation, checked between folders and through the page callback, drops the files gathered so
 * far.
 */
#include "netdisk/tree_listing.h"

#include <string_view>
#include <unordered_set>
#include <utility>

namespace corvina::netdisk {
namespace {

// A path as a key: runs of "/" count as one and a trailing "/" is dropped, so the browse
// box's "//a" and the service's "/a" name the same folder; "" and "/" are the top folder.
std::string PathKey(std::string_view path) {
  std::string key;
  key.reserve(path.size() + 1);
  for (char c : path) {
    // Repeated slashes collapse into one: "//a//b/" becomes "/a/b/" here and "/a/b" below.
    if (c == '/' && !key.empty() && key.back() == '/') continue;
    key += c;
  }
  // A relative "a" becomes "/a", and "" becomes "/".
  if (key.empty() || key.front() != '/') key.insert(key.begin(), '/');
  // The size check keeps "/" itself as the top folder's key.
  if (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

struct PendingFolder {
  std::string path;
  int depth = 0;
};

class TreeWalk {
 public:
  TreeWalk(NetdiskApi& api, const TreeLimits& limits, const TreeProgressCallback& progress,
           const std::atomic<bool>* cancel)
      : api_(api), limits_(limits), progress_(progress), cancel_(cancel) {}

  TreeListing Run(const std::string& path) {
    // Seeding the root's key means an entry that names the listed folder itself is counted as met
    // twice, not read again.
    seenPaths_.insert(PathKey(path));
    pending_.push_back({path, 0});
    while (!pending_.empty() && !Stopped()) {
      PendingFolder folder = std::move(pending_.back());
      pending_.pop_back();
      ReadFolder(folder);
    }
    if (Cancelled()) {
      out_.cancelled = true;
      out_.files = {};
      out_.failedFolders.clear();
    }
    return std::move(out_);
  }

 private:
  bool Cancelled() const { return cancel_ && cancel_->load(); }
  bool Stopped() const { return out_.fileLimitReached || Cancelled(); }

  void ReadFolder(const PendingFolder& folder) {
    std::vector<PendingFolder> subfolders;
    Listing listing;
    // The callback runs once per page and returns whether to read on. Sub-folders are collected,
    // not pushed, so every file of this folder comes before any file below it, whatever the page
    // size.
    ReadFolderPages(api_, folder.path, listing, cancel_, [&](Listing& page) {
      for (ListingRow& row : page.folders) TakeFolder(row, folder.depth + 1, subfolders);
      for (ListingRow& row : page.files) {
        // Exactly maxFiles are kept; the flag is set only when one more file turns up, so a tree
        // of exactly maxFiles files does not set it.
        if (out_.files.size() == limits_.maxFiles) {
          out_.fileLimitReached = true;
          break;
        }
        out_.files.push_back(std::move(row));
      }
      page.folders.clear();
      page.files.clear();
      Report();
      return !Stopped();
    });
    // A cancelled folder is neither counted as read nor noted as failed.
    if (Cancelled()) return;
    if (listing.failure) out_.failedFolders.push_back({folder.path, *listing.failure});
    ++out_.foldersRead;
    Report();
    // The first sub-folder is read next, and everything below it before its next sibling.
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) {
      pending_.push_back(std::move(*it));
    }
  }

  void TakeFolder(ListingRow& row, int depth, std::vector<PendingFolder>& subfolders) {
    // Both sets are filled even when the other check fails, and before the depth check, so a
    // too-deep folder met again counts as met twice.
    const bool newPath = seenPaths_.insert(PathKey(row.path)).second;
    // An entry without an fs_id can only match by path.
    const bool newId = row.fsId.empty() || seenIds_.insert(row.fsId).second;
    if (!newPath || !newId) {
      ++out_.foldersMetTwice;
      return;
    }
    // The listed folder is depth 0; with maxDepth 100 a folder at depth 101 is counted and not
    // read.
    if (depth > limits_.maxDepth) {
      ++out_.foldersTooDeep;
      return;
    }
    subfolders.push_back({std::move(row.path), depth});
  }

  void Report() {
    if (progress_) progress_(TreeProgress{out_.foldersRead, out_.files.size()});
  }

  NetdiskApi& api_;
  const TreeLimits& limits_;
  const TreeProgressCallback& progress_;
  const std::atomic<bool>* cancel_;
  TreeListing out_;
  // Folders still to read, the next one at the back.
  std::vector<PendingFolder> pending_;
  std::unordered_set<std::string> seenPaths_;
  std::unordered_set<std::string> seenIds_;
};

}  // namespace

TreeListing ListTree(NetdiskApi& api, const std::string& path, const TreeLimits& limits,
                     const TreeProgressCallback& progress, const std::atomic<bool>* cancel) {
  return TreeWalk(api, limits, progress, cancel).Run(path);
}

}  // namespace corvina::netdisk
