// The share log beside the store file: the steps a killed program logged but had not
// committed come back when the store is opened next, up to a step a power cut left torn,
// and never a step the file already had.
#include "store/share_log.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "old_share_log_fixture.h"
#include "save_fault_printer.h"
#include "store/store.h"
#include "temp_folder.h"

namespace corvina::store {
namespace {

namespace fs = std::filesystem;
using queue::RowResult;
using queue::ShareQueue;

QueueRow Item(int n) {
  QueueRow row;
  row[kNumber] = std::to_string(n);
  row[kName] = "文件" + std::to_string(n);
  row[kStatus] = "正常";
  row[kFid] = std::to_string(700 + n);
  row[kPath] = "/资料/" + std::to_string(n);
  row[kType] = "文件";
  return row;
}

queue::WallTime Moment(int second) {
  return queue::WallTime(std::chrono::seconds(1'800'000'000 + second));
}

const std::string kMadeLink = "https://pan.example/s/1abc";
constexpr std::uint64_t kShareId = 778899;

LoggedStep Sharing(std::uint64_t number, std::int64_t key, int second) {
  LoggedStep step;
  step.kind = LoggedStep::Kind::Sharing;
  step.number = number;
  step.account = "alice";
  step.rowKey = key;
  step.sharingSince =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Moment(second).time_since_epoch())
          .count();
  return step;
}

LoggedStep Answered(std::uint64_t number, std::int64_t key, const std::string& link) {
  LoggedStep step;
  step.kind = LoggedStep::Kind::Answered;
  step.number = number;
  step.account = "alice";
  step.rowKey = key;
  const std::pair<int, std::string> cells[] = {
      {kStatus, "成功"},  {kLink, link},
      {kCode, "ab12"},    {kShareTime, "2026年12月14日10时00分00秒"},
      {kAccount, "用户"}, {kValidity, "永久"}};
  for (const auto& [column, text] : cells) {
    step.columns |= static_cast<std::uint16_t>(1u << column);
    step.cells[column] = text;
  }
  step.result = RowResult::Shared(Moment(2), link, "ab12", kShareId);
  return step;
}

class ShareLogTest : public ::testing::Test {
 protected:
  // A store file holding rows 1 to 3 of "alice", every change committed.
  void SetUp() override {
    StoreOpening opened = Store::Open(file_);
    ASSERT_TRUE(opened.store) << opened.fault;
    ShareQueue q;
    q.ReplaceAll({Item(1), Item(2), Item(3)});
    opened.store->Attach(q, "alice");
    ASSERT_TRUE(opened.store->Flush());
  }

  // The store file's key of the row numbered `number`.
  std::int64_t KeyOf(int number) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT row_key FROM queue_row WHERE account='alice' AND c0=?1", -1, &st,
                       nullptr);
    const std::string text = std::to_string(number);
    sqlite3_bind_text(st, 1, text.c_str(), -1, SQLITE_TRANSIENT);
    const std::int64_t key = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return key;
  }

  // A store with alice's stored rows restored into `q` and `q` attached, everything
  // committed; null (a test failure) when it did not open.
  std::unique_ptr<Store> AlicesStore(ShareQueue& q) {
    StoreOpening opened = Store::Open(file_);
    EXPECT_TRUE(opened.store) << opened.fault;
    if (!opened.store) return nullptr;
    q.ReplaceAll(CellsOf(opened.store->LoadQueue("alice").rows));
    opened.store->Attach(q, "alice");
    EXPECT_TRUE(opened.store->Flush());
    return std::move(opened.store);
  }

  std::string LogBytes() {
    std::ifstream kept(ShareLog::PathOf(file_), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(kept), {});
  }

  void WriteLog(const std::string& bytes) {
    std::ofstream(ShareLog::PathOf(file_), std::ios::binary | std::ios::trunc) << bytes;
  }

