// Time for the share engine: the local date and time it writes into rows, the monotonic time
// its waits run on, and a wait that another thread can cut short. Every wait and timer of the
// workers goes through a Clock, so tests drive minutes of sharing with a fake clock in
// milliseconds.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "text/date_time.h"  // DateTimeText, the text form of a WallTime

namespace corvina::queue {

using WallTime = std::chrono::system_clock::time_point;
using SteadyTime = std::chrono::steady_clock::time_point;
inline constexpr SteadyTime kForever = SteadyTime::max();

// Wakes a thread blocked in Clock::WaitUntil. A Notify() that arrives before the wait begins
// is kept, so the next wait returns at once: a caller that checks its flags, then waits,
// never misses a notification sent in between. Waits may therefore return early; callers
// check their own state and the time again after every return.
class WakeSignal {
 public:
  void Notify();

  // For Clock implementations. Sleeps until `done(pending)` holds, asked under the signal's
  // lock with `pending` telling whether a notification waits, or until the real steady
  // `deadline`; then takes the notification, if any.
  template <typename Done>
  void Sleep(Done done, SteadyTime deadline = kForever) {
    std::unique_lock lock(mutex_);
    auto ready = [&] { return done(pending_); };
    if (deadline == kForever)
      cv_.wait(lock, ready);
    else
      cv_.wait_until(lock, deadline, ready);
    pending_ = false;
  }
  // Makes sleepers ask their `done` again, leaving no notification behind.
  void Poke() {
    { std::lock_guard lock(mutex_); }
    cv_.notify_all();
  }
  bool Pending() {
    std::lock_guard lock(mutex_);
    return pending_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool pending_ = false;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The current date and time (for the 分享时间 cells, file names and the timed resume minute).
  virtual WallTime Now() const = 0;
  // Monotonic time for waits and time limits.
  virtual SteadyTime Steady() const = 0;
  // Blocks until Steady() reaches `deadline` or `wake` is notified; returns true when the
  // deadline has been reached. kForever waits for the signal alone.
  virtual bool WaitUntil(SteadyTime deadline, WakeSignal& wake) = 0;
};

class SystemClock final : public Clock {
 public:
  WallTime Now() const override;
  SteadyTime Steady() const override;
  bool WaitUntil(SteadyTime deadline, WakeSignal& wake) override;
};

// The time with its seconds (and anything finer) dropped, in local time.
WallTime FloorToMinute(WallTime time);

}  // namespace corvina::queue
