// A batch run of 1,000 rows against the simulated netdisk with no wait, next to 1,000 bare
// ShareSet requests through HttpRequest: the run should add nothing measurable over the
// network calls (target: the run within 1.1 times the bare requests' time). Then the same run
// with the queue kept on disk, which keeps two steps per row before it goes on (the row
// marked as being shared before its request, the answer before the row shows it), against
// the run without a store (target: within 1.1 times, medians of alternating rounds), and once
// with every step synced to the disk, for what that durability would cost.
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench_sim.h"
#include "bench_util.h"
#include "http/cookies.h"
#include "http/http_request.h"
#include "netdisk/netdisk.h"
#include "queue/clock.h"
#include "queue/from_listing.h"
#include "queue/share_options.h"
#include "queue/share_queue.h"
#include "queue/share_workers.h"
#include "sim/simulator.h"
#include "store/store.h"

using namespace corvina;
using namespace corvina::bench;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kRows = 1000;
constexpr int kRounds = 2;
constexpr int kStoreRounds = 9;
constexpr double kTargetRatio = 1.1;

const char* kBenchAccount = R"({
  "account_name": "bench", "user": "bench", "password": "bench",
  "quota_total": 10995116277760,
  "tree": [{"name": "share", "generate": {"files": 1000, "name": "f{n}.bin", "size": 1234}}]
})";

// 1,000 ShareSet requests as the share call sends them, one item each, nothing around them.
double BareRequests(const sim::Simulator& sim, const std::string& browserCookies,
                    const std::vector<netdisk::ListingRow>& files, int* ok) {
  std::string cookies = browserCookies;
  *ok = 0;
  const auto t0 = Steady::now();
  for (const auto& file : files) {
    HttpRequestParams p;
    p.url = "https://" + sim.host() +
            "/share/set?channel=chunlei&clienttype=0&web=1&channel=chunlei&web=1&app_id=250528"
            "&bdstoken=" +
            sim.bdstoken() + "&clienttype=0";
    p.method = corvina::HttpMethod::Post;
    p.postData =
        "schannel=4&channel_list=%5B%5D&period=0&pwd=4821&fid_list=%5B" + file.fsId + "%5D";
    p.cookies = &cookies;
    p.extraHeaders = "Referer: https://" + sim.host() + "/disk/home?\r\n";
    p.trustedCaFile = sim.caFile();
    if (HttpRequest(p).find("\"errno\":0") != std::string::npos) ++*ok;
  }
  return Seconds(Steady::now() - t0);
}

// Passes every call through and adds up the time spent inside ShareSet, so a run can be set
// against its own requests under the same machine load.
class TimedApi final : public netdisk::NetdiskApi {
 public:
  explicit TimedApi(netdisk::NetdiskApi& inner) : inner_(inner) {}
  netdisk::Reply ListDir(const std::string& path, int page,
                         const std::atomic<bool>* cancel) override {
    return inner_.ListDir(path, page, cancel);
  }
  netdisk::Reply Quota(const std::atomic<bool>* cancel) override { return inner_.Quota(cancel); }
  netdisk::Reply ShareSet(const std::string& fid, const std::string& pwd,
                          netdisk::Validity validity, const std::atomic<bool>* cancel) override {
    const auto t0 = Steady::now();
    netdisk::Reply reply = inner_.ShareSet(fid, pwd, validity, cancel);
    inside_ += Steady::now() - t0;
    return reply;
  }
  netdisk::Reply DirSize(const std::string& path, const std::atomic<bool>* cancel) override {
    return inner_.DirSize(path, cancel);
  }
  netdisk::Reply TaskQuery(const std::string& taskid, const std::atomic<bool>* cancel) override {
    return inner_.TaskQuery(taskid, cancel);
  }
  netdisk::Reply ListShares(int page, const std::atomic<bool>* cancel) override {
    return inner_.ListShares(page, cancel);
  }
  netdisk::Reply CancelShares(const std::vector<std::uint64_t>& ids,
                              const std::atomic<bool>* cancel) override {
    return inner_.CancelShares(ids, cancel);
  }
  std::string Account() const override { return inner_.Account(); }
  std::string Host() const override { return inner_.Host(); }
  double InsideShareSet() const { return Seconds(inside_); }

