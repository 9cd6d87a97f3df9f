// Prints how long listing a whole tree of 1,111 folders holding 99,990 files takes against the
// simulated netdisk (every folder paged, over TLS), and how much resident memory it adds at
// its peak and keeps with the result. Targets: under 10 s, under 100 MB added. Queueing the
// files afterwards is shown for information.
//
// The session keeps its connections and TLS sessions (a connection pool), as a browser does.
#include <malloc.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_tree.h"
#include "bench_util.h"
#include "http/cookies.h"
#include "netdisk/netdisk.h"
#include "netdisk/tree_listing.h"
#include "queue/from_listing.h"
#include "queue/share_queue.h"
#include "sim/simulator.h"

using namespace corvina;
using namespace corvina::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kSecondsTarget = 10;
constexpr double kMegabytesTarget = 100;

// Processor time of every thread: the client's and the simulator's, which share the process.
double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Measured {
  netdisk::TreeListing tree;
  double seconds = 0;
  bool right = false;
  double peakMb = 0;
  long baseKib = 0;  // resident memory before the listing
};

Measured ListAndPrint(netdisk::NetdiskApi& api, const sim::Simulator& simulator, const char* how) {
  malloc_trim(0);
  const long baseKib = StatusKib("VmRSS");
  const bool peakKnown = ResetPeak();
  std::size_t progressCalls = 0;
  const double cpu0 = ProcessCpuMs();
  const auto t0 = Clock::now();
  Measured m;
  m.baseKib = baseKib;
  m.tree =
      netdisk::ListTree(api, "/资料库", {}, [&](const netdisk::TreeProgress&) { ++progressCalls; });
  m.seconds = Seconds(Clock::now() - t0);
  const double cpuSeconds = (ProcessCpuMs() - cpu0) / 1000;
  const long peakKib = StatusKib("VmHWM");
  const long heldKib = StatusKib("VmRSS");

  const auto& tree = m.tree;
  m.right = !tree.cancelled && tree.failedFolders.empty() && !tree.fileLimitReached &&
            tree.foldersRead == kTreeFolders && tree.files.size() == kTreeFiles &&
            tree.files.front().path == kTreeFirstFile && tree.files.back().path == kTreeLastFile &&
            tree.files.back().fsId == std::to_string(simulator.FsIdOf(tree.files.back().path));
  m.peakMb = peakKnown ? (peakKib - baseKib) / 1024.0 : (heldKib - baseKib) / 1024.0;
  std::printf("%s:\n", how);
  std::printf(
      "tree listing, %zu folders holding %zu files: %.2f s (target < %.0f s), %zu progress "
      "reports\n",
      tree.foldersRead, tree.files.size(), m.seconds, kSecondsTarget, progressCalls);
  std::printf("  processor time of the whole process (client and simulator): %.2f s\n", cpuSeconds);
  std::printf(
      "  resident memory added: %.1f MB at the peak%s, %.1f MB held with the result "
      "(target < %.0f MB)\n",
      m.peakMb, peakKnown ? "" : " (peak not measurable here: held figure used)",
      (heldKib - baseKib) / 1024.0, kMegabytesTarget);
  std::printf("  files %s\n", m.right ? "right" : "WRONG");
  return m;
}

bool Meets(const Measured& m) {
  return m.right && m.seconds < kSecondsTarget && m.peakMb < kMegabytesTarget;
}

}  // namespace

int main() {
  const std::unique_ptr<sim::Simulator> started = StartSimulator(kTreeAccount);
  if (!started) return 1;
  sim::Simulator& simulator = *started;
  netdisk::Session api(netdisk::Settings{simulator.host(), simulator.caFile()});
  SignIn(api, simulator);
  WarmUp(api, "/资料库");

  Measured last = ListAndPrint(api, simulator, "through the session");
  const bool pass = Meets(last);
  const long baseKib = last.baseKib;
  const auto& tree = last.tree;

  queue::ShareQueue queue;
  const auto q0 = Clock::now();
  queue::FillFromTree(queue, tree);
  const double queueMs = Ms(Clock::now() - q0);
  std::printf("  then queued: %d rows in %.0f ms, resident memory %.1f MB above the start\n",
              queue.RowCount(), queueMs, (StatusKib("VmRSS") - baseKib) / 1024.0);

  std::printf("%s\n", pass ? "PASS" : "MISS");
  return pass ? 0 : 1;
}
