#pragma once

#include <QObject>
#include <QString>

#include "bytebuffer.h"

class QSocketNotifier;
class QTimer;

// One connected TCP socket on the event loop: the part of both endpoints that reads and writes.
// No Nagle delay: every message is small and waits for its answer.
//
// Reading is bounded: each time the socket is readable the connection reads once, at most
// kReadBlock bytes, and then the loop goes on; the socket stays readable while bytes wait, so a
// flood is taken in slices between which the window answers. The first read takes a kilobyte,
// each read that gets no reply twice as much as the one before; a read that follows a reply, or
// that comes while written bytes are still queued, takes a kilobyte again, so that no read can ask
// for much more than the queue's bound.
//
// Writing is bounded too: what the system cannot take at once is queued and written when the
// socket becomes writable. While more than kQueueBound bytes are queued the connection reads
// nothing from the peer, so a peer that asks for data and never takes it stops getting answers:
// its requests wait in the socket. Reading resumes once the queue has drained to half the bound.
//
// Hold-back: while a bytesArrived handler runs (and lets events run, as a dialog does), the
// connection reads nothing more and does not enter the handler again. Bytes that come meanwhile
// wait in the system's socket buffer, so a flood fills the network's window, not our memory; they
// are read, in order, as soon as the handler returns.
//
// A link that stops carrying anything ends the connection as a close by the peer: keep-alive
// probes test an idle link, and a user time-out bounds how long sent bytes may stay
// unacknowledged (see the values in the source).
class TcpConnection : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kReadBlock = 64 * 1024;
    static constexpr qsizetype kQueueBound = 256 * 1024;

    // How a silent link is found out. Times in seconds, except the user time-out.
    struct LinkCheck {
        int idleSeconds;      // quiet time before the first keep-alive probe
        int intervalSeconds;  // between probes
        int probes;           // unanswered probes that end the connection
        int userTimeoutMs;    // how long sent bytes (or probes) may go unanswered
    };
    static LinkCheck defaultLinkCheck();
    // For tests only: the times used by connections made from now on, so that a broken link
    // shows in seconds instead of within a minute.
    static void setLinkCheckForTesting(const LinkCheck& check);

    // Takes over `socket`, a connected stream socket (a descriptor on POSIX, a SOCKET on
    // Windows), and makes it non-blocking. When that fails the socket is closed and there is no
    // connection (nullptr): a blocking socket would freeze the program's one thread.
    static TcpConnection* adopt(qintptr socket, QObject* parent = nullptr);
    // Closes the socket without raising any event.
    ~TcpConnection() override;

    bool isOpen() const { return socket_ != -1; }
    // Hands the bytes to the system in order, behind any that are still queued. What the system
    // cannot take at once is queued and written when the socket becomes writable. False when the
    // connection is closed or the system refuses the bytes; what was written before a failure
    // stays on the wire, and the failure ends the connection (closedByPeer follows). An empty
    // write succeeds without touching the socket.
    bool write(ByteView bytes);
    // Closes the socket without raising any event.
    void close();

    // The peer as "a.b.c.d:port", empty when it cannot be told.
    QString peerAddress() const { return peer_; }
    // Bytes written that the system has not taken yet.
    qsizetype queuedBytes() const { return pending_.size(); }
    // False while the queue is above its bound and the peer's bytes are left in the socket.
    bool isReading() const { return !throttled_; }

signals:
    // Bytes that were waiting, in order: at most kReadBlock per event.
    void bytesArrived(const ByteBuffer& bytes);
    // The peer closed the connection (or it broke); raised after the last bytes, and the socket
    // is closed once the handlers have run.
    void closedByPeer();

private:
    TcpConnection(qintptr socket, QObject* parent);
    void onReadable();
    void onWritable();
    // Queues what is left of `bytes` and stops reading when the queue is above its bound.
    void queue(ByteView rest);
    // A write failed: the order of the stream is lost, so the connection ends. Reading goes on
    // (even above the bound) so that the peer's last bytes and then its close are reported.
    void breakOff();
    void resumeReading();
    void enableReading();
    // While the peer's bytes are left unread, on a system that tells a reset only to a reader:
    // tries to write the queue now and then, so that a reset shows as a failed write.
    void watchForReset();
    void onResetWatch();
    // Raises closedByPeer, then closes the socket unless a handler did.
    void reportClosedByPeer();

    qintptr socket_;  // -1 once closed
    QString peer_;
    QSocketNotifier* readNotifier_;
    QSocketNotifier* writeNotifier_;
    QTimer* resetWatch_ = nullptr;  // made when first needed (see watchForReset)
    ByteBuffer pending_;            // bytes the system could not take yet
    bool delivering_ = false;       // a bytesArrived handler is running
    bool throttled_ = false;        // the queue is above its bound: the peer's bytes wait
    bool broken_ = false;           // a write failed where the notifiers will not tell it
    bool unheard_ = false;          // a notification came while paused, and will not repeat
    bool replied_ = false;          // the running handler wrote to this connection
    qsizetype readLimit_ = 1024;    // the next read's size: small after a reply (see the source)
};