 private:
  netdisk::NetdiskApi& inner_;
  Steady::duration inside_{};  // written by the run's one thread, read after it ended
};

// The batch worker over the imported rows, from Start to its "分享完成"; `inside` receives the
// time the run's ShareSet requests took.
double BatchRun(netdisk::NetdiskApi& httpApi, const std::vector<netdisk::ListingRow>& files,
                int* ok, double* inside, const std::filesystem::path& storeFile = {},
                store::Durability durability = store::Durability::Checkpointed,
                std::uint64_t* commits = nullptr) {
  TimedApi api(httpApi);
  queue::ShareQueue q;
  queue::FillFromFiles(q, files);
  // With a store, the queue is written through to disk as the program does it.
  std::unique_ptr<store::Store> disk;
  if (!storeFile.empty()) {
    std::filesystem::remove_all(storeFile.parent_path());
    disk = std::move(store::Store::Open(storeFile, durability).store);
    if (disk) disk->Attach(q, "bench");
    if (disk && !disk->Flush()) disk.reset();  // the rows themselves are not the run's cost
  }
  const std::uint64_t commitsBefore = disk ? disk->Commits() : 0;
  queue::ShareOptions options;
  options.Update([](queue::ShareOptionValues& o) {
    o.onlyFailed = false;
    o.waitText = "0";
    o.accountName = "bench";
  });
  queue::SystemClock clock;
  std::mutex m;
  std::condition_variable cv;
  bool ended = false;
  queue::BatchCallbacks callbacks;
  callbacks.ended = [&](const queue::RunEnd&) {
    std::lock_guard lock(m);
    ended = true;
    cv.notify_all();
  };
  queue::BatchShareWorker worker(api, q, options, clock, callbacks);
  const auto t0 = Steady::now();
  worker.Start();
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return ended; });
  }
  const double seconds = Seconds(Steady::now() - t0);
  worker.Join();
  if (commits) *commits = disk ? disk->Commits() - commitsBefore : 0;
  if (disk && !disk->Flush()) *ok = -1;
  *inside = api.InsideShareSet();
  if (*ok < 0) return seconds;
  *ok = 0;
  for (const auto& row : q.Snapshot()) *ok += row[kStatus] == "成功" ? 1 : 0;
  return seconds;
}

}  // namespace

