// Window-side background work: runs a task off the window's thread and hands its result
// to the window on the window's thread. Tasks are keyed by what they are for; a newer task
// of the same key supersedes an older one, whose result is then dropped (a second capacity
// click wins over a late first answer). Nothing outlives the owner: its destructor cancels
// the tasks in flight (through the flag each task is given) and waits for them.
#pragma once

#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "uikit/ui_relay.h"

namespace corvina::uikit {

class BackgroundTasks {
 public:
  // `owner` is the object on whose thread results are delivered; it must outlive this.
  explicit BackgroundTasks(QObject* owner);
  ~BackgroundTasks();
  BackgroundTasks(const BackgroundTasks&) = delete;
  BackgroundTasks& operator=(const BackgroundTasks&) = delete;

  // Call on the owner's thread. `task` runs on a worker thread with a cancel flag set when
  // the owner goes; `deliver` runs on the owner's thread with its result, unless a newer
  // task of `key` was started meanwhile or the owner is going.
  template <typename Result>
  void Run(const std::string& key, std::function<Result(const std::atomic<bool>& cancel)> task,
           std::function<void(Result)> deliver) {
    const std::uint64_t generation = ++generations_[key];
    auto relay = relay_;
    auto cancel = cancel_;
    auto latest = [this, key, generation] { return generations_[key] == generation; };
    Start([relay, cancel, task = std::move(task), deliver = std::move(deliver), latest]() {
      auto result = std::make_shared<Result>(task(*cancel));
      relay->Post([result, deliver, latest] {
        if (latest()) deliver(std::move(*result));
      });
    });
  }
  // Blocks until every task has finished (tests).
  void WaitIdle();

 private:
  void Start(std::function<void()> job);

  UiRelayPtr relay_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::map<std::string, std::uint64_t> generations_;  // touched on the owner's thread only
  QThreadPool pool_;
};

}  // namespace corvina::uikit
