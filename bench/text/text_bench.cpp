// Speed of the text layer on the inputs the program reads most: a folder listing of 10,000
// entries searched with the two listing patterns, a data package of 100,000 records, and a
// share answer read field by field. Prints each figure with its target and PASS or MISS;
// exits non-zero when a target is missed.
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "text/json_document.h"
#include "text/regex_matcher.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kFolderPattern =
    R"re(fs_id":([\s\S]*?),"[\s\S]*?isdir":([\s\S]*?),"[\s\S]*?server_filename":"([\s\S]*?)","[empty|share][\s\S]*?path":"([\s\S]*?)","local_ctime)re";
constexpr const char* kFilePattern =
    R"re(fs_id":([\s\S]*?),"[\s\S]*?size":([\s\S]*?),"[\s\S]*?"isdir":0,"[\s\S]*?path":"([\s\S]*?)","local_ctime)re";
constexpr const char* kPackagePattern =
    R"re(【([\s\S]*?)======([\s\S]*?)======([\s\S]*?)======([\s\S]*?)======([\s\S]*?)======([\s\S]*?)======([\s\S]*?)======([\s\S]*?)======([\s\S]*?)======([\s\S]*?)======([\s\S]*?)】)re";

// A listing answer in the service's shape: folders first, then files, names and paths with
// "\u" escapes and escaped slashes.
std::string MakeListing(int entries) {
  std::string out = R"({"errno":0,"guid_info":"","list":[)";
  const int folders = entries / 5;
  char buf[768];
  for (int i = 0; i < entries; ++i) {
    const bool dir = i < folders;
    const long long fsid = 425706217394236LL + i * 7919LL;
    const long long size = dir ? 0 : 1048576LL + i * 4099LL;
    std::snprintf(buf, sizeof buf,
                  R"(%s{"fs_id":%lld,"size":%lld,"category":%d,"isdir":%d,)"
                  R"("server_filename":"\u65b0\u5efa\u6587\u4ef6 %05d%s","share":0,)"
                  R"("path":"\/\u6211\u7684\u8d44\u6e90\/\u65b0\u5efa\u6587\u4ef6 %05d%s",)"
                  R"("local_ctime":1596000000,"server_mtime":1596000123,"unlist":0})",
                  i ? "," : "", fsid, size, dir ? 6 : 1, dir ? 1 : 0, i, dir ? "" : ".mp4", i,
                  dir ? "" : ".mp4");
    out += buf;
  }
  out += R"(],"request_id":8790123456789012345})";
  return out;
}

std::string MakePackage(int records) {
  std::string out;
  char buf[768];
  for (int i = 0; i < records; ++i) {
    std::snprintf(buf, sizeof buf,
                  "【测试文件_%06d.mp4======user_account======1.25 GB======%lld======"
                  "/我的资源/测试文件_%06d.mp4======文件======%s======"
                  "https://pan.example.com/s/1AbCdEfGh%06d======ab12======2024-01-02 03:04:05"
                  "======永久】\r\n",
                  i, 425706217394236LL + i, i, i % 3 ? "成功" : "正常", i);
    out += buf;
  }
  return out;
}

const char kShareAnswer[] =
    R"({"errno":0,"request_id":8790123456789012345,"shareid":39201834711,)"
    R"("link":"https:\/\/pan.example.com\/s\/1AbCdEfGhIjKlMnOpQrStUv",)"
    R"("shorturl":"https:\/\/pan.example.com\/s\/1AbCdEfGhIjKlMnOpQrStUv","ctime":1704164645,)"
    R"("expiredType":0,"premis":false,"imagetype":0,"prompt":0,"tips":"\u5206\u4eab\u6210\u529f"})";

