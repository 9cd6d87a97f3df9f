#include "uikit/background.h"

namespace corvina::uikit {

BackgroundTasks::BackgroundTasks(QObject* owner)
    : relay_(std::make_shared<UiRelay>(owner)),
      cancel_(std::make_shared<std::atomic<bool>>(false)) {
  pool_.setMaxThreadCount(4);
}

BackgroundTasks::~BackgroundTasks() {
  relay_->Detach();
  *cancel_ = true;
  pool_.waitForDone();
}

void BackgroundTasks::WaitIdle() { pool_.waitForDone(); }

void BackgroundTasks::Start(std::function<void()> job) {
  // A task must not throw into the pool's thread; the service layer reports failures as
  // values, so anything thrown here is a fault, and the result is simply not delivered.
  pool_.start([job = std::move(job)] {
    try {
      job();
    } catch (...) {
    }
  });
}

}  // namespace corvina::uikit
