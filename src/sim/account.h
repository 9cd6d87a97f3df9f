// The account the simulated netdisk serves: sign-in values, capacity, the tree of folders and
// files, and the faults it starts with. Built once from the account description (JSON) and
// read-only afterwards, so the server threads share it without locks (the listing cache has
// its own lock).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/simulator.h"

namespace corvina::sim {

struct Node {
  std::string name;
  std::string path;  // "/a/b"; "/" for the top folder
  std::uint64_t fsId = 0;
  bool isDir = false;
  std::uint64_t size = 0;  // a file's bytes; a folder's total (given, or the sum of its files)
  bool shareable = true;
  int sizePolls = 0;       // folders: answers "running" this many times before the size
  bool sizeNever = false;  // folders: the size task never finishes
  bool generated = false;  // folders: holds generated items
  // A repeated entry: the folder's listing shows the entry of this item once more here. It
  // has no path, fs_id or size of its own.
  const Node* repeatOf = nullptr;
  std::int64_t ctime = 0, mtime = 0;
  int category = 6;
  std::vector<std::unique_ptr<Node>> children;  // folders first, then files
};

class Account {
 public:
  // Returns nullptr and sets `error` when the description is not usable.
  static std::unique_ptr<Account> Parse(const std::string& json, std::string* error);

  std::string name;  // the account name the home page states
  std::string user;  // sign-in form values
  std::string password;
  bool showHint = false;  // the sign-in page tells the user name and password (demo accounts)
  std::uint64_t quotaTotal = 0;
  std::uint64_t quotaUsed = 0;
  int shareLimit = -1;
  int listPageSize = -1;  // "listPageSize": entries of an unpaged listing (0: all); -1: not given
  std::map<SimCall, std::vector<SimFault>> faults;

  const Node* root() const { return root_.get(); }
  const Node* FindPath(const std::string& normalizedPath) const;
  const Node* FindId(std::uint64_t fsId) const;

  // The JSON array of a folder's entries, built on first use and kept, with where each entry
  // starts, so a page of it is one copy.
  struct Listing {
    std::string text;                 // "[{…},{…}]"
    std::vector<std::size_t> starts;  // the offset of each entry's "{"
    // The array of entries [first, first + count) (cut at the end of the folder).
    std::string Slice(std::size_t first, std::size_t count) const;
  };
  std::shared_ptr<const Listing> ListingArray(const Node* folder) const;

  // How many entries an unpaged listing of `folder` holds at most (0: all): the account's
  // "listPageSize" when given, else the whole folder for a generated one and 1000 for others.
  int DefaultListPage(const Node* folder) const;

 private:
  std::unique_ptr<Node> root_;
  std::unordered_map<std::string, Node*> byPath_;
  std::unordered_map<std::uint64_t, Node*> byId_;
  mutable std::mutex cacheMutex_;
  mutable std::unordered_map<const Node*, std::shared_ptr<const Listing>> listingCache_;

  friend class AccountBuilder;
};

// "html502", "empty200", "close_mid_body", "errno", "redirect", "drop" or "" ; false for an
// unknown word.
bool ParseFaultMode(const std::string& word, SimFault::Mode* mode);
// "home", "list", "quota", "share", "dirsize", "taskquery", "records", "cancel"; false for an
// unknown word.
bool ParseCallName(const std::string& word, SimCall* call);

}  // namespace corvina::sim
