// Prints how long reading 20,000 share records (200 pages of 100) from the simulated netdisk
// takes: fetching the pages over TLS, one request each as a session sends them, and reading
// them into records. The reading of all pages together has a target: under 100 ms of
// processor time.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench_sim.h"
#include "bench_util.h"
#include "http/http_request.h"
#include "netdisk/share_records.h"
#include "sim/simulator.h"

using namespace corvina;
using namespace corvina::bench;
using Clock = std::chrono::steady_clock;

namespace {

// The checks below require exactly this many records, each with a distinct share id, so seeding
// and reading must agree on this count.
constexpr int kRecords = kRecordsFiles;
constexpr int kRuns = 5;
constexpr double kParseTargetMs = 100;

}  // namespace

int main() {
  const std::unique_ptr<sim::Simulator> started = StartSimulator(kRecordsAccount);
  if (!started) return 1;
  sim::Simulator& simulator = *started;
  // Joins the sign-in cookies into one Cookie header, "a=1; b=2", with no separator before the
  // first pair.
  std::string cookies;
  for (const auto& c : simulator.SignIn())
    cookies += (cookies.empty() ? "" : "; ") + c.name + "=" + c.value;
  const auto s0 = Clock::now();
  // The 7 seeded here is what the check on record 12345 expects as its validity in days.
  simulator.SeedShares(kRecords, 7);
  const double seedMs = Ms(Clock::now() - s0);

  // Sends one page request the way a session would; a transport error or any status other than 200
  // becomes a failed Reply, so the reader sees a failure rather than an error page as a body.
  const auto fetch = [&](int page) {
    HttpRequestParams p;
    p.url = netdisk::ShareRecordsUrl(simulator.host(), simulator.bdstoken(), page);
    p.cookies = &cookies;
    p.trustedCaFile = simulator.caFile();
    p.trustedCaHost = simulator.host();
    p.maxBodyBytes = netdisk::kMaxRecordsPageBytes;
    HttpResponse response;
    std::string body = HttpRequest(p, &response);
    if (response.error != TransportError::None || response.statusCode != 200) {
      return netdisk::Reply::Failed({netdisk::Failure::Kind::Other, 0, false, {}});
    }
    return netdisk::Reply::Answer(std::move(body));
  };

  // Taken once, so every run and the whole reading judge validity against the same moment.
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  std::vector<double> fetchMs, parseCpuMs, parseMs;
  std::size_t bytes = 0, pages = 0;
  bool right = true;
  for (int run = 0; run < kRuns; ++run) {
    std::vector<netdisk::Reply> replies;
    const auto t0 = Clock::now();
    // The bound is a guard against a page that never says "nextpage":0; for 200 full pages it
    // allows 201.
    for (int page = 1; page <= kRecords / netdisk::kRecordPageEntries + 1; ++page) {
      replies.push_back(fetch(page));
      // The reading's own end: the simulator says no page follows.
      if (!replies.back().ok() || replies.back().body.find("\"nextpage\":0") != std::string::npos)
        break;
    }
    const auto t1 = Clock::now();
    const double cpu0 = ThreadCpuMs();
    // Reads from the bodies already fetched, so only parsing is timed; pages are numbered from 1,
    // and at() throws if the reader asks for a page that was not fetched.
    const netdisk::ShareRecords read = netdisk::ReadAllShareRecords(
        [&replies](int page) { return replies.at(static_cast<std::size_t>(page - 1)); }, now);
    // Only this thread's processor time is counted, leaving out the simulator's threads that share
    // the process.
    parseCpuMs.push_back(ThreadCpuMs() - cpu0);
    parseMs.push_back(Ms(Clock::now() - t1));
    fetchMs.push_back(Ms(t1 - t0));
    pages = replies.size();
    bytes = 0;
    for (const auto& reply : replies) bytes += reply.body.size();

    // Collecting share ids in a set catches a record repeated across pages.
    std::unordered_set<std::uint64_t> ids;
    for (const auto& r : read.records) ids.insert(r.shareId);
    right = right && read.complete() && read.records.size() == kRecords && ids.size() == kRecords &&
            read.pagesRead == static_cast<int>(pages) && read.badEntries == 0 &&
            read.records.front().path == "/海量 文件/项目资料 第19999份 报告.pdf" &&
            read.records.back().path == "/海量 文件" && read.records.back().code.size() == 4 &&
            netdisk::RecordValidityOf(read.records[12345]).days == 7;
  }

  // The whole reading as the records window runs it: fetch and read page by page.
  const auto w0 = Clock::now();
  // Here fetching and reading interleave page by page, so this time includes the network; it is
  // checked only for completeness and count.
  const netdisk::ShareRecords whole = netdisk::ReadAllShareRecords(fetch, now);
  const double wholeMs = Ms(Clock::now() - w0);
  right = right && whole.complete() && whole.records.size() == kRecords;

  // PASS depends on the median processor time of reading, not on its wall time or the fetch time.
  const double parse = Median(parseCpuMs);
  std::printf("share records: %d in %zu pages, %.1f MB (seeded in the simulator in %.1f ms)\n",
              kRecords, pages, bytes / 1e6, seedMs);
  std::printf("  fetch  median %.1f ms for all pages (min %.1f), %.2f ms a page\n", Median(fetchMs),
              *std::min_element(fetchMs.begin(), fetchMs.end()), Median(fetchMs) / pages);
  std::printf(
      "  read   median %.1f ms CPU for all pages (min %.1f), target < %.0f ms; wall "
      "median %.1f ms\n",
      parse, *std::min_element(parseCpuMs.begin(), parseCpuMs.end()), kParseTargetMs,
      Median(parseMs));
  std::printf("  whole reading (fetch and read) %.1f ms\n", wholeMs);
  std::printf("  records %s\n", right ? "right" : "WRONG");
  const bool pass = parse < kParseTargetMs && right;
  std::printf("%s\n", pass ? "PASS" : "MISS");
  return pass ? 0 : 1;
}