  corvina::testing::TempFolder folder_{"corvina-share-log"};
  const fs::path file_ = folder_.path() / "corvina.db";
};

TEST_F(ShareLogTest, StepsLoggedBeforeAKillComeBackUpToATornStep) {
  const std::string answerTwo = EncodeStep(Answered(4, KeyOf(2), kMadeLink + "2"));
  std::string flipped = answerTwo;
  flipped[flipped.size() / 2] ^= 0x20;
  const struct {
    const char* name;
    std::string tail;
  } tails[] = {
      {"nothing after the last step", ""},
      {"half a step", answerTwo.substr(0, answerTwo.size() / 2)},
      {"a step with a changed byte", flipped},
      {"bytes that are no step", std::string(40, '\x7f')},
  };
  for (const auto& tail : tails) {
    SCOPED_TRACE(tail.name);
    SetUp();  // the rows as they were, before any step
    WriteLog(EncodeStep(Sharing(1, KeyOf(1), 1)) + EncodeStep(Answered(2, KeyOf(1), kMadeLink)) +
             EncodeStep(Sharing(3, KeyOf(2), 3)) + tail.tail);

    StoreOpening opened = Store::Open(file_);
    ASSERT_TRUE(opened.store) << opened.fault;
    EXPECT_EQ(LogBytes().find_first_not_of('\0'), std::string::npos) << "emptied once put in";
    const QueueLoad load = opened.store->LoadQueue("alice");
    ASSERT_TRUE(load.ok) << load.fault;
    ASSERT_EQ(load.rows.size(), 3u);

    // The answered row: its cells, its result with the share id, its ledger entry.
    EXPECT_EQ(load.rows[0].cells[kStatus], "成功");
    EXPECT_EQ(load.rows[0].cells[kLink], kMadeLink);
    EXPECT_EQ(load.rows[0].result, RowResult::Shared(Moment(2), kMadeLink, "ab12", kShareId));
    const LedgerLoad ledger = opened.store->LedgerRows("alice");
    ASSERT_EQ(ledger.rows.size(), 1u);
    EXPECT_EQ(ledger.rows[0][kLink], kMadeLink);
    EXPECT_EQ(ledger.shareIds, std::vector<std::uint64_t>{kShareId});

    // The row whose answer did not reach the log was being shared: the service may have
    // made its link.
    EXPECT_EQ(load.rows[1].cells[kStatus], "正常");
    ASSERT_TRUE(load.rows[1].result);
    EXPECT_EQ(load.rows[1].result->kind, RowResult::Kind::Unknown);
    EXPECT_EQ(load.rows[1].result->failure.kind, netdisk::Failure::Kind::Interrupted);
    EXPECT_EQ(load.rows[1].result->at, Moment(3));

    EXPECT_EQ(load.rows[2].cells, Item(3));
    EXPECT_FALSE(load.rows[2].result);
    opened.store.reset();
    fs::remove(file_);
    fs::remove(file_.string() + "-wal");
    fs::remove(file_.string() + "-shm");
  }
}

// A log the program was killed before emptying still holds steps the file took with a
// commit; a change committed after them (the row reset by the user) must stand.
TEST_F(ShareLogTest, StepsTheFileAlreadyTookAreNotPutInAgain) {
  {
    ShareQueue q;
    const std::unique_ptr<Store> store = AlicesStore(q);
    ASSERT_TRUE(store);
    const queue::RowId first = q.IdAt(0);
    ASSERT_FALSE(q.BeginShare(first, Moment(1)));
    const queue::AnswerWrite answer =
        q.WriteShareAnswer(first, {{kStatus, "成功"}, {kLink, kMadeLink}},
                           RowResult::Shared(Moment(2), kMadeLink, "ab12"));
    ASSERT_FALSE(answer.notKept);
    q.SetCellsOf(first, {{kStatus, "正常"}, {kLink, ""}});
    ASSERT_TRUE(store->Flush());
  }
  // Steps 1 and 2 were the ones above; step 3 is new.
  WriteLog(EncodeStep(Answered(2, KeyOf(1), kMadeLink)) + EncodeStep(Sharing(3, KeyOf(3), 5)));

  StoreOpening opened = Store::Open(file_);
  ASSERT_TRUE(opened.store) << opened.fault;
  const QueueLoad load = opened.store->LoadQueue("alice");
  ASSERT_TRUE(load.ok) << load.fault;
  ASSERT_EQ(load.rows.size(), 3u);
  EXPECT_EQ(load.rows[0].cells[kStatus], "正常");
  EXPECT_EQ(load.rows[0].cells[kLink], "");
  ASSERT_TRUE(load.rows[2].result);
  EXPECT_EQ(load.rows[2].result->failure.kind, netdisk::Failure::Kind::Interrupted);
}

// After the last step of a run, with nothing more to write and no Flush, the file takes the
// steps, reaches the disk and the log is emptied within the sync interval (a second), not
// at some later commit.
TEST_F(ShareLogTest, TheLogIsEmptiedSoonAfterTheLastStepWithoutAFlush) {
  ShareQueue q;
  // Synced just now by its Flush: the next commit is not due a sync of its own.
  const std::unique_ptr<Store> store = AlicesStore(q);
  ASSERT_TRUE(store);
  ASSERT_FALSE(q.BeginShare(q.IdAt(0), Moment(1)));
  ASSERT_FALSE(q.WriteShareAnswer(q.IdAt(0), {{kStatus, "成功"}, {kLink, kMadeLink}},
                                  RowResult::Shared(Moment(2), kMadeLink, "ab12"))
                   .notKept);
  const auto LogHoldsSteps = [&] { return !DecodeSteps(LogBytes()).empty(); };
  EXPECT_TRUE(LogHoldsSteps()) << "the steps were kept in the log";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (LogHoldsSteps() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(LogHoldsSteps()) << "still in the log 10 s after the last step";
}

// Two stores on one file (a second program that got past the single-instance lock, or a
// second store in one program): the log is the first one's alone, and the second commits
// every step, so a kill loses neither's answers.
TEST_F(ShareLogTest, ASecondStoreOnTheFileLeavesTheLogToTheFirst) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    StoreOpening first = Store::Open(file_);
    StoreOpening second = Store::Open(file_);
    if (!first.store || !second.store) _exit(2);
    ShareQueue a, b;
    a.ReplaceAll(CellsOf(first.store->LoadQueue("alice").rows));
    b.ReplaceAll({Item(7)});
    first.store->Attach(a, "alice");
    second.store->Attach(b, "bob");
    if (!first.store->Flush() || !second.store->Flush()) _exit(3);
    for (ShareQueue* q : {&a, &b}) {
      if (q->BeginShare(q->IdAt(0), Moment(1))) _exit(4);
    }
    for (ShareQueue* q : {&a, &b}) {
      const std::string link = kMadeLink + (q == &a ? "a" : "b");
      if (q->WriteShareAnswer(q->IdAt(0), {{kStatus, "成功"}, {kLink, link}},
                              RowResult::Shared(Moment(2), link, "ab12"))
              .notKept) {
        _exit(5);
      }
    }
    _exit(0);  // killed, as it were: nothing flushed, no destructor run
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  StoreOpening opened = Store::Open(file_);
  ASSERT_TRUE(opened.store) << opened.fault;
  const QueueLoad alice = opened.store->LoadQueue("alice");
  const QueueLoad bob = opened.store->LoadQueue("bob");
  ASSERT_TRUE(alice.ok && bob.ok);
  ASSERT_EQ(bob.rows.size(), 1u);
  EXPECT_EQ(alice.rows[0].cells[kLink], kMadeLink + "a");
  EXPECT_EQ(bob.rows[0].cells[kLink], kMadeLink + "b");
}

TEST_F(ShareLogTest, ALogThatIsASymbolicLinkKeepsTheStoreClosed) {
  const fs::path elsewhere = folder_.path() / "elsewhere";
  std::ofstream(elsewhere) << "kept";
  fs::remove(ShareLog::PathOf(file_));
  fs::create_symlink(elsewhere, ShareLog::PathOf(file_));
  StoreOpening opened = Store::Open(file_);
  EXPECT_FALSE(opened.store);
  EXPECT_EQ(opened.fault.cause, queue::SaveFault::Cause::SymbolicLink) << opened.fault;
  std::ifstream kept(elsewhere);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
}

}  // namespace
}  // namespace corvina::store

