// Listing a whole tree with the real client against the simulated netdisk over TLS: the
// order, the paging of each folder, failing folders, the limits, folders shown twice and a
// cancel; and the queue rows the tree's files become.
#include "netdisk/tree_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "http/cookies.h"
#include "queue/from_listing.h"
#include "queue/share_queue.h"
#include "scripted_netdisk.h"
#include "signed_in.h"
#include "sim/simulator.h"
#include "tree_account.h"

namespace corvina::netdisk {
namespace {

using sim::SimCall;
using sim::SimFault;
using sim::Simulator;

using corvina::testing::kTreeAccount;
using corvina::testing::kTreeFiles;
using corvina::testing::TreePaths;

// Keeps the listing's order, which the tests compare with TreePaths().
std::vector<std::string> PathsOf(const std::vector<ListingRow>& rows) {
  std::vector<std::string> paths;
  paths.reserve(rows.size());
  for (const auto& row : rows) paths.push_back(row.path);
  return paths;
}

// -1 marks a non-hex character, which makes PercentDecoded copy a malformed escape as it stands.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes %XX byte by byte, so %2F gives '/' (2*16+15 = 47) and a multi-byte UTF-8 name is rebuilt
// from its bytes. A '%' without two hex digits after it is copied unchanged, and '+' is not turned
// into a space.
std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// In "dir=%2Fa&page=2", key "page" is found at 9 and its value starts at 14. No '&' follows, so
// find gives npos, npos - 14 makes substr run to the end, and the result is "2". A missing key
// gives "".
std::string ValueOf(const std::string& query, const std::string& key) {
  const std::size_t at = query.find(key + "=");
  if (at == std::string::npos) return "";
  const std::size_t from = at + key.size() + 1;
  return query.substr(from, query.find('&', from) - from);
}

// One simulator serves every test of the fixture. Each test gets a fresh signed-in session and an
// empty request log.
class TreeListingTest : public ::testing::Test {
 protected:
  // Built and started once for the whole suite, and deleted in TearDownTestSuite.
  static void SetUpTestSuite() {
    sim::SimOptions options;
    options.accountJson = kTreeAccount;
    sim_ = new Simulator(options);
    ASSERT_TRUE(sim_->Start()) << sim_->lastError();
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  // Clearing faults and requests keeps an earlier test's fault out of this one and keeps
  // PagesAsked to this test's own requests.
  void SetUp() override {
    ASSERT_NE(sim_, nullptr);
    sim_->ClearFaults();
    sim_->ClearRequests();
    api_ = corvina::testing::SignedInSession(*sim_);
  }

  // Each listed folder (as the service names it) with the pages asked for, in order.
  static std::map<std::string, std::vector<int>> PagesAsked() {
    std::map<std::string, std::vector<int>> pages;
    for (const auto& request : sim_->Requests()) {
      // Only list requests count. The query is everything after '?'.
      if (request.target.rfind("/api/list?", 0) != 0) continue;
      const std::string query = request.target.substr(request.target.find('?') + 1);
      std::string dir = PercentDecoded(ValueOf(query, "dir"));
      while (dir.size() > 1 && dir[1] == '/') dir.erase(0, 1);
      // Pages are kept in the order they were asked, so a folder read twice would show its page 1
      // twice.
      pages[dir].push_back(std::stoi(ValueOf(query, "page")));
    }
    return pages;
  }

  static Simulator* sim_;
  std::shared_ptr<Session> api_;
};
Simulator* TreeListingTest::sim_ = nullptr;

// The walk is depth-first and pages each folder to its end: 一千 and 千零一 take two pages each and the
// other five folders one, nine pages in all.
TEST_F(TreeListingTest, ListsEveryFileDepthFirstAndPagesEachFolderToItsEnd) {
  std::vector<TreeProgress> progress;
  const TreeListing tree =
      ListTree(*api_, "/树", {}, [&](const TreeProgress& p) { progress.push_back(p); });

  EXPECT_FALSE(tree.cancelled);
  EXPECT_FALSE(tree.fileLimitReached);
  EXPECT_TRUE(tree.failedFolders.empty());
  EXPECT_EQ(tree.foldersTooDeep, 0u);
  EXPECT_EQ(tree.foldersMetTwice, 0u);
  EXPECT_EQ(tree.foldersRead, 7u);
  ASSERT_EQ(PathsOf(tree.files), TreePaths());
  for (const ListingRow& file : tree.files) {
    ASSERT_EQ(file.fsId, std::to_string(sim_->FsIdOf(file.path))) << file.path;
    ASSERT_EQ(file.name, file.path.substr(file.path.rfind('/') + 1));
  }
  EXPECT_EQ(tree.files.front().sizeBytes, 5);
  EXPECT_EQ(tree.files.back().sizeBytes, 3);

  const std::map<std::string, std::vector<int>> expectedPages = {
      {"/树", {1}},       {"/树/空", {1}},         {"/树/一", {1}},          {"/树/一/九九九", {1}},
      {"/树/一/坏", {1}}, {"/树/一/一千", {1, 2}}, {"/树/一/千零一", {1, 2}}};
  EXPECT_EQ(PagesAsked(), expectedPages);

  // One report per page and one per folder, never going back, ending at the result.
  ASSERT_EQ(progress.size(), 9u + 7u);
  for (std::size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GE(progress[i].foldersRead, progress[i - 1].foldersRead);
    EXPECT_GE(progress[i].filesFound, progress[i - 1].filesFound);
  }
  EXPECT_EQ(progress.back().foldersRead, 7u);
  EXPECT_EQ(progress.back().filesFound, kTreeFiles);

  // The same tree from the top folder, as the browse box writes it after Home, holds it all.
  const TreeListing whole = ListTree(*api_, "/");
  EXPECT_TRUE(whole.failedFolders.empty());
  EXPECT_EQ(whole.files.front().path, "/树外.txt");
  EXPECT_EQ(whole.files.size(), 1 + kTreeFiles + 1);
}

// In each case the fault must show as the only failed folder, with its kind and number. All seven
// folders still count as read, and only the failed folder's files are missing.
TEST_F(TreeListingTest, AFolderThatCannotBeReadIsNamedWithItsReasonAndTheRestIsRead) {
  SimFault errnoFault(SimFault::Mode::Errno);
  errnoFault.errnoValue = -9;
  errnoFault.path = "/树/一/九九九";
  SimFault brokenPage(SimFault::Mode::Html502);
  brokenPage.path = "/树/一/千零一";
  brokenPage.page = 2;
  SimFault wholeFolder(SimFault::Mode::Html502);
  wholeFolder.path = "/树/一/坏";
  struct Case {
    const char* what;
    SimFault fault;
    std::string folder;
    Failure::Kind kind;
    long number;
    std::string firstLost, lastLost;  // the files the failure costs, a run of TreePaths()
  } cases[] = {
      {"the service refuses", errnoFault, "/树/一/九九九", Failure::Kind::ServiceErrno, -9,
       "/树/一/九九九/a1.bin", "/树/一/九九九/a999.bin"},
      {"the second page fails", brokenPage, "/树/一/千零一", Failure::Kind::HttpStatus, 502,
       "/树/一/千零一/c1001.mp4", "/树/一/千零一/c1001.mp4"},
      {"every page fails", wholeFolder, "/树/一/坏", Failure::Kind::HttpStatus, 502,
       "/树/一/坏/坏 掉.txt", "/树/一/坏/坏 掉.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_->SetFault(SimCall::List, c.fault);
    const TreeListing tree = ListTree(*api_, "/树");
    ASSERT_EQ(tree.failedFolders.size(), 1u);
    EXPECT_EQ(tree.failedFolders[0].path, c.folder);
    EXPECT_EQ(tree.failedFolders[0].failure.kind, c.kind);
    EXPECT_EQ(tree.failedFolders[0].failure.number, c.number);
    EXPECT_FALSE(tree.cancelled);
    EXPECT_EQ(tree.foldersRead, 7u);

    std::vector<std::string> expected = TreePaths();
    // The lost files form one run of TreePaths(), erased first to last inclusive. A failed second
    // page of 千零一 costs only its last file; the files of its first page stay.
    const auto first = std::find(expected.begin(), expected.end(), c.firstLost);
    const auto last = std::find(expected.begin(), expected.end(), c.lastLost);
    ASSERT_TRUE(first != expected.end() && last != expected.end());
    expected.erase(first, last + 1);
    EXPECT_EQ(PathsOf(tree.files), expected);
  }
}

// A limit equal to the tree's file count keeps every file and is not reported as reached, while
// maxFiles 0 still asks for 树's first page. With maxDepth 0 only 树 is read, keeping its one file
// and leaving its two subfolders too deep. maxDepth 1 also reads 空 and 一, keeping 2 files and
// leaving 一's four subfolders too deep.
TEST_F(TreeListingTest, LimitsStopTheListingAndSaySo) {
  const std::vector<std::string> all = TreePaths();
  struct Case {
    std::size_t maxFiles;
    int maxDepth;
    std::size_t filesKept;  // the first ones of TreePaths()
    bool fileLimitReached;
    std::size_t foldersTooDeep;
    std::map<std::string, std::vector<int>> pagesAsked;
  } cases[] = {
      {0, 100, 0, true, 0, {{"/树", {1}}}},
      // 一's only file is the second: the limit bites at the first file of 九九九.
      {2,
       100,
       2,
       true,
       0,
       {{"/树", {1}}, {"/树/空", {1}}, {"/树/一", {1}}, {"/树/一/九九九", {1}}}},
      // Stops inside the first page of 一千: its second page and 千零一 are never asked for.
      {1500,
       100,
       1500,
       true,
       0,
       {{"/树", {1}},
        {"/树/空", {1}},
        {"/树/一", {1}},
        {"/树/一/九九九", {1}},
        {"/树/一/坏", {1}},
        {"/树/一/一千", {1}}}},
      {kTreeFiles,
       100,
       kTreeFiles,
       false,
       0,
       {{"/树", {1}},
        {"/树/空", {1}},
        {"/树/一", {1}},
        {"/树/一/九九九", {1}},
        {"/树/一/坏", {1}},
        {"/树/一/一千", {1, 2}},
        {"/树/一/千零一", {1, 2}}}},
      {1000000, 0, 1, false, 2, {{"/树", {1}}}},
      {1000000, 1, 2, false, 4, {{"/树", {1}}, {"/树/空", {1}}, {"/树/一", {1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("maxFiles " + std::to_string(c.maxFiles) + ", maxDepth " +
                 std::to_string(c.maxDepth));
    // Cleared per case, so PagesAsked holds only this listing's requests.
    sim_->ClearRequests();
    const TreeListing tree = ListTree(*api_, "/树", TreeLimits{c.maxFiles, c.maxDepth});
    EXPECT_EQ(PathsOf(tree.files),
              std::vector<std::string>(all.begin(), all.begin() + c.filesKept));
    EXPECT_EQ(tree.fileLimitReached, c.fileLimitReached);
    EXPECT_EQ(tree.foldersTooDeep, c.foldersTooDeep);
    EXPECT_FALSE(tree.cancelled);
    EXPECT_TRUE(tree.failedFolders.empty());
    EXPECT_EQ(PagesAsked(), c.pagesAsked);
  }
}

// Listing from "" reaches /重复, whose two folder entries lead to folders already met; each counts
// as met twice. Every folder's pages start at 1 and number at most two, and 一千 is still paged to
// its end.
TEST_F(TreeListingTest, AFolderShownTwiceIsReadOnce) {
  // /重复 shows /树/一/一千 and /树 once more, with their own fs_id and path.
  const TreeListing tree = ListTree(*api_, "");
  EXPECT_EQ(tree.foldersMetTwice, 2u);
  std::vector<std::string> expected = {"/树外.txt"};
  for (const std::string& path : TreePaths()) expected.push_back(path);
  expected.push_back("/重复/重复.txt");
  EXPECT_EQ(PathsOf(tree.files), expected);
  for (const auto& [folder, pages] : PagesAsked()) {
    EXPECT_EQ(pages.front(), 1) << folder;
    EXPECT_LE(pages.size(), 2u) << folder;
  }
  EXPECT_EQ(PagesAsked().at("/树/一/一千"), (std::vector<int>{1, 2}));
}

// A folder is skipped when either its fs_id or its path was seen before. /b/moved reuses /a/c's
// fs_id 3, and /b's entry for /a/c has a new id 4 but a seen path. Neither is listed, so
// /b/moved/g.txt is missing and only four folders are read, depth-first.
TEST(TreeListingScripted, AFolderMetUnderAnotherPathOrWithAnotherIdIsReadOnce) {
  // As when folders move while the tree is read: /b/moved has the fs_id /a/c had, and /a/c
  // comes back under another fs_id.
  corvina::testing::ScriptedNetdisk api;
  api.folders[""] = {{"1", true, "/a"}, {"2", true, "/b"}};
  api.folders["/a"] = {{"3", true, "/a/c"}, {"10", false, "/a/f.txt"}};
  api.folders["/a/c"] = {{"11", false, "/a/c/g.txt"}};
  api.folders["/b"] = {{"3", true, "/b/moved"}, {"4", true, "/a/c"}, {"12", false, "/b/h.txt"}};
  api.folders["/b/moved"] = {{"13", false, "/b/moved/g.txt"}};
  const TreeListing tree = ListTree(api, "");
  EXPECT_EQ(PathsOf(tree.files), (std::vector<std::string>{"/a/f.txt", "/a/c/g.txt", "/b/h.txt"}));
  EXPECT_EQ(tree.foldersMetTwice, 2u);
  EXPECT_EQ(api.Listed(), (std::vector<std::string>{"", "/a", "/a/c", "/b"}));
}

TEST_F(TreeListingTest, ACancelHalfwayReturnsCancelledAndLeavesTheQueueAsItWas) {
  queue::ShareQueue queue;
  QueueRow kept;
  kept[kNumber] = "1";
  kept[kName] = "已有";
  kept[kStatus] = "成功";
  kept[kFid] = "77";
  queue.ReplaceAll({kept});

  std::atomic<bool> cancel{false};
  std::size_t seenWhenCancelled = 0;
  const TreeListing tree = ListTree(
      *api_, "/树", {},
      [&](const TreeProgress& p) {
        // Reports come per page, so the first count at or past 1500 may be well past it. The
        // cancel is raised only once.
        if (p.filesFound >= 1500 && !cancel) {
          seenWhenCancelled = p.filesFound;
          cancel = true;
        }
      },
      &cancel);
  EXPECT_GE(seenWhenCancelled, 1500u);
  EXPECT_TRUE(tree.cancelled);
  // A cancelled listing hands back no files, not even those found before the cancel.
  EXPECT_TRUE(tree.files.empty());
  // Nothing was asked after the cancel: 千零一 comes after the page that crossed 1,500.
  EXPECT_EQ(PagesAsked().count("/树/一/千零一"), 0u);

  // FillFromTree refuses a cancelled listing, and the one kept row stays as it was.
  EXPECT_FALSE(queue::FillFromTree(queue, tree));
  ASSERT_EQ(queue.RowCount(), 1);
  EXPECT_EQ(queue.Snapshot()[0], kept);

  // Not cancelled, the files replace the queue as a folder's files do.
  const TreeListing whole = ListTree(*api_, "/树");
  ASSERT_TRUE(queue::FillFromTree(queue, whole));
  const std::vector<QueueRow> rows = queue.Snapshot();
  ASSERT_EQ(rows.size(), kTreeFiles);
  EXPECT_EQ(rows[0][kNumber], "1");
  EXPECT_EQ(rows[0][kName], "根 文件");
  EXPECT_EQ(rows[0][kPath], "/树/根 文件.txt");
  EXPECT_EQ(rows[0][kStatus], "正常");
  EXPECT_EQ(rows.back()[kNumber], std::to_string(kTreeFiles));
  EXPECT_EQ(rows.back()[kPath], "/树/一/千零一/c1001.mp4");
  EXPECT_EQ(rows.back()[kFid], std::to_string(sim_->FsIdOf("/树/一/千零一/c1001.mp4")));
}

// A chain of 150 nested d1 folders with one file each, in a simulator of its own. With no limits
// given, the walk goes 100 levels below /深: 101 folders read, their 101 files kept, and the single
// folder at level 101 counted too deep.
TEST(TreeListingDeep, ADeepTreeIsReadToAHundredLevelsBelowTheListedFolder) {
  sim::SimOptions options;
  options.accountJson =
      R"({"tree": [{"name": "深", "generate": {"folders": 1, "depth": 150, "files": 1, "name": "f{n}.txt"}}]})";
  Simulator sim(options);
  ASSERT_TRUE(sim.Start()) << sim.lastError();
  const auto api = corvina::testing::SignedInSession(sim);

  const TreeListing tree = ListTree(*api, "/深");
  EXPECT_EQ(tree.foldersRead, 101u);
  EXPECT_EQ(tree.foldersTooDeep, 1u);
  ASSERT_EQ(tree.files.size(), 101u);
  std::string deepest = "/深";
  // The deepest kept file sits 100 d1 segments down.
  for (int level = 0; level < 100; ++level) deepest += "/d1";
  EXPECT_EQ(tree.files.back().path, deepest + "/f1.txt");
  EXPECT_EQ(tree.files.back().fsId, std::to_string(sim.FsIdOf(deepest + "/f1.txt")));
}

}  // namespace
}  // namespace corvina::netdisk
