/*
 * Builds a simulated cloud-drive account from a JSON description, then answers path and fs_id
 * lookups and renders folder listings from it. Account::Parse hands the parsed document to
 * AccountBuilder. The builder reads the settings and fault rules, builds the node tree (written
 * items, "repeat" entries and generated subtrees), and registers every path in byPath_. Only once
 * the whole tree exists does it assign fs_ids and sum folder sizes. ListingArray renders a
 * folder's children as one JSON array, builds it once per folder and caches it under a mutex, and
 * Listing::Slice cuts pages out of that text.
 */
#include "sim/account.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <set>

#include "sim/text_util.h"

namespace corvina::sim {
namespace {

using nlohmann::json;

// Base of default timestamps: each item read and each generated folder takes the next sequence
// number, 97 seconds apart, so the first item read gets 1700000097.
constexpr std::int64_t kBaseTime = 1700000000;
// Automatic ids step by 13 from here, so the first one is 600000000000013, unless that id was
// given explicitly.
constexpr std::uint64_t kFirstAutoId = 600000000000000ULL;

// Maps the text after the last dot, lowercased, to a category; a name with no dot, a trailing dot
// or an unlisted extension gets 6. For example "Clip.MKV" becomes "mkv" and maps to 1.
int CategoryOf(const std::string& name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return 6;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c += 32;
  }
  static const std::map<std::string, int> kByExt = {
      {"mp4", 1}, {"mkv", 1},  {"avi", 1},  {"mov", 1},    {"wmv", 1},  {"flv", 1}, {"rmvb", 1},
      {"mp3", 2}, {"flac", 2}, {"wav", 2},  {"aac", 2},    {"m4a", 2},  {"jpg", 3}, {"jpeg", 3},
      {"png", 3}, {"gif", 3},  {"bmp", 3},  {"webp", 3},   {"txt", 4},  {"doc", 4}, {"docx", 4},
      {"pdf", 4}, {"xls", 4},  {"xlsx", 4}, {"ppt", 4},    {"pptx", 4}, {"md", 4},  {"exe", 5},
      {"apk", 5}, {"msi", 5},  {"dmg", 5},  {"torrent", 7}};
  auto it = kByExt.find(ext);
  return it == kByExt.end() ? 6 : it->second;
}

// Avoids a double slash under the root: ("/", "a") gives "/a", and ("/a", "b") gives "/a/b".
std::string JoinPath(const std::string& parent, const std::string& name) {
  return parent == "/" ? "/" + name : parent + "/" + name;
}

}  // namespace

// An empty word and "none" both mean no fault; an unknown word returns false and leaves *mode
// untouched.
bool ParseFaultMode(const std::string& word, SimFault::Mode* mode) {
  if (word.empty() || word == "none")
    *mode = SimFault::Mode::None;
  else if (word == "html502")
    *mode = SimFault::Mode::Html502;
  else if (word == "empty200")
    *mode = SimFault::Mode::Empty200;
  else if (word == "close_mid_body")
    *mode = SimFault::Mode::CloseMidBody;
  else if (word == "errno")
    *mode = SimFault::Mode::Errno;
  else if (word == "redirect")
    *mode = SimFault::Mode::Redirect302;
  else if (word == "drop")
    *mode = SimFault::Mode::Drop;
  else if (word == "answer")
    *mode = SimFault::Mode::Answer200;
  else
    return false;
  return true;
}

// Exact, case-sensitive match; on a miss *call is left untouched.
bool ParseCallName(const std::string& word, SimCall* call) {
  static const std::map<std::string, SimCall> kCalls = {
      {"home", SimCall::Home},       {"list", SimCall::List},
      {"quota", SimCall::Quota},     {"share", SimCall::Share},
      {"dirsize", SimCall::DirSize}, {"taskquery", SimCall::TaskQuery},
      {"records", SimCall::Records}, {"cancel", SimCall::Cancel}};
  auto it = kCalls.find(word);
  if (it == kCalls.end()) return false;
  *call = it->second;
  return true;
}

// Fills one Account, keeping the state that only matters while building: explicit ids, folders
// with a given size, the next automatic id and the timestamp sequence.
class AccountBuilder {
 public:
  explicit AccountBuilder(Account& account) : account_(account) {}

