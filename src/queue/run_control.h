// Pause, continue and stop as a worker sees them: flags it checks at its safe points, and
// waits that a command cuts short. Shared by the share workers; not part of the public API.
#pragma once

#include <atomic>

#include "queue/clock.h"

namespace corvina::queue {

class RunControl {
 public:
  explicit RunControl(Clock& clock) : clock_(clock) {}

  void Pause() {
    paused_ = true;
    wake_.Notify();
  }
  void Continue() {
    paused_ = false;
    wake_.Notify();
  }
  void Stop() {
    stopped_ = true;
    wake_.Notify();
  }
  bool Stopped() const { return stopped_.load(); }
  // Given to requests: set by Stop(), it aborts the request in flight.
  const std::atomic<bool>* CancelFlag() const { return &stopped_; }

  // Holds while paused; false once stopped.
  bool Checkpoint() {
    for (;;) {
      if (stopped_) return false;
      if (!paused_) return true;
      clock_.WaitUntil(kForever, wake_);
    }
  }

  // Waits until `deadline`, holding while paused: a pause that outlasts the deadline lets the
  // run go on as soon as it continues. False once stopped.
  bool WaitUntil(SteadyTime deadline) {
    for (;;) {
      if (stopped_) return false;
      if (paused_) {
        clock_.WaitUntil(kForever, wake_);
        continue;
      }
      if (clock_.Steady() >= deadline) return true;
      clock_.WaitUntil(deadline, wake_);
    }
  }

 private:
  Clock& clock_;
  std::atomic<bool> paused_{false};
  std::atomic<bool> stopped_{false};
  WakeSignal wake_;
};

}  // namespace corvina::queue
