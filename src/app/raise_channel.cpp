/*
 * Lets a later copy of the program ask the one holding the data folder to come forward, over a
 * local socket placed in that folder. Listen sets up the server, and every connection to it,
 * whatever it sends, emits raiseRequested; AskToRaise is the blocking client side.
 */
#include "app/raise_channel.h"

#include <QDir>
#include <QLocalSocket>

namespace corvina::app {

namespace {

constexpr const char* kSocketName = "corvina.socket";
constexpr int kAskMs = 2000;  // how long a later copy waits for the first to hear it

}  // namespace

RaiseChannel::RaiseChannel(QString dataFolder, QObject* parent)
    : QObject(parent), folder_(std::move(dataFolder)) {}

RaiseChannel::~RaiseChannel() {
  if (server_) server_->close();
}

void RaiseChannel::Listen() {
  if (server_) return;
  const QString socketPath = QDir(folder_).filePath(kSocketName);
  QLocalServer::removeServer(socketPath);  // left by a copy that was killed
  server_ = new QLocalServer(this);
  // Only the same user may connect.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socketPath)) return;
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      // What the peer sent is never read: connecting alone is the request.
      peer->close();
      emit raiseRequested();
    }
  });
}

void RaiseChannel::AskToRaise(const QString& dataFolder) {
  QLocalSocket socket;
  socket.connectToServer(QDir(dataFolder).filePath(kSocketName));
  if (!socket.waitForConnected(kAskMs)) return;
  socket.write("raise\n");
  socket.waitForBytesWritten(kAskMs);
  socket.disconnectFromServer();
}

}  // namespace corvina::app