  // The order matters: the tree must be complete before AssignIds so that automatic ids can skip
  // every explicit id, wherever it appears. Any json exception, such as a missing "name" or a
  // wrong type, becomes the error text. The root moves into the account only on success.
  bool Build(const json& doc, std::string* error) {
    error_ = error;
    if (!doc.is_object()) return Fail("the account description is not a JSON object");
    try {
      account_.name = doc.value("account_name", std::string("corvina"));
      account_.user = doc.value("user", std::string("demo"));
      account_.password = doc.value("password", std::string("demo"));
      account_.showHint = doc.value("show_hint", false);
      account_.shareLimit = doc.value("share_limit", -1);
      if (doc.contains("listPageSize")) {
        account_.listPageSize = doc["listPageSize"].get<int>();
        // A given page size must be 0 or more; without the key the account keeps its own default.
        if (account_.listPageSize < 0) return Fail("\"listPageSize\" must be 0 or more");
      }
      if (doc.contains("faults") && !ReadFaults(doc["faults"])) return false;

      auto root = std::make_unique<Node>();
      root->isDir = true;
      root->path = "/";
      root->name = "";
      // The root is registered before its children are read, so "repeat" lookups can reject it and
      // rootPtr can find it; being fs_id 0, it never enters byId_.
      account_.byPath_["/"] = root.get();
      if (doc.contains("tree") && !ReadChildren(doc["tree"], *root)) return false;
      account_.byId_.reserve(account_.byPath_.size());
      AssignIds(*root);
      std::uint64_t used = SumSizes(*root);
      // The quota in use defaults to the summed sizes of all real items.
      account_.quotaUsed = doc.value("quota_used", used);
      account_.quotaTotal = doc.value("quota_total", std::uint64_t{2199023255552ULL});  // 2 TiB
      account_.root_ = std::move(root);
    } catch (const json::exception& e) {
      return Fail(std::string("bad account description: ") + e.what());
    }
    return true;
  }

 private:
  bool Fail(const std::string& text) {
    if (error_) *error_ = text;
    return false;
  }

  // Each key must name a call, and its value is one rule object or an array of them, appended in
  // order to that call's list.
  bool ReadFaults(const json& faults) {
    if (!faults.is_object()) return Fail("\"faults\" must be an object");
    for (auto& [key, value] : faults.items()) {
      SimCall call;
      if (!ParseCallName(key, &call)) return Fail("unknown call in \"faults\": " + key);
      // One fault, or several that the call's answers try in order.
      const json rules = value.is_array() ? value : json::array({value});
      for (const json& rule : rules) {
        if (!rule.is_object()) return Fail("a fault of " + key + " must be an object");
        SimFault fault;
        if (!ParseFaultMode(rule.value("mode", std::string()), &fault.mode)) {
          return Fail("unknown fault mode for " + key);
        }
        fault.delayMs = rule.value("delay_ms", 0);
        fault.times = rule.value("times", -1);
        fault.errnoValue = rule.value("errno", 0);
        fault.location = rule.value("location", std::string());
        fault.body = rule.value("body", std::string());
        fault.fsId = rule.value("fs_id", std::uint64_t{0});
        fault.path = rule.value("path", std::string());
        fault.page = rule.value("page", 0);
        // Checked with contains because the 0 default above cannot tell a missing "errno" from an
        // explicit 0.
        if (fault.mode == SimFault::Mode::Errno && !rule.contains("errno")) {
          return Fail("an errno fault of " + key + " needs \"errno\"");
        }
        if (fault.mode == SimFault::Mode::Redirect302 && fault.location.empty()) {
          return Fail("a redirect of " + key + " needs \"location\"");
        }
        account_.faults[call].push_back(fault);
      }
    }
    return true;
  }

