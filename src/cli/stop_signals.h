// Ctrl-C and SIGTERM as the verbs take them: blocked in every thread from the start (so no
// thread is ever interrupted by them), and read by the main thread through a signalfd while it
// waits for the other threads' news on an eventfd. A verb stops what it runs when a signal
// comes and says what was done.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace corvina::cli {

// Blocks SIGINT and SIGTERM in the calling thread. Call before any other thread exists, so
// that every thread inherits the block.
void BlockStopSignals();
// Lets them act as usual again (they end the process): for a verb with nothing to stop.
void UnblockStopSignals();

// The main thread's one place of waiting: for a stop signal, or for news from another thread.
class Waiter {
 public:
  Waiter();
  ~Waiter();
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  bool Ready() const { return signals_ >= 0 && news_ >= 0; }
  // From any thread: there is news.
  void Wake();
  // Blocks until there is news or a stop signal; true when a stop signal came.
  bool Wait();
  // Blocks until `fd` can be read or a stop signal comes; true when a stop signal came.
  bool WaitReadable(int fd);

 private:
  int signals_ = -1;
  int news_ = -1;
};

// What a blocking step came to when run on a thread of its own while the main thread waits.
template <typename Result>
struct Stoppable {
  Result result;
  bool stopped = false;  // a stop signal came: the step was told through its cancel flag
};

// Runs `step` on a thread of its own; a stop signal sets the flag it is given (and calls
// `onStop`, for a step stopped another way), and its result (what it had done by then) comes
// back all the same once it returns.
template <typename Result>
Stoppable<Result> RunStoppable(Waiter& waiter,
                               const std::function<Result(const std::atomic<bool>&)>& step,
                               const std::function<void()>& onStop = {}) {
  std::atomic<bool> cancel{false};
  std::atomic<bool> done{false};
  std::optional<Result> result;
  std::thread worker([&] {
    result.emplace(step(cancel));
    done = true;
    waiter.Wake();
  });
  bool stopped = false;
  while (!done) {
    if (waiter.Wait() && !stopped) {
      stopped = true;
      cancel = true;
      if (onStop) onStop();
    }
  }
  worker.join();
  return {std::move(*result), stopped};
}

}  // namespace corvina::cli
