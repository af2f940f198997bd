#pragma once

#include <QObject>
#include <QString>

#include "bytebuffer.h"

class QSocketNotifier;

// One connected TCP socket on the event loop: the part of both endpoints that reads and writes.
// Each read notification costs one read of the system (a short read means nothing more waits),
// and each write is handed to the system at once; only what the system cannot take yet waits
// for the socket to become writable. No Nagle delay: every message is small and waits for its
// answer.
//
// Hold-back: while a bytesArrived handler runs (and lets events run, as a dialog does), the
// connection reads nothing more and does not enter the handler again. Bytes that come meanwhile
// wait in the system's socket buffer, so a flood fills the network's window, not our memory; they
// are read, in order, as soon as the handler returns.
class TcpConnection : public QObject {
    Q_OBJECT
public:
    // Takes over `fd`, a connected stream socket, and makes it non-blocking. When that fails the
    // socket is closed and there is no connection (nullptr): a blocking socket would freeze the
    // program's one thread.
    static TcpConnection* adopt(int fd, QObject* parent = nullptr);
    // Closes the socket without raising any event.
    ~TcpConnection() override;

    bool isOpen() const { return fd_ >= 0; }
    // Hands the bytes to the system in order, behind any that are still queued. What the system
    // cannot take at once is queued and written when the socket becomes writable. False when the
    // connection is closed or the system refuses the bytes; what was written before a failure
    // stays on the wire. An empty write succeeds without touching the socket.
    bool write(ByteView bytes);
    // Closes the socket without raising any event.
    void close();

    // The peer as "a.b.c.d:port", empty when it cannot be told.
    QString peerAddress() const { return peer_; }

signals:
    // All the bytes that were waiting, in order.
    void bytesArrived(const ByteBuffer& bytes);
    // The peer closed the connection (or it broke); raised after the last bytes, and the socket
    // is closed once the handlers have run.
    void closedByPeer();

private:
    TcpConnection(int fd, QObject* parent);
    void onReadable();
    void onWritable();
    // Reads what waits; false when the peer closed the connection or it broke.
    bool readWaiting(ByteBuffer& out);

    int fd_;
    QString peer_;
    QSocketNotifier* readNotifier_;
    QSocketNotifier* writeNotifier_;
    ByteBuffer pending_;       // bytes the system could not take yet
    bool delivering_ = false;  // a bytesArrived handler is running
    bool missed_ = false;      // bytes came while it ran
};
