// How the windows talk to the user: message boxes, questions and file choosers.
// The program uses the real dialogs; tests install a scripted implementation so that no
// modal dialog blocks them.
#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace corvina::uikit {

class Prompts {
 public:
  enum class Icon { None, Information, Warning, Error };
  virtual ~Prompts() = default;
  // A message with an OK button.
  virtual void Inform(QWidget* parent, const QString& title, const QString& text,
                      Icon icon = Icon::None) = 0;
  // A message with OK and one more button, `action` ("打开所在文件夹"); true when the user
  // picked the action.
  virtual bool InformWithAction(QWidget* parent, const QString& title, const QString& text,
                                const QString& action, Icon icon = Icon::None) = 0;
  // A question with OK and Cancel; true on OK.
  virtual bool Confirm(QWidget* parent, const QString& title, const QString& text) = 0;
  // A question with one button per answer, in the order given; the index of the answer
  // chosen, or -1 when the dialog was closed without one.
  virtual int Choose(QWidget* parent, const QString& title, const QString& text,
                     const QStringList& answers) = 0;
  // An existing file to open, or "" when cancelled.
  virtual QString OpenFile(QWidget* parent) = 0;
  // A file to save to, or "" when cancelled.
  virtual QString SaveFile(QWidget* parent, const QString& defaultSuffix,
                           const QString& filter) = 0;
  // An existing folder, the chooser opening at `start`, or "" when cancelled.
  virtual QString ChooseFolder(QWidget* parent, const QString& title, const QString& start) = 0;
};

class DialogPrompts final : public Prompts {
 public:
  void Inform(QWidget* parent, const QString& title, const QString& text, Icon icon) override {
    QMessageBox box(ToQt(icon), title, text, QMessageBox::Ok, parent);
    box.exec();
  }
  bool InformWithAction(QWidget* parent, const QString& title, const QString& text,
                        const QString& action, Icon icon) override {
    QMessageBox box(ToQt(icon), title, text, QMessageBox::Ok, parent);
    QPushButton* extra = box.addButton(action, QMessageBox::ActionRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    return box.clickedButton() == extra;
  }
  bool Confirm(QWidget* parent, const QString& title, const QString& text) override {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                    parent);
    return box.exec() == QMessageBox::Ok;
  }
  int Choose(QWidget* parent, const QString& title, const QString& text,
             const QStringList& answers) override {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QList<QAbstractButton*> buttons;
    for (const QString& answer : answers) {
      buttons << box.addButton(answer, QMessageBox::ActionRole);
    }
    // Escape and the window's close button give no answer.
    box.setEscapeButton(static_cast<QAbstractButton*>(nullptr));
    box.exec();
    return static_cast<int>(buttons.indexOf(box.clickedButton()));
  }
  QString OpenFile(QWidget* parent) override { return QFileDialog::getOpenFileName(parent); }
  QString SaveFile(QWidget* parent, const QString& defaultSuffix, const QString& filter) override {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setNameFilter(filter);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().first()
               : QString();
  }
  QString ChooseFolder(QWidget* parent, const QString& title, const QString& start) override {
    return QFileDialog::getExistingDirectory(parent, title, start);
  }

 private:
  static QMessageBox::Icon ToQt(Icon icon) {
    switch (icon) {
      case Icon::Information: return QMessageBox::Information;
      case Icon::Warning: return QMessageBox::Warning;
      case Icon::Error: return QMessageBox::Critical;
      case Icon::None: break;
    }
    return QMessageBox::NoIcon;
  }
};

}  // namespace corvina::uikit
