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
  std::unique_lock lock(wake.mutex_);
  if (deadline == kForever) {
    wake.cv_.wait(lock, [&] { return wake.pending_; });
  } else {
    wake.cv_.wait_until(lock, deadline, [&] { return wake.pending_; });
  }
  wake.pending_ = false;
  return std::chrono::steady_clock::now() >= deadline;
}

// --- FakeClock -----------------------------------------------------------------------------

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
  for (Waiter* w : waiters_) {
    std::lock_guard lock(w->wake->mutex_);
    w->wake->cv_.notify_all();
  }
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
  {
    std::unique_lock lock(wake.mutex_);
    wake.cv_.wait(lock, [&] {
      const std::uint64_t epoch = epoch_.load();
      if (wake.pending_ || Steady() >= deadline) {
        self.leaving = true;
        return true;
      }
      self.seenEpoch = epoch;
      return false;
    });
    wake.pending_ = false;
  }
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
            std::lock_guard wakeLock(w->wake->mutex_);
            return !w->leaving.load() && w->seenEpoch.load() == epoch && !w->wake->pending_;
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

std::string DateTimeText(WallTime time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(
      std::chrono::floor<std::chrono::seconds>(time));
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%Y年%m月%d日%H时%M分%S秒", &local);
  return buffer;
}

WallTime FloorToMinute(WallTime time) {
  // Local time differs from UTC by whole minutes in every zone in use, so dropping the
  // seconds of the UTC time drops the seconds of the local time.
  return std::chrono::floor<std::chrono::minutes>(time);
}

}  // namespace corvina::queue
