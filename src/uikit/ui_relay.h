// Hands work from any thread to a QObject's own thread. Once the object has said goodbye
// (Detach, from its destructor) later posts are dropped, so a worker that outlives its window
// never reaches freed memory.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

namespace corvina::uikit {

class UiRelay {
 public:
  explicit UiRelay(QObject* target) : target_(target) {}

  void Post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    if (target_) QMetaObject::invokeMethod(target_, std::move(fn), Qt::QueuedConnection);
  }
  void Detach() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
  }

 private:
  std::mutex mutex_;
  QObject* target_;
};

using UiRelayPtr = std::shared_ptr<UiRelay>;

}  // namespace corvina::uikit
