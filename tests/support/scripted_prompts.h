// Prompts for window tests: every message, question and file chooser is recorded instead of
// shown, and questions and file choosers answer from a script.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QThread>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "uikit/prompts.h"

namespace corvina::testing {

struct Shown {
  std::string kind;  // "inform", "confirm", "choose", "open", "save", "folder"
  QString title;
  QString text;
  uikit::Prompts::Icon icon = uikit::Prompts::Icon::None;
  QWidget* parent = nullptr;
  QString action;       // a message's extra button; a folder chooser's start folder
  QStringList answers;  // a choice's answers
};

class ScriptedPrompts : public uikit::Prompts {
 public:
  struct Message {
    QString title, text;
  };
  // Answers to questions in order; once used up, `confirmWhenUnscripted`.
  std::deque<bool> confirmAnswers;
  bool confirmWhenUnscripted = true;
  // Answers to choices (an index into the answers, -1 for none) in order; once used up, -1.
  std::deque<int> choiceAnswers;
  std::deque<QString> fileAnswers;    // for OpenFile and SaveFile, in order; then ""
  std::deque<QString> folderAnswers;  // for ChooseFolder, in order; then ""
  // Whether a message's extra button is picked, in order; then not.
  std::deque<bool> actionAnswers;

  std::vector<Shown> shown;        // everything, in order
  std::vector<Message> messages;   // the messages (Inform)
  std::vector<QString> questions;  // the questions' texts (Confirm)
  QString saveSuffix, saveFilter;
  bool messageOnGuiThread = true;  // false once a message came from another thread
  // Called as each message is shown, while it would be on screen (a test looks at the
  // windows then).
  std::function<void(const Shown&)> whileShown;

  void Inform(QWidget* parent, const QString& title, const QString& text, Icon icon) override {
    if (QThread::currentThread() != qApp->thread()) messageOnGuiThread = false;
    shown.push_back({"inform", title, text, icon, parent, {}, {}});
    messages.push_back({title, text});
    if (whileShown) whileShown(shown.back());
  }
  bool InformWithAction(QWidget* parent, const QString& title, const QString& text,
                        const QString& action, Icon icon) override {
    Inform(parent, title, text, icon);
    shown.back().action = action;
    if (actionAnswers.empty()) return false;
    const bool picked = actionAnswers.front();
    actionAnswers.pop_front();
    return picked;
  }
  bool Confirm(QWidget* parent, const QString& title, const QString& text) override {
    shown.push_back({"confirm", title, text, Icon::None, parent, {}, {}});
    questions.push_back(text);
    if (confirmAnswers.empty()) return confirmWhenUnscripted;
    const bool answer = confirmAnswers.front();
    confirmAnswers.pop_front();
    return answer;
  }
  int Choose(QWidget* parent, const QString& title, const QString& text,
             const QStringList& answers) override {
    shown.push_back({"choose", title, text, Icon::None, parent, {}, answers});
    if (choiceAnswers.empty()) return -1;
    const int answer = choiceAnswers.front();
    choiceAnswers.pop_front();
    return answer;
  }
  QString OpenFile(QWidget* parent) override {
    shown.push_back({"open", {}, {}, Icon::None, parent, {}, {}});
    return NextFile();
  }
  QString SaveFile(QWidget* parent, const QString& defaultSuffix, const QString& filter) override {
    shown.push_back({"save", {}, {}, Icon::None, parent, {}, {}});
    saveSuffix = defaultSuffix;
    saveFilter = filter;
    return NextFile();
  }
  QString ChooseFolder(QWidget* parent, const QString& title, const QString& start) override {
    shown.push_back({"folder", title, {}, Icon::None, parent, start, {}});
    if (folderAnswers.empty()) return {};
    QString answer = folderAnswers.front();
    folderAnswers.pop_front();
    return answer;
  }
  // The texts of the messages, in order.
  QStringList Texts() const {
    QStringList out;
    for (const Message& m : messages) out << m.text;
    return out;
  }

 private:
  QString NextFile() {
    if (fileAnswers.empty()) return {};
    QString answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
  }
};

}  // namespace corvina::testing
