// The share queue under the load of a large import and a long run: 100,000 rows appended on
// the window's thread, then 1.2 million cell writes from a worker while another thread reads
// cells and takes the change notes as a window would. Prints the times and the queue's heap
// memory per row beyond the cell texts themselves (target: under 300 bytes).
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "queue/share_queue.h"

using namespace corvina;
using namespace corvina::queue;
using namespace corvina::bench;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kRows = 100000;
constexpr int kWrites = 1200000;
constexpr double kTargetBytesPerRow = 300;

volatile std::size_t g_sink = 0;

std::size_t HeapInUse() { return mallinfo2().uordblks; }

// The texts a share run writes, cycling over the six result columns and the size column.
std::string ResultText(int column, int i) {
  switch (column) {
    case kStatus: return "成功";
    case kLink: return "https://pan.baidu.com/s/1" + std::to_string(1000000000000LL + i);
    case kCode: return "k8o2";
    case kShareTime: return "2026年12月13日13时30分07秒";
    case kAccount: return "柯尔维纳演示账号";
    case kValidity: return "永久";
    default: return "1.5 GB";
  }
}

}  // namespace

int main() {
  const std::size_t heapBefore = HeapInUse();
  ShareQueue queue;
  std::atomic<int> notes{0};
  queue.SetObserver([&] { ++notes; });

  // Appends, one by one, as the window's thread does.
  const auto t0 = Steady::now();
  for (int i = 0; i < kRows; ++i) queue.Append(ImportedRow(i));
  const auto t1 = Steady::now();
  (void)queue.TakeChanges();

  // A worker writes; a "window" thread reads cells and follows the change notes meanwhile.
  constexpr int kResultColumns[] = {kStatus, kLink, kCode, kShareTime, kAccount, kValidity, kSize};
  std::atomic<bool> writing{true};
  std::atomic<long long> reads{0}, takes{0}, changedSeen{0};
  std::thread window([&] {
    long long local = 0;
    std::size_t sink = 0;
    while (writing) {
      for (int k = 0; k < 1000; ++k) {
        sink += queue.Cell((local * 7919) % kRows, static_cast<int>(local % kColumnCount)).size();
        ++local;
      }
      const QueueChanges changes = queue.TakeChanges();
      changedSeen += static_cast<long long>(changes.changedRows.size());
      ++takes;
      // A window paints at most every few milliseconds; a reader spinning on the lock
      // without pause measures lock hand-over on this machine's scheduler, not the queue.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reads = local;
    g_sink = sink;  // keeps the reads from being optimised away
  });
  const auto t2 = Steady::now();
  std::thread worker([&] {
    for (int w = 0; w < kWrites; ++w) {
      const int row = w % kRows;
      const int column = kResultColumns[(w / kRows) % 7];
      queue.SetCell(row, column, ResultText(column, row));
    }
  });
  worker.join();
  const auto t3 = Steady::now();
  writing = false;
  window.join();

  // Memory: the heap the queue holds now, less the bytes of the texts it holds.
  std::size_t textBytes = 0;
  for (int i = 0; i < kRows; ++i) {
    for (int c = 0; c < kColumnCount; ++c) textBytes += queue.Cell(i, c).size();
  }
  const std::size_t heapHeld = HeapInUse() - heapBefore;
  const double perRow = (static_cast<double>(heapHeld) - static_cast<double>(textBytes)) / kRows;

  bool right = queue.RowCount() == kRows && queue.Cell(kRows - 1, kNumber) == "100000" &&
               queue.Cell(kRows - 1, kSize) == "1.5 GB" && queue.Cell(0, kStatus) == "成功";
  std::printf("append %d rows: %.1f ms (%.2f us/row)\n", kRows, Ms(t1 - t0),
              Ms(t1 - t0) * 1000 / kRows);
  std::printf("%d cell writes from a worker: %.1f ms (%.2f M writes/s)\n", kWrites, Ms(t3 - t2),
              kWrites / (Ms(t3 - t2) * 1000));
  std::printf(
      "  meanwhile the window thread: %lld cell reads, %lld change takes, %lld rows "
      "reported changed, %d observer calls\n",
      reads.load(), takes.load(), changedSeen.load(), notes.load());
  std::printf("heap held by the queue: %.1f MB, cell texts %.1f MB\n", heapHeld / 1e6,
              textBytes / 1e6);
  std::printf("memory per row beyond the cell texts: %.1f B (target < %.0f B)\n", perRow,
              kTargetBytesPerRow);
  if (!right) std::printf("queue content wrong after the run\n");
  const bool pass = right && perRow < kTargetBytesPerRow;
  std::printf("%s\n", pass ? "PASS" : "MISS");
  return pass ? 0 : 1;
}
