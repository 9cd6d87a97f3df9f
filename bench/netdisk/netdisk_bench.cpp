// Prints how long a 100,000-file listing (100 pages of 1,000) takes to fetch and to turn into
// rows, and how many folder-size polls go out per second. The parse of all pages together has
// a target: under 150 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench_sim.h"
#include "bench_util.h"
#include "netdisk/netdisk.h"

using namespace corvina;
using namespace corvina::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFiles = 100000;
constexpr int kRuns = 7;
constexpr double kParseTargetMs = 150;

const char* kBenchAccount = R"({
  "account_name": "bench", "user": "bench", "password": "bench",
  "quota_total": 10995116277760,
  "tree": [
    {"name": "海量 文件", "generate": {"files": 100000, "name": "项目资料 第{n}份 报告.pdf", "size": 3000000000}},
    {"name": "二十次", "size_polls": 20, "children": [{"name": "a.bin", "size": 1048576}]}
  ]
})";

int EntriesIn(const std::string& body) {
  int entries = 0;
  for (auto pos = body.find("\"fs_id\":"); pos != std::string::npos;
       pos = body.find("\"fs_id\":", pos + 1)) {
    ++entries;
  }
  return entries;
}

}  // namespace

int main() {
  const std::unique_ptr<sim::Simulator> started = StartSimulator(kBenchAccount);
  if (!started) return 1;
  sim::Simulator& simulator = *started;
  netdisk::Session api(netdisk::Settings{simulator.host(), simulator.caFile()});
  SignIn(api, simulator);

  // The service's cut: a listing that did not page would get the first 1,000 entries only.
  simulator.SetListPageSize(netdisk::kListPageEntries);

  // Listing: fetch (the pages over TLS) and parse (rows ready for the lists) timed apart, and
  // the whole ListFolder as the window runs it.
  const std::string folder = "/海量 文件";
  bool rowsRight = true;
  std::size_t bytes = 0;
  std::size_t pages = 0;
  std::vector<double> fetchMs, parseMs, parseCpuMs, wholeMs;
  netdisk::ListFolder(api, folder);  // the simulator builds its answer on first use
  const auto rowsAreRight = [&](const netdisk::Listing& listing) {
    return !listing.failure && listing.files.size() == kFiles && listing.folders.empty() &&
           listing.files.front().name == "项目资料 第1份 报告.pdf" &&
           listing.files[54321].name == "项目资料 第54322份 报告.pdf" &&
           listing.files.back().name == "项目资料 第100000份 报告.pdf" &&
           listing.files.back().sizeBytes == 3000000000 &&
           listing.files.back().fsId == std::to_string(simulator.FsIdOf(listing.files.back().path));
  };
  for (int run = 0; run < kRuns; ++run) {
    std::vector<std::string> bodies;
    const auto t0 = Clock::now();
    for (int page = 1;; ++page) {
      bodies.push_back(api.ListDir(folder, page, nullptr).body);
      // ListFolder's end test (a page short of 1,000 entries), counted without reading rows.
      if (EntriesIn(bodies.back()) < netdisk::kListPageEntries) break;
    }
    const auto t1 = Clock::now();
    const double cpu0 = ThreadCpuMs();
    netdisk::Listing listing;
    std::size_t lastEntries = 0;
    for (const auto& body : bodies) lastEntries = netdisk::ReadListingPage(body, listing);
    parseCpuMs.push_back(ThreadCpuMs() - cpu0);
    const auto t2 = Clock::now();
    fetchMs.push_back(Ms(t1 - t0));
    parseMs.push_back(Ms(t2 - t1));
    bytes = 0;
    for (const auto& body : bodies) bytes += body.size();
    pages = bodies.size();
    rowsRight = rowsRight && rowsAreRight(listing) && lastEntries == 0;

    const auto w0 = Clock::now();
    const netdisk::Listing whole = netdisk::ListFolder(api, folder);
    wholeMs.push_back(Ms(Clock::now() - w0));
    rowsRight = rowsRight && rowsAreRight(whole) && whole.pagesRead == static_cast<int>(pages);
  }
  const double parse = Median(parseCpuMs);
  std::printf("listing of %d files: %zu pages, %.1f MB\n", kFiles, pages, bytes / 1e6);
  std::printf("  fetch  median %.1f ms for all pages (min %.1f)\n", Median(fetchMs),
              *std::min_element(fetchMs.begin(), fetchMs.end()));
  std::printf(
      "  parse  median %.1f ms CPU for all pages (min %.1f), target < %.0f ms; wall "
      "median %.1f ms\n",
      parse, *std::min_element(parseCpuMs.begin(), parseCpuMs.end()), kParseTargetMs,
      Median(parseMs));
  std::printf("  ListFolder whole (fetch and parse) median %.1f ms\n", Median(wholeMs));
  std::printf("  rows %s\n", rowsRight ? "right" : "WRONG");

  // Folder size: a task that answers on the poll after its twentieth.
  constexpr int kMeasures = 10;
  netdisk::SizeFlags flags;
  bool sizesRight = true;
  const auto m0 = Clock::now();
  for (int i = 0; i < kMeasures; ++i) {
    sizesRight = sizesRight && netdisk::MeasureFolder(api, "/二十次", flags).bytes == 1048576;
  }
  const double seconds = Ms(Clock::now() - m0) / 1000;
  const int polls = kMeasures * 21;  // each folder: one start, then 21 polls
  std::printf(
      "folder size, task done after 20 polls, %d folders: %.1f ms per folder, %.0f polls "
      "per second (start calls included in the time), sizes %s\n",
      kMeasures, seconds * 1000 / kMeasures, polls / seconds, sizesRight ? "right" : "WRONG");

  const bool pass = parse < kParseTargetMs && rowsRight && sizesRight;
  std::printf("%s\n", pass ? "PASS" : "MISS");
  return pass ? 0 : 1;
}
