#include "queue/clock.h"

#include <algorithm>
#include <ctime>
#include <thread>

namespace corvina::queue {

void WakeSignal::Notify() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  cv_.notify_all();
}

// --- SystemClock ---------------------------------------------------------------------------

WallTime SystemClock::Now() const { return std::chrono::system_clock::now(); }
SteadyTime SystemClock::Steady() const { return std::chrono::steady_clock::now(); }

bool SystemClock::WaitUntil(SteadyTime deadline, WakeSignal& wake) {
  wake.Sleep([](bool pending) { return pending; }, deadline);
  return std::chrono::steady_clock::now() >= deadline;
}

WallTime FloorToMinute(WallTime time) {
  // Local time differs from UTC by whole minutes in every zone in use, so dropping the
  // seconds of the UTC time drops the seconds of the local time.
  return std::chrono::floor<std::chrono::minutes>(time);
}

}  // namespace corvina::queue
