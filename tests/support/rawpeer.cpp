/*
 * Implements RawPeer on top of the rawsocket calls. It holds one connected socket and one
 * listener. connectTo and accept close any previous connection before taking the new one. Every
 * wait goes through pollPumping, so the test's Qt side keeps running while the peer blocks on its
 * raw socket.
 */
#include "rawpeer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>

// The listener is closed only here, so it outlives every connection accepted from it.
RawPeer::~RawPeer() {
    close();
    if (listener_ != rawsocket::kNone) {
        rawsocket::close(listener_);
    }
}

bool RawPeer::connectTo(std::uint16_t port) {
    close();
    socket_ = rawsocket::connectLoopback(port);
    return socket_ != rawsocket::kNone;
}

std::uint16_t RawPeer::listen() {
    listener_ = rawsocket::listenLoopback(16);
    // Returns 0 when listening failed, since a bound listener never reports port 0.
    return listener_ == rawsocket::kNone ? 0 : rawsocket::localPort(listener_);
}

namespace {

// Waits for `socket` to become readable while the thread's event loop goes on, so that the Qt
// side of a test keeps running; false when `deadline` passes first.
bool pollPumping(rawsocket::Handle socket, const QDeadlineTimer& deadline) {
    for (;;) {
        // Each round runs up to 5 ms of events, then waits 1 ms for the socket. Readability is
        // checked before the deadline, so a socket that becomes readable still counts even on the
        // round where time runs out.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (rawsocket::waitReadable(socket, 1)) {
            return true;
        }
        if (deadline.hasExpired()) {
            return false;
        }
    }
}

}  // namespace

bool RawPeer::accept(int ms) {
    if (!pollPumping(listener_, QDeadlineTimer(ms))) {
        return false;
    }
    // The old connection is dropped only once a new one is waiting, so a timed-out accept keeps
    // it.
    close();
    socket_ = rawsocket::acceptNext(listener_);
    return socket_ != rawsocket::kNone;
}

bool RawPeer::write(const QByteArray& bytes) {
    return rawsocket::sendAll(socket_, bytes.constData(), bytes.size());
}

qsizetype RawPeer::writeNoWait(const char* bytes, qsizetype size) {
    return rawsocket::sendNoWait(socket_, bytes, size);
}

// The loop ends once atLeast or max bytes are in, the deadline passes, or receive gives 0 (end of
// stream) or a negative code. For example, with atLeast 10 and max 4, it returns after 4 bytes.
QByteArray RawPeer::read(int atLeast, int ms, int max) {
    QByteArray out;
    QDeadlineTimer deadline(ms);
    char buf[65536];
    while (out.size() < atLeast && out.size() < max) {
        if (!pollPumping(socket_, deadline)) {
            break;
        }
        // Never past `max`: what follows stays in the socket for the next read.
        const qint64 room = std::min<qint64>(sizeof buf, max - out.size());
        const qint64 n = rawsocket::receive(socket_, buf, room, rawsocket::Wait::Yes);
        if (n <= 0) {
            break;
        }
        out.append(buf, n);
    }
    return out;
}

QByteArray RawPeer::readNoWait(int max) {
    // Reads into a buffer of max bytes, stops at the first receive that gives nothing (kNothingYet
    // when no bytes wait), then trims the buffer to the count actually read.
    QByteArray out(max, '\0');
    qsizetype got = 0;
    while (got < max) {
        const qint64 n =
            rawsocket::receive(socket_, out.data() + got, max - got, rawsocket::Wait::No);
        if (n <= 0) {
            break;
        }
        got += n;
    }
    out.truncate(got);
    return out;
}

bool RawPeer::waitClosed(int ms) {
    QDeadlineTimer deadline(ms);
    char buf[4096];
    while (!deadline.hasExpired()) {
        if (!pollPumping(socket_, deadline)) {
            return false;
        }
        const qint64 n = rawsocket::receive(socket_, buf, sizeof buf, rawsocket::Wait::Yes);
        // Both end of stream and a failed connection count as closed; any data that arrives is
        // read and discarded, and the wait goes on.
        if (n == 0 || n == rawsocket::kFailed) {
            return true;
        }
    }
    return false;
}

void RawPeer::close() {
    if (socket_ != rawsocket::kNone) {
        rawsocket::close(socket_);
        socket_ = rawsocket::kNone;
    }
}

// The port of the connected socket, not of the listener.
std::uint16_t RawPeer::localPort() const {
    return rawsocket::localPort(socket_);
}
