// The store on disk under the loads of a large account:
// - 100,000 imported rows written through into the store (import to committed): under 1 s;
// - a stored queue of 100,000 rows restored (read and put into the queue): under 1 s;
// - 1,000 share results of six cells each written by a worker with the store on and off (one
//   run's worth, committed between runs): the
//   writer may be at most 10% slower with the store on (the disk is the store's own thread's).
//   The writer does per result what the share worker does around its one service call: an
//   extraction code, the time text, the link, one six-cell write. The bare six-cell write is
//   printed as well.
// The file lives in a temporary folder ($TMPDIR or /tmp) that is removed afterwards.
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "netdisk/netdisk.h"
#include "queue/clock.h"
#include "store/store.h"

using namespace corvina;
using namespace corvina::queue;
using namespace corvina::bench;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kRows = 100000;
constexpr int kResults = 1000;
constexpr int kRounds = 41;

struct Timing {
  double wallMs;
  double cpuMs;  // this thread's processor time: what the writes themselves cost
};

// A share run's writes: six cells per row, as one update. `bare`: the write alone, with texts
// made beforehand.
Timing WriteResults(ShareQueue& q, const std::vector<RowId>& ids, int round, bool bare) {
  const std::string account = "柯尔维纳演示账号";
  std::vector<std::string> links;
  if (bare) {
    for (int i = 0; i < kResults; ++i) {
      links.push_back("https://pan.baidu.com/s/1" +
                      std::to_string(1000000000000LL + round * kResults + i));
    }
  }
  const std::string time = DateTimeText(std::chrono::system_clock::now());
  const double c0 = ThreadCpuMs();
  const auto t0 = Steady::now();
  for (int i = 0; i < kResults; ++i) {
    if (bare) {
      q.SetCellsOf(ids[i], {{kStatus, "成功"},
                            {kLink, links[i]},
                            {kCode, "k8o2"},
                            {kShareTime, time},
                            {kAccount, account},
                            {kValidity, "永久"}});
      continue;
    }
    const std::string code = netdisk::RandomCode();
    const std::string now = DateTimeText(std::chrono::system_clock::now());
    const std::string link =
        "https://pan.baidu.com/s/1" + std::to_string(1000000000000LL + round * kResults + i);
    q.SetCellsOf(ids[i], {{kStatus, "成功"},
                          {kLink, link},
                          {kCode, code},
                          {kShareTime, now},
                          {kAccount, account},
                          {kValidity, "永久"}});
  }
  const auto t1 = Steady::now();
  return {Ms(t1 - t0), ThreadCpuMs() - c0};
}

}  // namespace