namespace corvina::store {
namespace {

// The fixture writer of the old-format import test gives the bytes this log's own writer
// gives, step for step; with CORVINA_OLD_LOG_FIXTURE set, the log's writer writes the
// fixture file there.
TEST(ShareLogFixture, TheTestWriterGivesTheLogsOwnBytes) {
  std::string ours, theirs;
  for (const old_log::Step& s : old_log::FixtureSteps()) {
    LoggedStep step;
    step.kind = s.kind == 1 ? LoggedStep::Kind::Sharing : LoggedStep::Kind::Answered;
    step.number = s.number;
    step.account = s.account;
    step.rowKey = s.rowKey;
    step.sharingSince = s.sharingSince;
    for (const auto& [column, text] : s.cells) {
      step.columns |= static_cast<std::uint16_t>(1u << column);
      step.cells[column] = text;
    }
    const queue::WallTime at(std::chrono::duration_cast<queue::WallTime::duration>(
        std::chrono::nanoseconds(s.resultAt)));
    if (s.resultKind == 1) {
      step.result = RowResult::Shared(at, s.link, s.code, s.shareId);
    } else if (s.resultKind == 2) {
      step.result = RowResult::FromFailure(
          at, netdisk::Failure{netdisk::Failure::Kind::ServiceErrno,
                               static_cast<long>(s.failureNumber), s.requestSent, s.message});
    }
    ours += EncodeStep(step);
    theirs += old_log::Encode(s);
  }
  EXPECT_EQ(ours, theirs);
  if (const char* path = std::getenv("CORVINA_OLD_LOG_FIXTURE")) {
    std::ofstream(path, std::ios::binary) << ours;
  }
  ASSERT_EQ(DecodeSteps(ours).size(), old_log::FixtureSteps().size());
}

}  // namespace
}  // namespace corvina::store
