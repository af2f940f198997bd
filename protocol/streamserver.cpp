/*
 * Accepts IPv4 TCP connections on one port and keeps a TcpConnection for each peer, keyed by its
 * "host:port" text. The listening socket's notifier drives onAcceptable(), which registers each
 * connection, forwards its bytes as dataArrived with the address, and emits clientEntered. When a
 * peer closes, onClosedByPeer() drops the entry, emits clientLeft, then closes the socket and
 * deletes it later. send() writes to the entry whose address matches.
 */
#include "streamserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>

#include "tcpconnection.h"

StreamServer::StreamServer(int port, QObject* parent) : QObject(parent), port_(port) {
    listen();
}

StreamServer::~StreamServer() {
    closeListener();
    for (Connection& c : connections_) {
        // Disconnected first, so nothing the socket emits while it is deleted reaches this server
        // in the middle of its destruction.
        c.socket->disconnect(this);
        delete c.socket;
    }
    connections_.clear();
}

void StreamServer::setPort(int port) {
    // Values below 1 are raised to 1, and an unchanged port keeps the listener as it is.
    const int value = std::max(port, 1);
    if (value == port_) {
        return;
    }
    port_ = value;
    const quint16 before = listeningPort_;
    listen();
    // Compared with the port actually bound, so a listen() that fails and leaves 0 is reported as
    // a change too.
    if (listeningPort_ != before) {
        emit listeningChanged(listeningPort_);
    }
}

void StreamServer::closeListener() {
    delete acceptNotifier_;
    acceptNotifier_ = nullptr;
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
    listeningPort_ = 0;
}

void StreamServer::listen() {
    closeListener();
    // A step that fails leaves no listening socket; nothing is reported, and no peer can connect.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // a port just left is free
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    // Only the low 16 bits are used, so a port_ of 65537 binds port 1.
    addr.sin_port = htons(static_cast<quint16>(port_ & 0xFFFF));
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, SOMAXCONN) != 0 ||  // the system's largest backlog
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return;
    }
    listenFd_ = fd;
    listeningPort_ = ntohs(addr.sin_port);
    acceptNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(acceptNotifier_, &QSocketNotifier::activated, this, &StreamServer::onAcceptable);
}

bool StreamServer::isListening() const {
    return listenFd_ >= 0;
}

quint16 StreamServer::listeningPort() const {
    return listeningPort_;
}

void StreamServer::onAcceptable() {
    for (;;) {
        // One notification may stand for several queued connections, so accepting repeats until
        // accept4 finds none left, and EINTR and ECONNABORTED only retry.
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;  // nothing more waits (or the system refused: the peer is dropped silently)
        }
        // accept4 already made the descriptor non-blocking, so the constructor is used directly.
        auto* socket = new TcpConnection(fd, this);
        const QString address = socket->peerAddress();
        // A connection without a readable IPv4 peer address could never be addressed, and deleting
        // it closes its descriptor.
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
        if (listenFd_ < 0) {
            return;  // a handler moved the port
        }
    }
}

void StreamServer::onClosedByPeer(TcpConnection* socket) {
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [socket](const Connection& c) { return c.socket == socket; });
    if (it == connections_.end()) {
        return;
    }
    const QString address = it->address;
    connections_.erase(it);
    // Disconnected before clientLeft, so no further bytes of this socket reach dataArrived.
    // deleteLater is used rather than delete because this runs inside the socket's own
    // closedByPeer emission.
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
            // True also when the bytes were only queued to be sent later.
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
