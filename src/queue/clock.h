// Time for the share engine: the local date and time it writes into rows, the monotonic time
// its waits run on, and a wait that another thread can cut short. Every wait and timer of the
// workers goes through a Clock, so tests drive minutes of sharing with a FakeClock in
// milliseconds.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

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

 private:
  friend class SystemClock;
  friend class FakeClock;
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

// Time that moves only when told. Wall time and monotonic time advance together.
//
// In auto-advance mode a wait with a finite deadline moves the clock forward to that deadline
// and returns at once (one sleeping thread at a time); waits for kForever still block until
// notified. In manual mode the test moves time with Advance().
class FakeClock final : public Clock {
 public:
  explicit FakeClock(WallTime start, bool autoAdvance = false);
  WallTime Now() const override;
  SteadyTime Steady() const override;
  bool WaitUntil(SteadyTime deadline, WakeSignal& wake) override;

  void Advance(std::chrono::nanoseconds by);
  void SetAutoAdvance(bool on);
  // Returns true once exactly `waiters` threads are asleep in WaitUntil, every one of them
  // has seen the latest Advance (so the effects of that Advance are over) and none has a
  // notification waiting to wake it; false after `timeout` of real time.
  bool AwaitIdle(int waiters, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Every finite wait length asked for so far (deadline minus Steady() when the wait began).
  std::vector<std::chrono::nanoseconds> WaitLog() const;

 private:
  struct Waiter;
  void NotifyAllLocked();
  mutable std::mutex mutex_;
  std::atomic<std::int64_t> offsetNs_{0};  // time since construction
  std::atomic<std::uint64_t> epoch_{0};    // bumped by every Advance
  WallTime startWall_;
  bool autoAdvance_;
  std::vector<Waiter*> waiters_;
  std::vector<std::chrono::nanoseconds> waitLog_;
};

// Local date and time to the second, in a form a file name can hold:
// "2026年12月13日13时30分07秒". Used for every time text the program writes.
std::string DateTimeText(WallTime time);

// The time with its seconds (and anything finer) dropped, in local time.
WallTime FloorToMinute(WallTime time);

}  // namespace corvina::queue