int main() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvina-bench-store-XXXXXX";
  if (!mkdtemp(pattern.data())) return 2;
  const std::filesystem::path dir = pattern;
  bool pass = true;
  {
    store::StoreOpening opened = store::Store::Open(dir / "corvina.db");
    if (!opened.store) {
      std::printf("cannot open the store (doing %d, cause %d, SQLite %d, errno %d)\n",
                  static_cast<int>(opened.fault.doing), static_cast<int>(opened.fault.cause),
                  opened.fault.sqliteCode, opened.fault.systemError);
      return 2;
    }
    store::Store& st = *opened.store;
    std::vector<QueueRow> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) rows.push_back(ImportedRow(i));

    // 1. An import written through.
    ShareQueue q;
    st.Attach(q, "bench");
    st.Flush();
    std::vector<QueueRow> imported = rows;  // an import hands its rows over
    const auto t0 = Steady::now();
    q.ReplaceAll(std::move(imported));
    const auto t1 = Steady::now();
    const bool flushed = st.Flush();
    const auto t2 = Steady::now();
    const double importMs = Ms(t2 - t0);
    std::printf(
        "import of %d rows written through: %.1f ms (queue %.1f ms, store %.1f ms) (target < 1000 "
        "ms)\n",
        kRows, importMs, Ms(t1 - t0), Ms(t2 - t1));
    pass &= flushed && importMs < 1000;
    st.Detach();

    // 2. A restore: read back and put into a fresh queue, then attach to it.
    ShareQueue restored;
    const auto t3 = Steady::now();
    store::QueueLoad load = st.LoadQueue("bench");
    const bool loaded = load.ok && load.rows.size() == rows.size();
    restored.ReplaceAll(store::CellsOf(std::move(load.rows)));
    const auto t4 = Steady::now();
    st.Attach(restored, "bench");
    st.Flush();
    const auto t5 = Steady::now();
    const double restoreMs = Ms(t4 - t3);
    const bool same = loaded && restored.Snapshot() == rows;
    std::printf(
        "restore of %d rows: %.1f ms (target < 1000 ms); attaching to it afterwards: %.1f ms%s\n",
        kRows, restoreMs, Ms(t5 - t4), same ? "" : " -- ROWS DIFFER");
    pass &= same && restoreMs < 1000;

    // 3. Share results with the store on and off, alternating rounds so both see the same
    //    machine; the store's writer commits between rounds as it would during a run.
    std::vector<RowId> ids = restored.Ids();
    ShareQueue plain;
    plain.ReplaceAll(rows);
    std::vector<RowId> plainIds = plain.Ids();
    std::vector<Timing> on, off, bareOn, bareOff;
    // Each round is one run's 1,000 results; the store commits between rounds (not timed),
    // as its writer does every 200 ms during a real run. A commit leaves the processor's
    // caches full of the store's pages, so whichever side runs first after it starts cold:
    // the order alternates between rounds.
    for (int round = 0; round < kRounds; ++round) {
      const bool onFirst = round % 2 == 0;
      for (int k = 0; k < 2; ++k) {
        if ((k == 0) == onFirst) {
          on.push_back(WriteResults(restored, ids, 2 * round, false));
        } else {
          off.push_back(WriteResults(plain, plainIds, 2 * round, false));
        }
      }
      st.Flush();
      for (int k = 0; k < 2; ++k) {
        if ((k == 0) == onFirst) {
          bareOn.push_back(WriteResults(restored, ids, 2 * round + 1, true));
        } else {
          bareOff.push_back(WriteResults(plain, plainIds, 2 * round + 1, true));
        }
      }
      st.Flush();
    }
    st.Flush();
    auto median = [](const std::vector<Timing>& t, double Timing::*field) {
      std::vector<double> v;
      for (const Timing& x : t) v.push_back(x.*field);
      return Median(v);
    };
    auto report = [&](const char* what, const std::vector<Timing>& a,
                      const std::vector<Timing>& b) {
      const double wOn = median(a, &Timing::wallMs), wOff = median(b, &Timing::wallMs);
      const double cOn = median(a, &Timing::cpuMs), cOff = median(b, &Timing::cpuMs);
      std::printf(
          "%s: store on %.3f ms, off %.3f ms: %+.1f%%; processor time of the writing thread "
          "%.3f vs %.3f ms: %+.1f%%\n",
          what, wOn, wOff, (wOn / wOff - 1) * 100, cOn, cOff, (cOn / cOff - 1) * 100);
      return (wOn / wOff - 1) * 100;
    };
    // The cost the journal adds to each queue write, with no request around it. The target
    // for a real run (at most +10% with the store on) is judged with the requests, against
    // the simulated netdisk, by corvina-bench-share-run.
    std::printf(
        "%d share results, median of %d rounds (no target here: see corvina-bench-share-run)\n",
        kResults, kRounds);
    report("  code, time text, link, six-cell write", on, off);
    report("  the bare six-cell writes", bareOn, bareOff);
    const store::LedgerLoad ledger = st.LedgerRows("bench");
    // Every link of every round is in the ledger, even those overwritten before a commit.
    std::printf("ledger entries recorded: %zu (expected %d)\n", ledger.rows.size(),
                2 * kRounds * kResults);
    pass &= ledger.rows.size() == static_cast<size_t>(2 * kRounds * kResults);
  }
  std::filesystem::remove_all(dir);
  std::printf("%s\n", pass ? "PASS" : "MISS");
  return pass ? 0 : 1;
}
