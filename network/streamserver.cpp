#include "streamserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>

#include "tcpconnection.h"

namespace {

// How long the listener is left alone after the system had no descriptor for a connection. The
// listening socket stays readable while connections wait, so asking again at once would spin;
// a fifth of a second costs a waiting peer little and the program next to nothing.
constexpr int kAcceptPauseMs = 200;

// Descriptors that connections never take. The rest of the program needs some at any time: to
// open the file to send, for a thread that the toolkit starts, for a dialog. The toolkit cannot
// go on without them and ends the program, so a crowd of peers must not use up the table.
constexpr int kReservedDescriptors = 64;

// A connection whose descriptor is at or above this number is turned away. The system hands
// out the lowest free number, so a number this high means that fewer than the reserve are left.
int descriptorCeiling() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > static_cast<rlim_t>(INT_MAX)) {
        return INT_MAX;
    }
    return static_cast<int>(limit.rlim_cur) - kReservedDescriptors;
}

struct Listener {
    int fd;
    quint16 port;
};

// An IPv4 stream socket listening on every local interface on `port` (0: a port the system
// chooses), with the system's largest backlog; none when a step fails.
std::optional<Listener> openListener(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // a port just left is free
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<quint16>(port & 0xFFFF));
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return Listener{fd, ntohs(addr.sin_port)};
}

}  // namespace

StreamServer::StreamServer(int port, QObject* parent)
    : QObject(parent), acceptRetry_(new QTimer(this)), port_(port) {
    acceptRetry_->setSingleShot(true);
    acceptRetry_->setInterval(kAcceptPauseMs);
    connect(acceptRetry_, &QTimer::timeout, this, [this] {
        if (acceptNotifier_ != nullptr) {
            acceptNotifier_->setEnabled(true);
            acceptWaiting(listenFd_, Draining::No);
        }
    });
    // A port that cannot be listened on leaves the server listening nowhere; the window says so.
    if (const std::optional<Listener> listener = openListener(port_)) {
        installListener(listener->fd, listener->port);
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
    const int oldFd = listenFd_;
    acceptRetry_->stop();
    if (acceptNotifier_ != nullptr) {
        // This may run inside the old notifier's own signal (a client-entered handler).
        acceptNotifier_->setEnabled(false);
        acceptNotifier_->deleteLater();
        acceptNotifier_ = nullptr;
    }
    port_ = value;
    installListener(listener->fd, listener->port);
    if (oldFd >= 0) {
        // Peers that connected to the old port and were not accepted yet are not dropped.
        acceptWaiting(oldFd, Draining::Yes);
        ::close(oldFd);
    }
    emit listeningChanged(listeningPort_);
    return true;
}

void StreamServer::installListener(int fd, quint16 port) {
    listenFd_ = fd;
    listeningPort_ = port;
    acceptNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(acceptNotifier_, &QSocketNotifier::activated, this, &StreamServer::onAcceptable);
}

void StreamServer::closeListener() {
    acceptRetry_->stop();
    delete acceptNotifier_;
    acceptNotifier_ = nullptr;
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
    listeningPort_ = 0;
}

bool StreamServer::isListening() const {
    return listenFd_ >= 0;
}

quint16 StreamServer::listeningPort() const {
    return listeningPort_;
}

void StreamServer::onAcceptable() {
    acceptWaiting(listenFd_, Draining::No);
}

void StreamServer::acceptWaiting(int fd, Draining draining) {
    const int ceiling = descriptorCeiling();
    for (;;) {
        const int connectionFd = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connectionFd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                if (draining == Draining::No) {
                    pauseAccepting();  // the peers wait in the backlog meanwhile
                }
                return;
            }
            return;  // nothing more waits (or the system refused: the peer is dropped silently)
        }
        if (connectionFd >= ceiling) {
            // Only the reserve is left: this peer is turned away, and the next are left waiting
            // for a while, as when no descriptor is left at all.
            ::close(connectionFd);
            if (draining == Draining::No) {
                pauseAccepting();
            }
            return;
        }
        TcpConnection* socket = TcpConnection::adopt(connectionFd, this);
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
        if (draining == Draining::No && fd != listenFd_) {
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
