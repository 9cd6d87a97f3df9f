// What the window tests share: the scripted netdisk and prompts, and a wait that keeps the
// event loop running.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scripted_netdisk.h"
#include "scripted_prompts.h"

namespace corvina::app::testing {

using corvina::testing::Entry;
using FakeNetdisk = corvina::testing::ScriptedNetdisk;
using RecordingPrompts = corvina::testing::ScriptedPrompts;

// Delivers what is already due on this thread: window-system events, then every call posted
// so far, those the events posted included. A check that nothing changed follows it once the
// thing that could change it has happened.
inline void DeliverPending() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
}

// Processes events until `done` holds or `timeoutMs` has passed; returns `done()`.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(5);
  }
  return true;
}

}  // namespace corvina::app::testing
