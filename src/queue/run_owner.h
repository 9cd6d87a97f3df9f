// The life of a run: one thread per kind of run, at most one active run, and the start,
// stop, finish and join steps every run type (batch, timed, size, manual share) needs.
//
// A run is an object of the run type's own, with a RunControl named `control`. Start makes it
// the active run and runs the body on the owner's thread; Stop tells it to stop and forgets
// it at once, so a new run may start while the old thread is still returning (it is joined
// first); a run that ends by itself calls Finish, which tells it whether it was still the
// active one or had been stopped meanwhile (then it reports nothing more).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "queue/run_control.h"

namespace corvina::queue {

template <typename Run>
class RunOwner {
 public:
  RunOwner() = default;
  ~RunOwner() {
    Stop();
    Join();
  }
  RunOwner(const RunOwner&) = delete;
  RunOwner& operator=(const RunOwner&) = delete;

  // Makes `run` active and runs `body(run)` on a new thread; false while a run is active.
  // `announce` runs after the run became active and before its thread starts, so what it
  // reports comes before anything the run reports.
  bool Start(std::shared_ptr<Run> run, std::function<void(std::shared_ptr<Run>)> body,
             const std::function<void()>& announce = {}) {
    std::thread previous;
    {
      std::lock_guard lock(mutex_);
      if (active_) return false;
      previous = std::move(thread_);
    }
    // The previous run has been stopped or has ended; its thread is at most finishing an
    // aborted request or returning from its last report.
    if (previous.joinable()) previous.join();
    {
      std::lock_guard lock(mutex_);
      if (active_) return false;
      active_ = latest_ = run;
    }
    if (announce) announce();
    std::lock_guard lock(mutex_);
    thread_ = std::thread(std::move(body), std::move(run));
    return true;
  }

  // Tells the active run to stop and forgets it; the run that was stopped, or null.
  std::shared_ptr<Run> Stop() {
    std::lock_guard lock(mutex_);
    std::shared_ptr<Run> run = std::move(active_);
    active_.reset();
    if (run) run->control.Stop();
    return run;
  }

  // For a run that ends by itself: true, and the run is no longer active, when it still was;
  // false when it had been stopped (or replaced) meanwhile.
  bool Finish(const std::shared_ptr<Run>& run) {
    std::lock_guard lock(mutex_);
    if (active_ != run) return false;
    active_.reset();
    return true;
  }

  std::shared_ptr<Run> Active() const {
    std::lock_guard lock(mutex_);
    return active_;
  }
  // The run started last, active or not: what a window shows after a run has ended.
  std::shared_ptr<Run> Latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
  }
  bool IsActive(const std::shared_ptr<Run>& run) const {
    std::lock_guard lock(mutex_);
    return run && active_ == run;
  }

  // Blocks until the thread of the latest run has ended (tests, shutdown).
  void Join() {
    std::thread thread;
    {
      std::lock_guard lock(mutex_);
      thread = std::move(thread_);
    }
    if (thread.joinable()) thread.join();
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<Run> active_;
  std::shared_ptr<Run> latest_;
  std::thread thread_;
};

}  // namespace corvina::queue