struct Timing {
  double wallMs;
  double cpuMs;  // this thread's processor time: what the work costs when the machine is idle
};

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Median wall and processor time of `runs` calls, in milliseconds.
Timing Median(int runs, const std::function<void()>& f) {
  std::vector<double> wall, cpu;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    const double cpuStart = ThreadCpuMs();
    f();
    cpu.push_back(ThreadCpuMs() - cpuStart);
    wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

double MedianMs(int runs, const std::function<void()>& f) { return Median(runs, f).wallMs; }

bool allMet = true;

// The verdict is taken on processor time, which other work on a shared machine does not
// inflate; wall time is printed alongside.
void Report(const char* what, Timing t, const char* unit, double scale, double target,
            const std::string& extra = {}) {
  const double cpu = t.cpuMs * scale;
  const bool ok = cpu < target;
  allMet = allMet && ok;
  std::printf("%-46s %9.3f %-2s cpu, %9.3f wall (target < %g) %s%s\n", what, cpu, unit,
              t.wallMs * scale, target, ok ? "PASS" : "MISS", extra.c_str());
}

void ReportRatio(const char* what, double ratio, double target, const std::string& extra) {
  const bool ok = ratio >= target;
  allMet = allMet && ok;
  std::printf("%-46s %9.1f x  (target >= %g) %s%s\n", what, ratio, target, ok ? "PASS" : "MISS",
              extra.c_str());
}

// std::regex recurses once per character a lazy group spans; the first FilePattern match spans
// every folder, so it runs on a thread with a stack large enough for that.
int StdRegexCount(const char* pattern, const std::string& subject) {
  struct Job {
    const char* pattern;
    const std::string* subject;
    int count = -1;
  } job{pattern, &subject};
  auto run = [](void* arg) -> void* {
    auto* j = static_cast<Job*>(arg);
    const std::regex re(j->pattern, std::regex::ECMAScript | std::regex::icase);
    j->count = static_cast<int>(std::distance(
        std::sregex_iterator(j->subject->begin(), j->subject->end(), re), std::sregex_iterator()));
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t{1} << 30);
  pthread_t thread;
  if (pthread_create(&thread, &attr, run, &job) == 0) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return job.count;
}

}  // namespace

int main() {
  using corvina::RegexMatcher;

  const std::string listing = MakeListing(10000);
  const std::string small = MakeListing(1000);
  std::printf("listing: 10,000 entries, %.2f MB; 1,000 entries, %.2f MB\n", listing.size() / 1e6,
              small.size() / 1e6);

  for (const auto& [name, pattern] :
       {std::pair{"FolderPattern", kFolderPattern}, std::pair{"FilePattern", kFilePattern}}) {
    RegexMatcher re;
    int matches = 0;
    const Timing big = Median(9, [&] {
      re.Search(pattern, listing);
      matches = re.MatchCount();
    });
    Report((std::string(name) + ", 10,000 entries").c_str(), big, "ms", 1, 15,
           "  matches " + std::to_string(matches));

    // Both engines on the same 1,000 entries, by wall time.
    const double mine = MedianMs(21, [&] { re.Search(pattern, small); });
    int stdMatches = 0;
    const double theirs = MedianMs(3, [&] { stdMatches = StdRegexCount(pattern, small); });
    re.Search(pattern, small);
    char extra[160];
    std::snprintf(extra, sizeof extra, "  (%.3f ms vs std::regex %.3f ms, matches %d / %d)", mine,
                  theirs, re.MatchCount(), stdMatches);
    ReportRatio((std::string(name) + ", 1,000 entries, vs std::regex").c_str(), theirs / mine, 10,
                extra);
  }

  const std::string package = MakePackage(100000);
  {
    // An import searches once: each run takes a fresh matcher, so the figure includes copying
    // the subject and storing the matches into new memory.
    int matches = 0;
    const Timing fresh = Median(5, [&] {
      RegexMatcher re;
      re.Search(kPackagePattern, package);
      matches = re.MatchCount();
    });
    RegexMatcher reused;
    const Timing again = Median(5, [&] { reused.Search(kPackagePattern, package); });
    char extra[128];
    std::snprintf(extra, sizeof extra, "  (%.1f MB, matches %d; reused matcher %.1f ms cpu)",
                  package.size() / 1e6, matches, again.cpuMs);
    Report("data package pattern, 100,000 records", fresh, "ms", 1, 150, extra);
  }

  {
    constexpr int kCalls = 20000;
    std::string sink;
    const Timing t = Median(5, [&] {
      for (int i = 0; i < kCalls; ++i) {
        sink = corvina::ReadJsonField(kShareAnswer, i % 2 ? "link" : "errno");
      }
    });
    char extra[96];
    std::snprintf(extra, sizeof extra, "  (%zu-byte answer, last read \"%s\")",
                  sizeof kShareAnswer - 1, sink.c_str());
    Report("ReadJsonField on a share answer", t, "us", 1000.0 / kCalls, 20, extra);
  }

  return allMet ? 0 : 1;
}
