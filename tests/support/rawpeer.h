#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "rawsocket.h"

// A test peer on plain blocking sockets, outside the event loop: it writes exactly the bytes a
// test gives it, one write each, and reads what the other side sends. Reads wait at most the
// given time, so a test never hangs.
class RawPeer {
public:
    RawPeer() = default;
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // Connects to 127.0.0.1:port (blocking).
    bool connectTo(std::uint16_t port);
    // Listens on 127.0.0.1 on a free port; accept() takes the next connection.
    std::uint16_t listen();
    bool accept(int ms = 5000);

    bool write(const QByteArray& bytes);
    // Writes what the system takes at once of `size` bytes, without waiting: the number taken,
    // 0 when its buffers are full (or the connection has failed).
    qsizetype writeNoWait(const char* bytes, qsizetype size);
    // Whatever arrives within `ms` milliseconds, up to `max` bytes; returns as soon as
    // `atLeast` bytes are in.
    QByteArray read(int atLeast, int ms = 5000, int max = 1 << 20);
    // What has arrived already, up to `max` bytes, without waiting.
    QByteArray readNoWait(int max = 1 << 20);
    // True when the other side closed the connection within `ms` milliseconds.
    bool waitClosed(int ms = 5000);
    void close();
    std::uint16_t localPort() const;
    // The connected socket: a descriptor on POSIX, a SOCKET on Windows.
    qintptr handle() const { return socket_; }

private:
    rawsocket::Handle socket_ = rawsocket::kNone;
    rawsocket::Handle listener_ = rawsocket::kNone;
};
