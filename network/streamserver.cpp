#include "streamserver.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "socketsystem.h"
#include "tcpconnection.h"

namespace {

// How long the listener is left alone after the system had no descriptor for a connection. The
// listening socket stays readable while connections wait, so asking again at once would spin;
// a fifth of a second costs a waiting peer little and the program next to nothing.
constexpr int kAcceptPauseMs = 200;

// Descriptors that connections never take. The rest of the program needs some at any time: to
// open the file to send, for a thread that the toolkit starts, for a dialog. The toolkit cannot
// go on without them and ends the program, so a crowd of peers must not use up the table. (On
// Windows sockets take nothing from that table and no reserve applies; see
// socketsystem_windows.cpp.)
constexpr int kReservedDescriptors = 64;

struct Listener {
    socketsystem::Handle socket;
    quint16 port;
};

// An IPv4 stream socket listening on every local interface on `port` (0: a port the system
// chooses), with the system's largest backlog; none when a step fails.
std::optional<Listener> openListener(int port) {
    const socketsystem::Handle socket = socketsystem::openStream();
    if (socket == socketsystem::kNoSocket) {
        return std::nullopt;
    }
    const std::optional<quint16> bound =
        socketsystem::setNonBlocking(socket)
            ? socketsystem::listenOnEveryInterface(socket, static_cast<quint16>(port & 0xFFFF))
            : std::nullopt;
    if (!bound) {
        socketsystem::closeSocket(socket);
        return std::nullopt;
    }
    return Listener{socket, *bound};
}

}  // namespace

StreamServer::StreamServer(int port, QObject* parent)
    : QObject(parent), acceptRetry_(new QTimer(this)), port_(port) {
    acceptRetry_->setSingleShot(true);
    acceptRetry_->setInterval(kAcceptPauseMs);
    connect(acceptRetry_, &QTimer::timeout, this, [this] {
        if (acceptNotifier_ != nullptr) {
            acceptNotifier_->setEnabled(true);
            acceptWaiting(listenSocket_, Draining::No);
        }
    });
    // A port that cannot be listened on leaves the server listening nowhere; the window says so.
    if (const std::optional<Listener> listener = openListener(port_)) {
        installListener(listener->socket, listener->port);
        port_ = listener->port;  // the system's choice, when asked for port 0
    }
}

StreamServer::~StreamServer() {
    closeListener();
    for (Connection& c : connections_) {
        c.socket->disconnect(this);
        delete c.socket;
    }
    connections_.clear();
}

bool StreamServer::setPort(int port) {
    const int value = std::max(port, 1);
    if (value == port_ && isListening()) {
        return true;
    }
    const std::optional<Listener> listener = openListener(value);
    if (!listener) {
        return false;
    }
    const qintptr oldSocket = listenSocket_;
    acceptRetry_->stop();
    if (acceptNotifier_ != nullptr) {
        // This may run inside the old notifier's own signal (a client-entered handler).
        acceptNotifier_->setEnabled(false);
        acceptNotifier_->deleteLater();
        acceptNotifier_ = nullptr;
    }
    port_ = value;
    installListener(listener->socket, listener->port);
    if (oldSocket != socketsystem::kNoSocket) {
        // Peers that connected to the old port and were not accepted yet are not dropped.
        acceptWaiting(oldSocket, Draining::Yes);
        socketsystem::closeSocket(oldSocket);
    }
    emit listeningChanged(listeningPort_);
    return true;
}

void StreamServer::installListener(qintptr socket, quint16 port) {
    listenSocket_ = socket;
    listeningPort_ = port;
    acceptNotifier_ = new QSocketNotifier(socket, QSocketNotifier::Read, this);
    connect(acceptNotifier_, &QSocketNotifier::activated, this, &StreamServer::onAcceptable);
}

