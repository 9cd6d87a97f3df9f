// A store that cannot write stops the share run it guards: a batch run against the scripted
// netdisk, its queue kept in a real store, while the store's file is deleted or its disk runs
// full. The run must end saying why, no row may read "成功" unless the disk has it, and a link
// the service made but the store could not keep stays in the row for exporting.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <string>

#include "queue/share_options.h"
#include "queue/share_queue.h"
#include "queue/share_workers.h"
#include "save_fault_printer.h"
#include "scripted_netdisk.h"
#include "store/store.h"
#include "temp_folder.h"

namespace corvina::store {
namespace {

namespace fs = std::filesystem;
using queue::RowResult;
using queue::SaveFault;

constexpr int kRows = 400;

std::vector<QueueRow> Files() {
  std::vector<QueueRow> rows;
  for (int n = 1; n <= kRows; ++n) {
    QueueRow row;
    row[kNumber] = std::to_string(n);
    row[kName] = "文件" + std::to_string(n) + std::string(200, 'x');  // grows the ledger fast
    row[kStatus] = "正常";
    row[kFid] = std::to_string(1000 + n);
    row[kPath] = "/资料/" + std::to_string(n);
    row[kType] = "文件";
    rows.push_back(row);
  }
  return rows;
}

// A small filesystem of its own for the store: a tmpfs when this process may mount one,
// else nothing (the caller limits the file size instead).
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& where) : where_(where) {
    fs::create_directories(where_);
    mounted_ = ::mount("corvina-test", where_.c_str(), "tmpfs", 0, "size=2m,mode=0700") == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  // Takes every free byte of the filesystem.
  void Fill() {
    std::ofstream filler(where_ / "filler", std::ios::binary);
    const std::string block(4096, '\0');
    while (filler.write(block.data(), block.size())) filler.flush();
  }
  void Free() { fs::remove(where_ / "filler"); }

 private:
  fs::path where_;
  bool mounted_ = false;
};

// Without a tmpfs: files of this process may not grow past their present size (plus a
// little), as on a full disk; the signal that would end the process is ignored.
class FileSizeLimit {
 public:
  void Apply(std::uintmax_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    old_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before_;
    limit.rlim_cur = bytes;
    applied_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() { Lift(); }
  void Lift() {
    if (!applied_) return;
    ::setrlimit(RLIMIT_FSIZE, &before_);
    ::signal(SIGXFSZ, old_);
    applied_ = false;
  }
  bool Applied() const { return applied_; }

 private:
  rlimit before_{};
  sighandler_t old_ = SIG_DFL;
  bool applied_ = false;
};

enum class Trouble { FileDeleted, DiskFull };

class SaveFailureTest : public ::testing::TestWithParam<Trouble> {};

TEST_P(SaveFailureTest, TheRunStopsSaysWhyAndNoRowClaimsWhatTheDiskLacks) {
  corvina::testing::TempFolder folder("corvina-save-failure");
  SmallDisk disk(folder.path() / "disk");
  const fs::path file = folder.path() / "disk" / "data" / "corvina.db";
  FileSizeLimit sizeLimit;

  StoreOpening opened = Store::Open(file);
  ASSERT_TRUE(opened.store) << opened.fault;
  Store& store = *opened.store;
  queue::ShareQueue q;
  q.ReplaceAll(Files());
  store.Attach(q, "alice");
  ASSERT_TRUE(store.Flush()) << store.LastFault().value_or(SaveFault{});

  corvina::testing::ScriptedNetdisk api;
  std::atomic<int> answered{0};
  api.shareAnswer = [&](const std::string& fid, int) {
    // Deleted while the fourth request is out, as another program (or the user) might.
    if (++answered == 4 && GetParam() == Trouble::FileDeleted) fs::remove(file);
    return corvina::testing::ShareOk("https://pan.example/s/" + fid);
  };
  if (GetParam() == Trouble::FileDeleted) {
  } else if (disk.Mounted()) {
    disk.Fill();
  } else {
    std::error_code ec;
    sizeLimit.Apply(fs::file_size(file, ec) + fs::file_size(file.string() + "-wal", ec) + 8192);
    if (!sizeLimit.Applied()) GTEST_SKIP() << "neither a tmpfs nor a file size limit available";
  }

  queue::ShareOptions options;
  options.Update([](queue::ShareOptionValues& o) {
    o.waitText = "0";
    o.accountName = "alice";
  });
  queue::SystemClock clock;
  std::promise<queue::RunEnd> ended;
  queue::BatchCallbacks callbacks;
  callbacks.ended = [&](const queue::RunEnd& end) { ended.set_value(end); };
  queue::BatchShareWorker worker(api, q, options, clock, callbacks);
  ASSERT_TRUE(worker.Start());
  auto future = ended.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const queue::RunEnd end = future.get();
  worker.Join();

  EXPECT_EQ(end.kind, queue::RunEnd::Kind::NotSaved);
  ASSERT_TRUE(end.saveFault);
  // The fault names the store's file (or its own log beside it) and what was being done.
  EXPECT_EQ(end.saveFault->file.rfind(file.string(), 0), 0u) << *end.saveFault;
  EXPECT_TRUE(end.saveFault->doing == SaveFault::Doing::Write ||
              end.saveFault->doing == SaveFault::Doing::Commit)
      << *end.saveFault;
  using Cause = SaveFault::Cause;
  if (GetParam() == Trouble::FileDeleted) {
    EXPECT_EQ(end.saveFault->cause, Cause::FileGone) << *end.saveFault;
    EXPECT_EQ(api.Shares().size(), 4u) << "no request after the failed commit";
  } else if (disk.Mounted()) {
    EXPECT_EQ(end.saveFault->cause, Cause::DiskFull) << *end.saveFault;
  } else {
    // A file past its size limit fails like a disk that refuses the write.
    EXPECT_TRUE(end.saveFault->cause == Cause::DiskFull || end.saveFault->cause == Cause::IoError)
        << *end.saveFault;
  }
  EXPECT_LT(static_cast<int>(api.Shares().size()), kRows) << "the run went on";

  // The links the service made are all in the queue: the kept ones as 成功, the one whose
  // answer could not be kept with its link and an unsaved result.
  std::map<std::string, std::string> linkOfFid;
  for (const auto& call : api.Shares()) linkOfFid[call.fid] = "https://pan.example/s/" + call.fid;
  int unsaved = 0;
  std::set<std::string> sharedInQueue;
  for (const queue::QueueEntry& entry : q.SnapshotWithIds()) {
    const auto made = linkOfFid.find(entry.cells[kFid]);
    if (made == linkOfFid.end()) {
      EXPECT_NE(entry.cells[kStatus], "成功");
      continue;
    }
    EXPECT_EQ(entry.cells[kLink], made->second);
    const std::optional<RowResult> result = q.ResultOf(entry.id);
    if (entry.cells[kStatus] == "成功") {
      sharedInQueue.insert(entry.cells[kFid]);
    } else if (result && result->kind == RowResult::Kind::Shared) {
      EXPECT_TRUE(result->unsaved);
      EXPECT_EQ(entry.cells[kLink], made->second) << "an unsaved link must stay in the row";
      ++unsaved;
    }
  }
  EXPECT_EQ(end.counts.unsaved, unsaved);
  EXPECT_LE(unsaved, 1);

  // What the disk has: every row the queue shows as 成功 is 成功 there too.
  store.Detach();
  opened.store.reset();
  if (GetParam() == Trouble::FileDeleted) {
    // The file is gone: nothing on disk may be read as kept, so no row may claim more than
    // the three answers committed before.
    EXPECT_EQ(sharedInQueue.size(), 3u);
    return;
  }
  disk.Free();
  sizeLimit.Lift();
  StoreOpening again = Store::Open(file);
  ASSERT_TRUE(again.store) << again.fault;
  const QueueLoad load = again.store->LoadQueue("alice");
  ASSERT_TRUE(load.ok) << load.fault;
  std::set<std::string> sharedOnDisk;
  for (const StoredRow& row : load.rows) {
    if (row.cells[kStatus] == "成功") sharedOnDisk.insert(row.cells[kFid]);
  }
  for (const std::string& fid : sharedInQueue) {
    EXPECT_TRUE(sharedOnDisk.count(fid)) << "shown as 成功 but not on disk: " << fid;
  }
}

INSTANTIATE_TEST_SUITE_P(Troubles, SaveFailureTest,
                         ::testing::Values(Trouble::FileDeleted, Trouble::DiskFull),
                         [](const auto& info) {
                           return info.param == Trouble::FileDeleted ? "FileDeleted" : "DiskFull";
                         });

}  // namespace
}  // namespace corvina::store
