// What the windows add to the claim on the data folder (workspace::DataFolder): the program
// that holds the folder listens on a local socket beside it, and a later copy that finds the
// folder held asks that program to come to the front, then ends without opening anything.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace corvina::app {

class RaiseChannel final : public QObject {
  Q_OBJECT
 public:
  // The data folder the claim is on. Nothing is made until Listen().
  explicit RaiseChannel(QString dataFolder, QObject* parent = nullptr);
  ~RaiseChannel() override;

  // Listens for later copies (call once the folder is claimed).
  void Listen();
  // Asks the program holding `dataFolder` to show itself; waits a moment for it to hear.
  static void AskToRaise(const QString& dataFolder);

 signals:
  // A later copy asked this one to show itself.
  void raiseRequested();

 private:
  QString folder_;
  QLocalServer* server_ = nullptr;
};

}  // namespace corvina::app
