// The window thread's longest stall: the longest gap between the ticks of a 1 ms timer on
// it while the work under measurement runs.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace corvina::bench {

class StallMeter : public QObject {
 public:
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
      const qint64 now = clock_.nsecsElapsed();
      if (last_ >= 0) longestNs_ = std::max(longestNs_, now - last_);
      last_ = now;
    });
  }
  void Start() {
    clock_.start();
    last_ = -1;
    longestNs_ = 0;
    timer_.start(1);
  }
  double LongestMs() const { return longestNs_ / 1e6; }
  void Stop() { timer_.stop(); }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = -1;
  qint64 longestNs_ = 0;
};

}  // namespace corvina::bench
