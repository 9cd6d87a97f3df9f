// Listing a folder with every folder below it: the files of a whole tree, for the import of
// everything under the browsed folder.
//
// Order: depth first. A folder's own files come first, in the service's order, then each of
// its sub-folders in the service's order, each with everything below it before the next one
// (the order `ls -R` shows). The order is the same for the same tree whatever the page size.
//
// Bounds: at most `maxFiles` files are kept and folders deeper than `maxDepth` are not read;
// each bound, when it bites, is said in the result. A folder is read at most once, even when
// the service shows it twice (the same fs_id or the same path, as when an item moves while
// the pages are read). A folder whose listing fails is noted with its reason and the rest of
// the tree is read on.
//
// Threads: ListTree runs on the caller's thread (a worker's) and calls `progress` there; the
// callback must hand what it shows to the window's thread itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "netdisk/netdisk.h"

namespace corvina::netdisk {

struct TreeLimits {
  std::size_t maxFiles = 1'000'000;
  // Levels of folders read below the listed one: its own sub-folders are level 1.
  int maxDepth = 100;
};

struct TreeProgress {
  std::size_t foldersRead = 0;  // folders whose listing has ended, failed ones included
  std::size_t filesFound = 0;
};
using TreeProgressCallback = std::function<void(const TreeProgress&)>;

// A folder that could not be read whole: where, and why. Files of its pages read before the
// failure are kept.
struct FolderFailure {
  std::string path;
  Failure failure;
};

struct TreeListing {
  std::vector<ListingRow> files;             // in the order above
  std::vector<FolderFailure> failedFolders;  // in the order they were read
  // Cancelled before the end: nothing else here is to be used, and `files` is empty.
  bool cancelled = false;
  // The tree holds more than maxFiles files: `files` holds the first maxFiles, and the
  // listing stopped there.
  bool fileLimitReached = false;
  std::size_t foldersTooDeep = 0;   // folders met below maxDepth, not read
  std::size_t foldersMetTwice = 0;  // folder entries skipped as already met
  std::size_t foldersRead = 0;
};

// Lists `path` ("" or "/" for the top folder) and every folder below it. `progress`, when
// given, is called after every page read. `cancel` is passed to every call and looked at
// between them.
TreeListing ListTree(NetdiskApi& api, const std::string& path, const TreeLimits& limits = {},
                     const TreeProgressCallback& progress = {},
                     const std::atomic<bool>* cancel = nullptr);

}  // namespace corvina::netdisk
