#include "streamclient.h"

#include <QHostAddress>
#include <QHostInfo>
#include <algorithm>

#include "socketsystem.h"
#include "tcpconnection.h"

namespace {

// connect() on a blocking socket. A signal that interrupts it (EINTR, on POSIX) does not stop
// the attempt: the SYN is out and the handshake goes on in the system. The outcome of that one
// attempt is then awaited: the socket becomes writable when the attempt ends either way, and
// SO_ERROR tells how it ended. Calling connect() again is no way to wait: it gives EALREADY only
// on a non-blocking socket; on a blocking one Linux waits again and returns 0 or the attempt's
// error, but only while the attempt is still under way. Once it has ended, a further call
// answers EISCONN if it succeeded, and if it failed the socket is unconnected again and the call
// starts a new attempt, so a refusal could be reported late or not at all.
bool connectBlocking(socketsystem::Handle socket, socketsystem::Endpoint to) {
    const std::optional<socketsystem::Failure> failure = socketsystem::connectTo(socket, to);
    if (!failure) {
        return true;
    }
    return failure == socketsystem::Failure::Interrupted && socketsystem::awaitConnect(socket);
}

}  // namespace

StreamClient::StreamClient(QObject* parent) : QObject(parent) {}

StreamClient::~StreamClient() {
    drop();
}

void StreamClient::drop() {
    if (socket_ != nullptr) {
        socket_->disconnect(this);
        socket_->close();
        socket_->deleteLater();
        socket_ = nullptr;
    }
    connected_ = false;
}

bool StreamClient::connectTo(const QString& host, int port) {
    const auto tcpPort = static_cast<quint16>(std::max(port, 1) & 0xFFFF);
    drop();
    if (host.isEmpty()) {
        return false;
    }
    QHostAddress address;
    if (QHostAddress literal(host); literal.protocol() == QAbstractSocket::IPv4Protocol) {
        address = literal;
    } else {
        const QHostInfo info = QHostInfo::fromName(host);
        const QList<QHostAddress> all = info.addresses();
        const auto it = std::find_if(all.begin(), all.end(), [](const QHostAddress& a) {
            return a.protocol() == QAbstractSocket::IPv4Protocol;
        });
        if (it == all.end()) {
            return false;
        }
        address = *it;
    }
    const socketsystem::Handle socket = socketsystem::openStream();
    if (socket == socketsystem::kNoSocket) {
        return false;
    }
    // Blocks as a plain connect does: the caller's window waits until the system answers.
    if (!connectBlocking(socket, {address.toIPv4Address(), tcpPort})) {
        socketsystem::closeSocket(socket);
        return false;
    }
    socket_ = TcpConnection::adopt(socket, this);
    if (socket_ == nullptr) {
        return false;
    }
    connect(socket_, &TcpConnection::bytesArrived, this, &StreamClient::dataArrived);
    connect(socket_, &TcpConnection::closedByPeer, this, &StreamClient::connectionLost);
    connected_ = true;
    return true;
}

void StreamClient::disconnectFromServer() {
    drop();
}

bool StreamClient::send(ByteView bytes) {
    if (!connected_ || socket_ == nullptr) {
        return false;
    }
    return socket_->write(bytes);
}

bool StreamClient::isConnected() const {
    return connected_ && socket_ != nullptr && socket_->isOpen();
}
