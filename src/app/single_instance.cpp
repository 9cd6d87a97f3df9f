#include "app/single_instance.h"

#include <QDir>
#include <QLocalSocket>

namespace corvina::app {

namespace {

constexpr const char* kLockName = "corvina.lock";
constexpr const char* kSocketName = "corvina.socket";
constexpr int kAskMs = 2000;  // how long a later copy waits for the first to hear it

}  // namespace

SingleInstance::SingleInstance(QString dataFolder, QObject* parent)
    : QObject(parent), folder_(std::move(dataFolder)) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
}

SingleInstance::Claim SingleInstance::TryClaim() {
  if (lock_) return Claim::Ours;
  if (!QDir().mkpath(folder_)) return Claim::Failed;
  QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString lockPath = QDir(folder_).filePath(kLockName);
  const QString socketPath = QDir(folder_).filePath(kSocketName);
  auto lock = std::make_unique<QLockFile>(lockPath);
  // Held for the whole run: never taken as stale while its program lives; a lock left by a
  // killed program names a process that is gone and is taken over.
  lock->setStaleLockTime(0);
  if (!lock->tryLock(0)) {
    if (lock->error() != QLockFile::LockFailedError) return Claim::Failed;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (socket.waitForConnected(kAskMs)) {
      socket.write("raise\n");
      socket.waitForBytesWritten(kAskMs);
      socket.disconnectFromServer();
    }
    return Claim::Elsewhere;
  }
  lock_ = std::move(lock);
  QLocalServer::removeServer(socketPath);  // left by a copy that was killed
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (server_->listen(socketPath)) {
    connect(server_, &QLocalServer::newConnection, this, [this] {
      while (QLocalSocket* peer = server_->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        peer->close();
        emit raiseRequested();
      }
    });
  }
  return Claim::Ours;
}

}  // namespace corvina::app
