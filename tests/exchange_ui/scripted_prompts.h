// Prompts that answer from a script and record what the user would have seen.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "app/prompts.h"

namespace corvina::app::testing {

// One record per prompt call, in call order. Open and save records have an empty title and text,
// and every record except inform has no icon.
struct Shown {
  std::string kind;  // "inform", "confirm", "open", "save"
  QString title;
  QString text;
  Prompts::Icon icon = Prompts::Icon::None;
  QWidget* parent = nullptr;
};

// Answers are taken from the front of each queue. An empty confirmAnswers makes Confirm return
// false, and an empty fileAnswers returns an empty string.
class ScriptedPrompts final : public Prompts {
 public:
  std::deque<bool> confirmAnswers;
  std::deque<QString> fileAnswers;  // for OpenFile and SaveFile, in order
  std::vector<Shown> shown;
  // Only the last SaveFile call's suffix and filter are kept.
  QString saveSuffix, saveFilter;

  void Inform(QWidget* parent, const QString& title, const QString& text, Icon icon) override {
    shown.push_back({"inform", title, text, icon, parent});
  }
  bool Confirm(QWidget* parent, const QString& title, const QString& text) override {
    shown.push_back({"confirm", title, text, Icon::None, parent});
    if (confirmAnswers.empty()) return false;
    const bool answer = confirmAnswers.front();
    confirmAnswers.pop_front();
    return answer;
  }
  QString OpenFile(QWidget* parent) override {
    shown.push_back({"open", {}, {}, Icon::None, parent});
    return NextFile();
  }
  QString SaveFile(QWidget* parent, const QString& defaultSuffix, const QString& filter) override {
    shown.push_back({"save", {}, {}, Icon::None, parent});
    saveSuffix = defaultSuffix;
    saveFilter = filter;
    return NextFile();
  }

 private:
  // OpenFile and SaveFile draw from this one queue, so scripts must list file answers in the order
  // the dialogs appear.
  QString NextFile() {
    if (fileAnswers.empty()) return {};
    QString answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
  }
};

}  // namespace corvina::app::testing
