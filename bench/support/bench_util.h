// What the benchmarks share: time in the units they print, this thread's processor time,
// medians, the process's resident memory, and a queue row as an import of a large folder
// leaves it.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "queue/row.h"

namespace corvina::bench {

template <typename Duration>
double Ms(Duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}
template <typename Duration>
double Seconds(Duration d) {
  return std::chrono::duration<double>(d).count();
}

// Processor time of this thread: single-threaded work measured on a shared machine, whose
// wall time mostly measures the other processes.
inline double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when missing.
inline long StatusKib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

// Starts the peak (VmHWM) again from the present size; false where the kernel cannot.
inline bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A row as an import leaves it: number, name, status, fid, path, size, type.
inline QueueRow ImportedRow(int i) {
  QueueRow row;
  row[kNumber] = std::to_string(i + 1);
  row[kName] = "项目资料 第" + std::to_string(i + 1) + "份 报告";
  row[kStatus] = "正常";
  row[kFid] = std::to_string(425706217394236ULL + i);
  row[kPath] = "/海量 文件/项目资料 第" + std::to_string(i + 1) + "份 报告.pdf";
  row[kSize] = "2.79 GB";
  row[kType] = "文件";
  return row;
}

}  // namespace corvina::bench