  // Reads one folder's items. The children end up as all folders first, then all files, each group
  // in written order. A "repeat" item takes no path or id of its own; it points at an item already
  // registered earlier in the document, and that item must not be the root.
  bool ReadChildren(const json& items, Node& parent) {
    if (!items.is_array()) return Fail("folder contents must be an array: " + parent.path);
    std::vector<std::unique_ptr<Node>> folders, files;
    for (const json& item : items) {
      auto node = std::make_unique<Node>();
      if (item.contains("repeat")) {
        const Node* target = account_.FindPath(NormalizePath(item["repeat"].get<std::string>()));
        if (!target || target == account_.byPath_.at("/")) {
          return Fail("\"repeat\" in " + parent.path + " names no item written before it");
        }
        node->repeatOf = target;
        (target->isDir ? folders : files).push_back(std::move(node));
        continue;
      }
      node->name = item.at("name").get<std::string>();
      if (node->name.empty() || node->name.find('/') != std::string::npos || node->name == "." ||
          node->name == "..") {
        return Fail("bad item name in " + parent.path);
      }
      node->path = JoinPath(parent.path, node->name);
      // A second item with the same full path fails the whole build.
      if (!account_.byPath_.emplace(node->path, node.get()).second) {
        return Fail("duplicate item " + node->path);
      }
      // An item is a folder when it has "children" or "generate", or says "folder": true.
      node->isDir =
          item.contains("children") || item.contains("generate") || item.value("folder", false);
      node->shareable = item.value("shareable", true);
      node->fsId = item.value("fs_id", std::uint64_t{0});
      // An fs_id of 0 or none means one is assigned later; nonzero explicit ids must be unique
      // among themselves.
      if (node->fsId != 0 && !explicitIds_.insert(node->fsId).second) {
        return Fail("duplicate fs_id at " + node->path);
      }
      std::int64_t when = kBaseTime + 97 * static_cast<std::int64_t>(++sequence_);
      node->mtime = item.value("mtime", when);
      node->ctime = item.value("ctime", node->mtime);
      if (node->isDir) {
        node->category = 6;
        // A given folder size is remembered so that SumSizes leaves it in place.
        if (item.contains("size")) {
          node->size = item["size"].get<std::uint64_t>();
          sizeGiven_.insert(node.get());
        }
        if (item.contains("size_polls")) {
          const json& polls = item["size_polls"];
          if (polls.is_string() && polls.get<std::string>() == "never") {
            node->sizeNever = true;
          } else {
            node->sizePolls = polls.get<int>();
          }
        }
        // Written children are read before generation, so generated folders and files come after
        // them.
        if (item.contains("children") && !ReadChildren(item["children"], *node)) return false;
        if (item.contains("generate") && !Generate(item["generate"], *node)) return false;
        folders.push_back(std::move(node));
      } else {
        node->size = item.value("size", std::uint64_t{0});
        node->category = CategoryOf(node->name);
        files.push_back(std::move(node));
      }
    }
    for (auto& node : folders) parent.children.push_back(std::move(node));
    for (auto& node : files) parent.children.push_back(std::move(node));
    return true;
  }

  // {"files": N, "name": "f{n}.bin", "size": S, "folders": K, "depth": D,
  //  "folder_name": "d{n}"}: N files numbered from 1 after the folder's other items, and
  // K sub-folders numbered from 1 after its other folders, each generated the same way
  // with D - 1 levels left (D defaults to 1 when K is given).
  bool Generate(const json& spec, Node& folder) {
    // Validates the counts before anything is built. Depth defaults to 1 only when folders are
    // asked for, and folders and depth must be both zero or both positive.
    GeneratedTree tree;
    const long long files = spec.value("files", 0LL);
    const long long folders = spec.value("folders", 0LL);
    const long long depth = spec.value("depth", folders > 0 ? 1LL : 0LL);
    tree.files = static_cast<std::size_t>(files);
    tree.folders = static_cast<std::size_t>(folders);
    tree.depth = static_cast<int>(depth);
    tree.size = spec.value("size", std::uint64_t{0});
    if (files < 0 || folders < 0 || depth < 0 || depth > 1000 || (folders > 0) != (depth > 0)) {
      return Fail("bad generated counts in " + folder.path);
    }
    // Items in all: files + folders * (1 + files) at each level below, at most ten million.
    double items = static_cast<double>(files), level = 1;
    // Worked count for files 10, folders 3, depth 2: 10 + 3*11 + 9*11 = 142. The loop stops early
    // once past the limit so the product cannot grow without bound.
    for (long long d = 0; d < depth && items <= kMaxGeneratedItems; ++d) {
      level *= static_cast<double>(folders);
      items += level * static_cast<double>(1 + files);
    }
    if (items > kMaxGeneratedItems) return Fail("too many generated items in " + folder.path);
    if (!SplitPattern(spec.value("name", std::string("file{n}.bin")), tree.fileName) ||
        !SplitPattern(spec.value("folder_name", std::string("d{n}")), tree.folderName)) {
      return Fail("generated name needs {n}: " + folder.path);
    }
    // Reserves room for every item counted above, so byPath_ does not rehash during generation.
    account_.byPath_.reserve(account_.byPath_.size() + static_cast<std::size_t>(items));
    return GenerateInto(tree, folder, tree.depth);
  }

