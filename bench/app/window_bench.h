// What the window benchmarks share: prompts that answer without a person, waiting on the
// window thread, and the lines of figures they print.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTest>
#include <cstdio>
#include <functional>

#include "uikit/prompts.h"

namespace corvina::bench {

// Every question answered yes (a choice: its first answer, replace), no file or folder
// picked, the messages kept for the benchmark to read.
class QuietPrompts : public uikit::Prompts {
 public:
  QStringList messages;
  void Inform(QWidget*, const QString&, const QString& text, Icon) override { messages << text; }
  bool InformWithAction(QWidget*, const QString&, const QString& text, const QString&,
                        Icon) override {
    messages << text;
    return false;
  }
  bool Confirm(QWidget*, const QString&, const QString&) override { return true; }
  int Choose(QWidget*, const QString&, const QString&, const QStringList&) override { return 0; }
  QString OpenFile(QWidget*) override { return {}; }
  QString SaveFile(QWidget*, const QString&, const QString&) override { return {}; }
  QString ChooseFolder(QWidget*, const QString&, const QString&) override { return {}; }
};

// Runs the window thread's events until `done` or `timeoutMs` passed; false on the timeout.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qWait(1);
  }
  return true;
}

// One figure, with its target and verdict when it has one (target > 0).
inline void Report(const char* what, double value, const char* unit, double target) {
  if (target > 0)
    std::printf("%-58s %10.1f %s  (target < %.0f %s) %s\n", what, value, unit, target, unit,
                value < target ? "PASS" : "MISS");
  else
    std::printf("%-58s %10.1f %s\n", what, value, unit);
}

}  // namespace corvina::bench
