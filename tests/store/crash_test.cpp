// Killed mid-run, nothing made is lost: a process keeps its queue through the store while it
// shares against the simulated netdisk (or measures folder sizes), is killed with SIGKILL,
// and the store is read afterwards as the program reads it after the next sign-in. Both
// cores are kept busy by spinning processes for the whole test, so that a store that lags
// the run shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "queue/size_runs.h"
#include "save_fault_printer.h"
#include "sim/simulator.h"
#include "store/store.h"

namespace corvina::store {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAccount = R"({
  "account_name": "崩溃测试",
  "tree": [
    {"name": "bulk", "generate": {"files": 1000, "name": "f{n}.bin", "size": 10}},
    {"name": "slow 1", "size_polls": "never", "children": []},
    {"name": "slow 2", "size_polls": "never", "children": []}
  ]
})";

// The probe process, its input and first line of output.
class Probe {
 public:
  Probe(const sim::Simulator& sim, const std::vector<sim::SimCookie>& cookies, const fs::path& db,
        const std::string& mode) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      close(in[1]);
      close(out[0]);
      execl(CORVINA_CRASH_PROBE, CORVINA_CRASH_PROBE, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    std::string input = sim.host() + "\n" + sim.caFile() + "\n" + db.string() + "\n" +
                        sim.accountName() + "\n" + sim.bdstoken() + "\n" + mode + "\n";
    for (const auto& c : cookies) {
      input += c.name + "\t" + c.value + "\t" + c.domain + "\t" + c.path + "\t" +
               (c.secure ? "1" : "0") + "\t" + (c.httpOnly ? "1" : "0") + "\n";
    }
    input += "END\n";
    const bool written =
        write(in[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
    close(in[1]);
    output_ = fdopen(out[0], "r");
    ready_ = written && output_ && ReadLine() == "READY";
  }
  ~Probe() {
    Kill();
    if (output_) std::fclose(output_);
  }
  bool Ready() const { return ready_; }
  // SIGKILL: no destructor, no flush, no goodbye.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  std::string ReadLine() {
    char line[64] = {};
    if (!std::fgets(line, sizeof line, output_)) return {};
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
  bool ready_ = false;
};

// Processes that spin on every core until the test ends.
class BusyCores {
 public:
  BusyCores() {
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        volatile unsigned long n = 0;
        for (;;) n = n + 1;
      }
      if (pid > 0) spinners_.push_back(pid);
    }
  }
  ~BusyCores() {
    for (const pid_t pid : spinners_) kill(pid, SIGKILL);
    for (const pid_t pid : spinners_) waitpid(pid, nullptr, 0);
  }
  std::size_t Count() const { return spinners_.size(); }

 private:
  std::vector<pid_t> spinners_;
};

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(busy_.Count(), 2u) << "cannot start the spinning processes";
    sim::SimOptions options;
    options.accountJson = kAccount;
    sim_ = std::make_unique<sim::Simulator>(options);
    ASSERT_TRUE(sim_->Start()) << sim_->lastError();
    cookies_ = sim_->SignIn();
    db_ = fs::path(std::getenv("XDG_DATA_HOME")) /
          ::testing::UnitTest::GetInstance()->current_test_info()->name() / "corvina.db";
  }
  bool AwaitShares(int count) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sim_->SharesMade() < count) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  BusyCores busy_;
  std::unique_ptr<sim::Simulator> sim_;
  std::vector<sim::SimCookie> cookies_;
  fs::path db_;
};

