// The window benchmarks' prompts: every question answered yes (a choice: its first answer,
// replace), no file or folder picked, the messages kept for the benchmark to read.
#pragma once

#include <QStringList>

#include "uikit/prompts.h"

namespace corvina::bench {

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

}  // namespace corvina::bench