  static constexpr double kMaxGeneratedItems = 10'000'000;

  struct Pattern {
    std::string before, after;
  };
  struct GeneratedTree {
    std::size_t files = 0, folders = 0;
    int depth = 0;
    std::uint64_t size = 0;
    Pattern fileName, folderName;
  };

  // Splits at the first "{n}" only; any later "{n}" stays literal. For example "f{n}.bin" gives
  // before "f" and after ".bin".
  static bool SplitPattern(const std::string& pattern, Pattern& out) {
    const std::size_t mark = pattern.find("{n}");
    if (mark == std::string::npos) return false;
    out.before = pattern.substr(0, mark);
    out.after = pattern.substr(mark + 3);
    return true;
  }

  // Marks the folder generated, which changes its default page size. All items made by one call
  // share a single timestamp. Subfolders recurse depth-first with one level fewer, each getting
  // the same files. At levelsLeft 0 only files are made.
  bool GenerateInto(const GeneratedTree& tree, Node& folder, int levelsLeft) {
    folder.generated = true;
    std::int64_t when = kBaseTime + 97 * static_cast<std::int64_t>(++sequence_);
    // Generated folders go after the folder's other folders, before its files.
    std::vector<std::unique_ptr<Node>> subfolders;
    for (std::size_t n = 1; levelsLeft > 0 && n <= tree.folders; ++n) {
      auto node = NewGenerated(tree.folderName, n, folder);
      if (!node) return false;
      node->isDir = true;
      node->ctime = node->mtime = when;
      if (!GenerateInto(tree, *node, levelsLeft - 1)) return false;
      subfolders.push_back(std::move(node));
    }
    // Generated folders are inserted before the first file, so the folders-then-files order set by
    // ReadChildren holds.
    auto firstFile = std::find_if(folder.children.begin(), folder.children.end(),
                                  [](const auto& child) { return !IsFolder(*child); });
    folder.children.insert(firstFile, std::make_move_iterator(subfolders.begin()),
                           std::make_move_iterator(subfolders.end()));
    // The category comes from the first file's name and is shared by all of them, since only the
    // number changes.
    const int category = CategoryOf(tree.fileName.before + "1" + tree.fileName.after);
    folder.children.reserve(folder.children.size() + tree.files);
    for (std::size_t n = 1; n <= tree.files; ++n) {
      auto node = NewGenerated(tree.fileName, n, folder);
      if (!node) return false;
      node->size = tree.size;
      node->category = category;
      node->ctime = node->mtime = when;
      folder.children.push_back(std::move(node));
    }
    return true;
  }

  // A generated name can collide with a written item or another pattern; this sets the error and
  // returns null, which aborts the build.
  std::unique_ptr<Node> NewGenerated(const Pattern& name, std::size_t n, const Node& parent) {
    auto node = std::make_unique<Node>();
    node->name = name.before + std::to_string(n) + name.after;
    node->path = JoinPath(parent.path, node->name);
    if (!account_.byPath_.emplace(node->path, node.get()).second) {
      Fail("duplicate item " + node->path);
      return nullptr;
    }
    return node;
  }

  static bool IsFolder(const Node& node) {
    return node.repeatOf ? node.repeatOf->isDir : node.isDir;
  }

  // Pre-order walk. Repeats are skipped because listings use their target's id. Automatic ids keep
  // stepping by 13 past any explicitly taken value.
  void AssignIds(Node& node) {
    if (node.repeatOf) return;
    if (node.fsId == 0 && &node != rootPtr()) {
      do {
        nextId_ += 13;
      } while (explicitIds_.count(nextId_));
      node.fsId = nextId_;
    }
    if (node.fsId != 0) account_.byId_[node.fsId] = &node;
    for (auto& child : node.children) AssignIds(*child);
  }

  const Node* rootPtr() const { return account_.byPath_.at("/"); }