TEST_F(CrashTest, EveryLinkTheServiceMadeBeforeAKillIsInTheRestoredQueueAndTheLedger) {
  // Killed early, in the middle, late, and at a few random moments.
  std::vector<int> moments = {1, 300, 700};
  const unsigned seed = std::random_device{}();
  std::mt19937 engine(seed);
  for (int i = 0; i < 3; ++i) moments.push_back(std::uniform_int_distribution<int>(1, 990)(engine));
  for (const int killAfter : moments) {
    SCOPED_TRACE("killed after " + std::to_string(killAfter) + " shares (seed " +
                 std::to_string(seed) + ")");
    fs::remove_all(db_.parent_path());
    const int before = sim_->SharesMade();
    {
      Probe probe(*sim_, cookies_, db_, "share");
      ASSERT_TRUE(probe.Ready());
      ASSERT_TRUE(AwaitShares(before + killAfter));
      probe.Kill();
    }
    const std::vector<sim::SimShare> all = sim_->Shares();
    const std::vector<sim::SimShare> made(all.begin() + before, all.end());
    ASSERT_GE(made.size(), static_cast<size_t>(killAfter));

    StoreOpening opened = Store::Open(db_);
    ASSERT_TRUE(opened.store) << opened.fault;
    const QueueLoad load = opened.store->LoadQueue(sim_->accountName());
    ASSERT_TRUE(load.ok) << load.fault;
    ASSERT_EQ(load.rows.size(), 1000u);  // the import itself survived whole
    std::map<std::string, const StoredRow*> byFid;
    std::vector<std::string> unknown;  // fids of rows restored as 结果未知
    for (const StoredRow& row : load.rows) {
      byFid[row.cells[kFid]] = &row;
      if (row.result && row.result->kind == queue::RowResult::Kind::Unknown) {
        EXPECT_EQ(row.result->failure.kind, netdisk::Failure::Kind::Interrupted);
        unknown.push_back(row.cells[kFid]);
      }
    }
    const LedgerLoad ledger = opened.store->LedgerRows(sim_->accountName());
    ASSERT_TRUE(ledger.ok);
    std::set<std::string> ledgerLinks;
    for (const QueueRow& row : ledger.rows) ledgerLinks.insert(row[kLink]);

    // Only the share in flight at the kill may lack its link, and then its row says that the
    // program stopped while sharing it: it never comes back as untried.
    ASSERT_LE(unknown.size(), 1u);
    std::set<std::string> madeFids;
    for (size_t i = 0; i < made.size(); ++i) {
      const std::string fid = std::to_string(made[i].fsId);
      madeFids.insert(fid);
      ASSERT_TRUE(byFid.count(fid));
      const StoredRow& row = *byFid[fid];
      if (i + 1 == made.size() && unknown == std::vector<std::string>{fid}) continue;
      ASSERT_EQ(row.cells[kStatus], "成功") << "link " << i + 1 << " of " << made.size() << " lost";
      EXPECT_EQ(row.cells[kLink], made[i].link);
      ASSERT_TRUE(row.result);
      EXPECT_EQ(row.result->kind, queue::RowResult::Kind::Shared);
      EXPECT_TRUE(ledgerLinks.count(made[i].link)) << "not in the ledger: " << i + 1;
    }
    // No row claims a link the service did not make.
    for (const StoredRow& row : load.rows) {
      if (!madeFids.count(row.cells[kFid])) {
        EXPECT_NE(row.cells[kStatus], "成功");
      }
    }
    // The ledger holds every link the rows hold, and no other.
    const bool inFlightMade = !unknown.empty() && madeFids.count(unknown[0]);
    EXPECT_EQ(ledgerLinks.size(), made.size() - (inFlightMade ? 1 : 0));
  }
}

TEST_F(CrashTest, AFolderBeingMeasuredWhenKilledComesBackAsSkipped) {
  Probe probe(*sim_, cookies_, db_, "size");
  ASSERT_TRUE(probe.Ready());
  // Let the run measure "bulk" and start on "slow 1", whose size never comes; then give the
  // store more than its batching delay to write "获取中...".
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    int sizeTasks = 0;
    for (const auto& r : sim_->Requests()) sizeTasks += r.target.rfind("/api/dirsize", 0) == 0;
    if (sizeTasks >= 2) break;
    ASSERT_LT(std::chrono::steady_clock::now(), giveUp);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  probe.Kill();
  StoreOpening opened = Store::Open(db_);
  ASSERT_TRUE(opened.store) << opened.fault;
  const QueueLoad load = opened.store->LoadQueue(sim_->accountName());
  ASSERT_TRUE(load.ok);
  ASSERT_EQ(load.rows.size(), 3u);                  // bulk, slow 1, slow 2
  EXPECT_EQ(load.rows[0].cells[kSize], "9.77 KB");  // measured before the kill
  EXPECT_EQ(load.rows[1].cells[kSize], "跳过");     // was "获取中..." on disk
  for (const StoredRow& row : load.rows) EXPECT_NE(row.cells[kSize], "获取中...");
}

}  // namespace
}  // namespace corvina::store
