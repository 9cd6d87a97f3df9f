// A clock for tests: time moves only when the test says so, and the test can wait until
// every worker thread has settled after a move.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "queue/clock.h"

namespace corvina::queue {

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

}  // namespace corvina::queue
