#include "fake_clock.h"

#include <algorithm>
#include <thread>

namespace corvina::queue {

// A thread asleep in FakeClock::WaitUntil. `seenEpoch` tells AwaitIdle that the sleeper has
// re-checked its deadline after the latest Advance; `leaving` that it is about to return.
struct FakeClock::Waiter {
  WakeSignal* wake;
  std::atomic<std::uint64_t> seenEpoch{~std::uint64_t{0}};
  std::atomic<bool> leaving{false};
};

FakeClock::FakeClock(WallTime start, bool autoAdvance)
    : startWall_(start), autoAdvance_(autoAdvance) {}

WallTime FakeClock::Now() const {
  return startWall_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                          std::chrono::nanoseconds(offsetNs_.load()));
}

SteadyTime FakeClock::Steady() const {
  return SteadyTime{} + std::chrono::duration_cast<SteadyTime::duration>(
                            std::chrono::nanoseconds(offsetNs_.load()));
}

void FakeClock::NotifyAllLocked() {
  // mutex_ is held, which keeps every listed waiter (and its signal) alive; a waiter holds
  // its signal's mutex only while it does not hold mutex_, so this order cannot deadlock.
  for (Waiter* w : waiters_) w->wake->Poke();
}

bool FakeClock::WaitUntil(SteadyTime deadline, WakeSignal& wake) {
  Waiter self{&wake};
  {
    std::lock_guard lock(mutex_);
    const SteadyTime now = Steady();
    if (deadline != kForever) {
      waitLog_.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::max(deadline - now, SteadyTime::duration::zero())));
      if (autoAdvance_ && deadline > now) {
        offsetNs_ += std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
        ++epoch_;
        NotifyAllLocked();
      }
    }
    waiters_.push_back(&self);
  }
  wake.Sleep([&](bool pending) {
    const std::uint64_t epoch = epoch_.load();
    if (pending || Steady() >= deadline) {
      self.leaving = true;
      return true;
    }
    self.seenEpoch = epoch;
    return false;
  });
  std::lock_guard lock(mutex_);
  waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &self));
  return Steady() >= deadline;
}

void FakeClock::Advance(std::chrono::nanoseconds by) {
  std::lock_guard lock(mutex_);
  offsetNs_ += by.count();
  ++epoch_;
  NotifyAllLocked();
}

void FakeClock::SetAutoAdvance(bool on) {
  std::lock_guard lock(mutex_);
  autoAdvance_ = on;
}

bool FakeClock::AwaitIdle(int waiters, std::chrono::milliseconds timeout) {
  const auto giveUp = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      const std::uint64_t epoch = epoch_.load();
      if (static_cast<int>(waiters_.size()) == waiters &&
          std::all_of(waiters_.begin(), waiters_.end(), [&](Waiter* w) {
            // A signal notified but not yet taken means the sleeper is about to wake.
            return !w->leaving.load() && w->seenEpoch.load() == epoch && !w->wake->Pending();
          })) {
        return true;
      }
    }
    if (std::chrono::steady_clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

std::vector<std::chrono::nanoseconds> FakeClock::WaitLog() const {
  std::lock_guard lock(mutex_);
  return waitLog_;
}

// --- Texts ---------------------------------------------------------------------------------

}  // namespace corvina::queue
