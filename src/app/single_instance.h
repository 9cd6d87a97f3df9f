// One program per data folder: two copies on one store would both restore the same queue and
// both share it. The first copy holds a lock file in the data folder for as long as it runs
// and listens on a local socket beside it; a later copy finds the lock held, asks the first
// one to come to the front, and ends without opening the store.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace corvina::app {

class SingleInstance final : public QObject {
  Q_OBJECT
 public:
  enum class Claim {
    Ours,       // this copy holds the data folder now
    Elsewhere,  // another running copy holds it (and was asked to come to the front)
    Failed,     // the lock file could not be made (the store will say why when opened)
  };

  // The folder the store file lives in. Nothing is created until Claim().
  explicit SingleInstance(QString dataFolder, QObject* parent = nullptr);
  ~SingleInstance() override;

  Claim TryClaim();

 signals:
  // A later copy asked this one to show itself.
  void raiseRequested();

 private:
  QString folder_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace corvina::app
