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
  std::int64_t ctime = 0, mtime = 0;
  int category = 6;
  std::vector<std::unique_ptr<Node>> children;  // folders first, then files
};

class Account {
 public:
  // Returns nullptr and sets `error` when the description is not usable.
  static std::unique_ptr<Account> Parse(const std::string& json, std::string* error);

  std::string name;      // the account name the home page states
  std::string user;      // sign-in form values
  std::string password;
  bool showHint = false;  // the sign-in page tells the user name and password (demo accounts)
  std::uint64_t quotaTotal = 0;
  std::uint64_t quotaUsed = 0;
  int shareLimit = -1;
  std::map<SimCall, SimFault> faults;

  const Node* root() const { return root_.get(); }
  const Node* FindPath(const std::string& normalizedPath) const;
  const Node* FindId(std::uint64_t fsId) const;

  // The JSON array of a folder's entries, built on first use and kept.
  std::shared_ptr<const std::string> ListingArray(const Node* folder) const;

 private:
  std::unique_ptr<Node> root_;
  std::unordered_map<std::string, Node*> byPath_;
  std::unordered_map<std::uint64_t, Node*> byId_;
  mutable std::mutex cacheMutex_;
  mutable std::unordered_map<const Node*, std::shared_ptr<const std::string>> listingCache_;

  friend class AccountBuilder;
};

// "html502", "empty200", "close_mid_body" or "" ; false for an unknown word.
bool ParseFaultMode(const std::string& word, SimFault::Mode* mode);
// "home", "list", "quota", "share", "dirsize", "taskquery"; false for an unknown word.
bool ParseCallName(const std::string& word, SimCall* call);

}  // namespace corvina::sim