void StreamServer::closeListener() {
    acceptRetry_->stop();
    delete acceptNotifier_;
    acceptNotifier_ = nullptr;
    if (listenSocket_ != socketsystem::kNoSocket) {
        socketsystem::closeSocket(listenSocket_);
        listenSocket_ = socketsystem::kNoSocket;
    }
    listeningPort_ = 0;
}

bool StreamServer::isListening() const {
    return listenSocket_ != socketsystem::kNoSocket;
}

quint16 StreamServer::listeningPort() const {
    return listeningPort_;
}

void StreamServer::onAcceptable() {
    acceptWaiting(listenSocket_, Draining::No);
}

void StreamServer::acceptWaiting(qintptr listener, Draining draining) {
    using socketsystem::Failure;
    for (;;) {
        const socketsystem::Result<qintptr> accepted = socketsystem::acceptNext(listener);
        if (!accepted.ok()) {
            if (accepted.failure == Failure::Interrupted ||
                accepted.failure == Failure::PeerVanished) {
                continue;
            }
            if (accepted.failure == Failure::Exhausted) {
                if (draining == Draining::No) {
                    pauseAccepting();  // the peers wait in the backlog meanwhile
                }
                return;
            }
            return;  // nothing more waits (or the system refused: the peer is dropped silently)
        }
        const qintptr connection = accepted.value;
        if (socketsystem::takesFromReserve(connection, kReservedDescriptors)) {
            // Only the reserve is left: this peer is turned away, and the next are left waiting
            // for a while, as when no descriptor is left at all.
            socketsystem::closeSocket(connection);
            if (draining == Draining::No) {
                pauseAccepting();
            }
            return;
        }
        TcpConnection* socket = TcpConnection::adopt(connection, this);
        if (socket == nullptr) {
            continue;
        }
        const QString address = socket->peerAddress();
        if (address.isEmpty()) {
            delete socket;
            continue;
        }
        connections_.push_back({socket, address});
        connect(socket, &TcpConnection::bytesArrived, this,
                [this, address](const ByteBuffer& bytes) { emit dataArrived(bytes, address); });
        connect(socket, &TcpConnection::closedByPeer, this,
                [this, socket] { onClosedByPeer(socket); });
        emit clientEntered(address);
        if (draining == Draining::No && listener != listenSocket_) {
            return;  // a handler moved the port; the old socket is closed
        }
    }
}

void StreamServer::pauseAccepting() {
    if (acceptNotifier_ != nullptr) {
        acceptNotifier_->setEnabled(false);
        acceptRetry_->start();
    }
}

qsizetype StreamServer::queuedBytes(const QString& address) const {
    for (const Connection& c : connections_) {
        if (c.address == address) {
            return c.socket->queuedBytes();
        }
    }
    return 0;
}

void StreamServer::onClosedByPeer(TcpConnection* socket) {
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [socket](const Connection& c) { return c.socket == socket; });
    if (it == connections_.end()) {
        return;
    }
    const QString address = it->address;
    connections_.erase(it);
    socket->disconnect(this);
    emit clientLeft(address);
    socket->close();
    socket->deleteLater();
}

bool StreamServer::send(const QString& address, ByteView bytes) {
    if (address.isEmpty()) {
        return false;
    }
    for (const Connection& c : connections_) {
        if (c.address == address) {
            return c.socket->write(bytes);
        }
    }
    return false;
}

QStringList StreamServer::clientAddresses() const {
    QStringList out;
    for (const Connection& c : connections_) {
        out << c.address;
    }
    return out;
}

bool StreamServer::closeClient(const QString& address) {
    const auto it = std::find_if(connections_.begin(), connections_.end(),
                                 [&address](const Connection& c) { return c.address == address; });
    if (address.isEmpty() || it == connections_.end()) {
        return false;
    }
    TcpConnection* socket = it->socket;
    connections_.erase(it);
    socket->disconnect(this);
    socket->close();
    socket->deleteLater();  // its own notification may be running
    return true;
}