int main() {
  const std::unique_ptr<sim::Simulator> started = StartSimulator(kBenchAccount);
  if (!started) return 1;
  sim::Simulator& sim = *started;
  netdisk::Session api(netdisk::Settings{sim.host(), sim.caFile()});
  SignIn(api, sim);
  const std::vector<netdisk::ListingRow> files = netdisk::ListFolder(api, "/share").files;
  if (files.size() != kRows) {
    std::printf("listing gave %zu files instead of %d\nMISS\n", files.size(), kRows);
    return 1;
  }
  // The session's Cookie line for the share address, as the bare requests send it.
  const std::string browserCookies =
      CookieHeaderFor(api.cookies(), "https://" + sim.host() + "/share/set");

  // Two rounds in the order bare, run, run, bare. The machine's load changes between
  // rounds, so the engine's cost is judged within each run: its time from Start to the end
  // message against the time its own 1,000 ShareSet requests took. The separate bare rounds
  // are printed beside it.
  double bare = 0, batch = 0, inside = 0;
  bool allShared = true;
  for (int round = 0; round < kRounds; ++round) {
    int okBare = 0, okBatch = 0;
    double b = 0, r = 0, in = 0;
    if (round % 2 == 0) {
      b = BareRequests(sim, browserCookies, files, &okBare);
      r = BatchRun(api, files, &okBatch, &in);
    } else {
      r = BatchRun(api, files, &okBatch, &in);
      b = BareRequests(sim, browserCookies, files, &okBare);
    }
    bare += b;
    batch += r;
    inside += in;
    allShared = allShared && okBare == kRows && okBatch == kRows;
    std::printf(
        "round %d: bare %.2f s (%d ok); batch run %.2f s, of which ShareSet requests "
        "%.2f s (%d rows 成功)\n",
        round + 1, b, okBare, r, in, okBatch);
  }
  // The same run with the queue kept on disk, against runs without, alternating, so that a
  // change in the machine's load falls on both; the medians are set against each other.
  const std::filesystem::path storeFile = std::filesystem::temp_directory_path() /
                                          ("corvina-bench-store-" + std::to_string(getpid())) /
                                          "corvina.db";
  std::vector<double> withStore, withoutStore;
  std::uint64_t storeCommits = 0;
  double storeSeconds = 0;
  for (int round = 0; round < kStoreRounds; ++round) {
    int okOn = 0, okOff = 0;
    double unused = 0, on = 0, off = 0;
    std::uint64_t commitsOn = 0;
    const auto withIt = [&] {
      on = BatchRun(api, files, &okOn, &unused, storeFile, store::Durability::Checkpointed,
                    &commitsOn);
    };
    if (round % 2 == 0) {
      off = BatchRun(api, files, &okOff, &unused);
      withIt();
    } else {
      withIt();
      off = BatchRun(api, files, &okOff, &unused);
    }
    withStore.push_back(on);
    withoutStore.push_back(off);
    storeCommits += commitsOn;
    storeSeconds += on;
    allShared = allShared && okOn == kRows && okOff == kRows;
    std::printf(
        "store round %d: batch run with the store %.3f s (%d rows 成功, %llu commits), "
        "without %.3f s\n",
        round + 1, on, okOn, static_cast<unsigned long long>(commitsOn), off);
  }
  // Once more with every step synced to the disk, for what that durability would cost.
  int okSynced = 0;
  double unused = 0;
  std::uint64_t syncedCommits = 0;
  const double synced = BatchRun(api, files, &okSynced, &unused, storeFile,
                                 store::Durability::EveryCommit, &syncedCommits);
  allShared = allShared && okSynced == kRows;
  std::filesystem::remove_all(storeFile.parent_path());
  const double medianOn = Median(withStore), medianOff = Median(withoutStore);
  const double storeRatio = medianOn / medianOff;
  std::printf(
      "batch run with the store / without: %.3f (medians %.3f s / %.3f s of %d rounds; "
      "target <= %.1f)\n",
      storeRatio, medianOn, medianOff, kStoreRounds, kTargetRatio);
  std::printf(
      "with the store: %d share steps kept per row (%.0f /s), %.0f database commits /s; "
      "every step synced: %.2f s (%.3f times the median run without a store)\n",
      2, 2 * kRows * kStoreRounds / storeSeconds, storeCommits / storeSeconds, synced,
      synced / medianOff);

  const double ratio = batch / inside;
  std::printf("bare ShareSet requests: %.1f /s (%d rounds of %d)\n", kRows * kRounds / bare,
              kRounds, kRows);
  std::printf("batch run, no wait:     %.1f shares/s\n", kRows * kRounds / batch);
  std::printf("batch run / its own ShareSet requests: %.3f (target <= %.1f)\n", ratio,
              kTargetRatio);
  std::printf("batch run / separate bare rounds:      %.3f (load differs between rounds)\n",
              batch / bare);
  if (!allShared) std::printf("not every request or row succeeded\n");
  const bool pass = allShared && ratio <= kTargetRatio && storeRatio <= kTargetRatio;
  std::printf("%s\n", pass ? "PASS" : "MISS");
  return pass ? 0 : 1;
}