  // Repeats count 0 so a shared item is not counted twice. The return value is always the
  // children's sum, so a folder with a given size of 100 holding one 5-byte file keeps size 100
  // but adds only 5 to its parent.
  std::uint64_t SumSizes(Node& node) {
    if (node.repeatOf) return 0;
    if (!node.isDir) return node.size;
    std::uint64_t total = 0;
    for (auto& child : node.children) total += SumSizes(*child);
    if (!sizeGiven_.count(&node)) node.size = total;
    return total;
  }

  Account& account_;
  std::string* error_ = nullptr;
  std::set<std::uint64_t> explicitIds_;
  std::set<const Node*> sizeGiven_;
  std::uint64_t nextId_ = kFirstAutoId;
  std::size_t sequence_ = 0;
};

std::unique_ptr<Account> Account::Parse(const std::string& text, std::string* error) {
  // Parsing without exceptions yields a discarded value for invalid text, checked just below.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    if (error) *error = "the account description is not valid JSON";
    return nullptr;
  }
  auto account = std::make_unique<Account>();
  if (!AccountBuilder(*account).Build(doc, error)) return nullptr;
  return account;
}

const Node* Account::FindPath(const std::string& normalizedPath) const {
  auto it = byPath_.find(normalizedPath);
  return it == byPath_.end() ? nullptr : it->second;
}

const Node* Account::FindId(std::uint64_t fsId) const {
  auto it = byId_.find(fsId);
  return it == byId_.end() ? nullptr : it->second;
}

// starts holds the offset of each entry's "{". The slice runs from entry `first` to just before
// the comma ahead of entry first+count, or else to just before the closing "]". For
// "[{a},{b},{c}]", with starts 1, 5 and 9, Slice(1,1) copies offsets 5 to 8 and returns "[{b}]".
std::string Account::Listing::Slice(std::size_t first, std::size_t count) const {
  if (first >= starts.size() || count == 0) return "[]";
  std::size_t end = first + count < starts.size() ? starts[first + count] - 1  // before its ","
                                                  : text.size() - 1;           // before the "]"
  std::string out;
  out.reserve(end - starts[first] + 2);
  out += '[';
  out.append(text, starts[first], end - starts[first]);
  out += ']';
  return out;
}

// A negative account setting means a per-folder default: 0 for generated folders, kMaxListPage for
// others.
int Account::DefaultListPage(const Node* folder) const {
  if (listPageSize >= 0) return listPageSize;
  return folder->generated ? 0 : kMaxListPage;
}

// The cache is keyed by folder pointer and holds shared, immutable listings. The lock covers the
// build, so concurrent callers for one folder build it only once. A repeat entry is written from
// its target, with the target's id, name and path. Folders always show size 0 here, whatever their
// summed or given size.
std::shared_ptr<const Account::Listing> Account::ListingArray(const Node* folder) const {
  std::lock_guard<std::mutex> lock(cacheMutex_);
  auto it = listingCache_.find(folder);
  if (it != listingCache_.end()) return it->second;
  auto listing = std::make_shared<Listing>();
  std::string* text = &listing->text;
  listing->starts.reserve(folder->children.size());
  text->reserve(64 + folder->children.size() * 200);
  *text += '[';
  bool first = true;
  for (const auto& item : folder->children) {
    const Node* child = item->repeatOf ? item->repeatOf : item.get();
    if (!first) *text += ',';
    first = false;
    listing->starts.push_back(text->size());
    // The member order is the service's: clients read entries by it.
    *text += "{\"fs_id\":";
    *text += std::to_string(child->fsId);
    *text += ",\"size\":";
    *text += std::to_string(child->isDir ? 0 : child->size);
    *text += ",\"category\":";
    *text += std::to_string(child->category);
    *text += ",\"isdir\":";
    *text += child->isDir ? '1' : '0';
    *text += ",\"server_filename\":\"";
    AppendJsonEscaped(*text, child->name);
    *text += "\",\"share\":0,\"path\":\"";
    AppendJsonEscaped(*text, child->path);
    *text += "\",\"local_ctime\":";
    *text += std::to_string(child->ctime);
    *text += ",\"server_mtime\":";
    *text += std::to_string(child->mtime);
    *text += '}';
  }
  *text += ']';
  listingCache_.emplace(folder, listing);
  return listing;
}

}  // namespace corvina::sim
