#include "tcpconnection.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>

#include "socketsystem.h"

namespace {

// A read that follows a reply is small. What a peer asks for is in proportion to what it sends
// (a 3-byte acknowledgement asks for a chunk of about 1000), so one full read of requests could
// queue some twenty megabytes in one event, far past the queue's bound. A kilobyte of requests
// asks for a third of a megabyte at most, and holds a whole chunk for the side that receives
// them. Bytes that get no reply (a flood, a newcomer's noise) are read in ever larger slices, up
// to kReadBlock. An honest peer sends one short message at a time and never notices.
constexpr qsizetype kReplyReadBlock = 1024;

// How often a connection whose peer's bytes are left unread tries to write its queue, where the
// system would not tell it that the peer reset the connection (Windows): the failed write then
// ends the connection within a quarter of a second, as the write notifier's would elsewhere.
constexpr int kResetWatchMs = 250;

// How a silent link is noticed, on every connected socket of both programs.
//
// - An idle connection (a receiver's user choosing where to save, for minutes; a sender waiting
//   for its user between files) sends keep-alive probes after 20 s of quiet, every 5 s. A peer
//   that is alive answers them from its kernel whatever its program is doing, so idleness never
//   ends a connection; only a peer or link that is gone leaves them unanswered.
// - A connection with bytes in flight retransmits them with a doubling time-out: on a LAN it
//   starts at the 200 ms minimum, so the retries go out about 0.2, 0.6, 1.4, 3, 6.2, 12.6, 25.4
//   and 51 s after the first loss. A link that comes back within 20 s is thus found again by the
//   retry at 25.4 s at the latest.
// - The user time-out of 45 s ends the connection when sent bytes, or probes, have gone
//   unanswered for that long. It is above that retry at 25.4 s, and far above the round trip of
//   any slow link, so it raises no false alarm; it is below a minute, so a broken transfer is
//   reported within 60 s whichever side notices it first: the side with bytes in flight after
//   45 s of retries, the idle side after 20 s of quiet and 25 s of unanswered probes (the kernel
//   ends a connection whose probes go unanswered once the user time-out has passed, before the
//   probe count is reached; the count is the limit when no user time-out applies).
// - Without these the kernel waits for 15 retries (about 16 minutes) with bytes in flight, and
//   for ever without.
// These are Linux's terms; socketsystem_windows.cpp says what Windows does instead (an idle
// connection to a peer that is gone ends after 40 s there, by the probe count).
constexpr TcpConnection::LinkCheck kDefaultLinkCheck{20, 5, 4, 45000};
TcpConnection::LinkCheck linkCheck = kDefaultLinkCheck;

void applyLinkCheck(socketsystem::Handle socket, const TcpConnection::LinkCheck& check) {
    socketsystem::applyLinkCheck(socket, check.idleSeconds, check.intervalSeconds, check.probes,
                                 check.userTimeoutMs);
}

QString peerOf(socketsystem::Handle socket) {
    const std::optional<socketsystem::Endpoint> peer = socketsystem::peerOf(socket);
    if (!peer) {
        return {};
    }
    const quint32 a = peer->address;
    return QStringLiteral("%1.%2.%3.%4:%5")
        .arg(a >> 24)
        .arg((a >> 16) & 0xFF)
        .arg((a >> 8) & 0xFF)
        .arg(a & 0xFF)
        .arg(peer->port);
}

// Hands the system as many of the bytes as it takes now, trying again when a signal interrupts
// the call. The number taken (fewer than all when the socket's buffer is full), or -1 when the
// system refuses them.
qsizetype sendNow(socketsystem::Handle socket, ByteView bytes) {
    using socketsystem::Failure;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const auto sent = socketsystem::sendSome(socket, bytes.data() + done, bytes.size() - done);
        if (sent.ok() && sent.value > 0) {
            done += sent.value;
        } else if (sent.failure == Failure::WouldBlock) {
            break;
        } else if (sent.failure != Failure::Interrupted) {
            return -1;
        }
    }
    return done;
}

}  // namespace

TcpConnection::LinkCheck TcpConnection::defaultLinkCheck() {
    return kDefaultLinkCheck;
}

void TcpConnection::setLinkCheckForTesting(const LinkCheck& check) {
    linkCheck = check;
}

TcpConnection* TcpConnection::adopt(qintptr socket, QObject* parent) {
    if (socket == socketsystem::kNoSocket) {
        return nullptr;
    }
    if (!socketsystem::setNonBlocking(socket)) {
        socketsystem::closeSocket(socket);
        return nullptr;
    }
    return new TcpConnection(socket, parent);
}

TcpConnection::TcpConnection(qintptr socket, QObject* parent)
    : QObject(parent),
      socket_(socket),
      peer_(peerOf(socket)),
      readNotifier_(new QSocketNotifier(socket, QSocketNotifier::Read, this)),
      writeNotifier_(new QSocketNotifier(socket, QSocketNotifier::Write, this)) {
    socketsystem::setNoDelay(socket_);
    applyLinkCheck(socket_, linkCheck);
    writeNotifier_->setEnabled(false);
    connect(readNotifier_, &QSocketNotifier::activated, this, &TcpConnection::onReadable);
    connect(writeNotifier_, &QSocketNotifier::activated, this, &TcpConnection::onWritable);
}

TcpConnection::~TcpConnection() {
    close();
}

void TcpConnection::close() {
    if (socket_ == socketsystem::kNoSocket) {
        return;
    }
    readNotifier_->setEnabled(false);
    writeNotifier_->setEnabled(false);
    socketsystem::closeSocket(socket_);
    socket_ = socketsystem::kNoSocket;
    pending_.clear();
    throttled_ = false;
    if (resetWatch_ != nullptr) {
        resetWatch_->stop();
    }
}

bool TcpConnection::write(ByteView bytes) {
    if (socket_ == socketsystem::kNoSocket) {
        return false;
    }
    if (bytes.isEmpty()) {
        return true;
    }
    replied_ = replied_ || delivering_;
    if (!pending_.isEmpty()) {
        queue(bytes);  // behind what waits already, to keep the order
        return true;
    }
    const qsizetype done = sendNow(socket_, bytes);
    if (done < 0) {
        breakOff();
        return false;
    }
    if (done < bytes.size()) {
        queue(bytes.sliced(done));
        writeNotifier_->setEnabled(true);
    }
    return true;
}

void TcpConnection::queue(ByteView rest) {
    pending_.append(rest);
    if (pending_.size() > kQueueBound && !throttled_) {
        throttled_ = true;
        readNotifier_->setEnabled(false);
        if (!socketsystem::kNotifiersTellBreaks) {
            watchForReset();
        }
    }
}

void TcpConnection::onWritable() {
    if (socket_ != socketsystem::kNoSocket && !pending_.isEmpty()) {
        const qsizetype done = sendNow(socket_, pending_);
        if (done < 0) {
            breakOff();
            return;
        }
        pending_.remove(0, done);
        if (!pending_.isEmpty()) {
            if (throttled_ && pending_.size() <= kQueueBound / 2) {
                resumeReading();
            }
            return;
        }
    }
    writeNotifier_->setEnabled(false);
    resumeReading();
}

void TcpConnection::breakOff() {
    pending_.clear();
    writeNotifier_->setEnabled(false);
    // The peer may have reset the connection (EPIPE, ECONNRESET) or the link may have timed out
    // (ETIMEDOUT), and the read side then reports it; any other failure (no memory for the
    // socket's buffers) is made a close here, so that it is reported the same way.
    socketsystem::endAfterFailedWrite(socket_);
    if (!socketsystem::kNotifiersTellBreaks) {
        // The read side will not be told: the end is reported as soon as no handler runs.
        broken_ = true;
        QMetaObject::invokeMethod(this, &TcpConnection::onReadable, Qt::QueuedConnection);
    }
    resumeReading();
}

void TcpConnection::watchForReset() {
    if (resetWatch_ == nullptr) {
        resetWatch_ = new QTimer(this);
        resetWatch_->setInterval(kResetWatchMs);
        connect(resetWatch_, &QTimer::timeout, this, &TcpConnection::onResetWatch);
    }
    resetWatch_->start();
}

void TcpConnection::onResetWatch() {
    if (!throttled_ || socket_ == socketsystem::kNoSocket) {
        resetWatch_->stop();
        return;
    }
    onWritable();  // what the write notifier does; a failed write breaks the connection off
}

void TcpConnection::resumeReading() {
    if (resetWatch_ != nullptr) {
        resetWatch_->stop();
    }
    throttled_ = false;
    if (socket_ != socketsystem::kNoSocket && !delivering_) {
        enableReading();
    }
}

void TcpConnection::enableReading() {
    readNotifier_->setEnabled(true);
    if (unheard_) {
        // A notification came while reading was paused and will not come again: read now.
        unheard_ = false;
        QMetaObject::invokeMethod(this, &TcpConnection::onReadable, Qt::QueuedConnection);
    }
}

void TcpConnection::onReadable() {
    if (delivering_ || throttled_) {
        // A handler lets events run: it is not entered again, and the bytes are read as soon as
        // it returns. Or the peer is not taking what it asked for: its bytes wait in the socket.
        readNotifier_->setEnabled(false);
        // On POSIX the notifier fires again once enabled; Winsock tells the peer's close once.
        unheard_ = !socketsystem::kNotifiersTellBreaks;
        return;
    }
    if (socket_ == socketsystem::kNoSocket) {
        return;
    }
    if (broken_) {
        reportClosedByPeer();
        return;
    }
    const qsizetype limit = pending_.isEmpty() ? readLimit_ : kReplyReadBlock;
    char block[kReadBlock];
    socketsystem::Result<qint64> got;
    do {
        got = socketsystem::receive(socket_, block, limit);
    } while (got.failure == socketsystem::Failure::Interrupted);
    if (got.failure == socketsystem::Failure::WouldBlock) {
        return;
    }
    if (const qint64 n = got.value; n > 0) {
        QPointer<TcpConnection> self(this);
        delivering_ = true;
        replied_ = false;
        emit bytesArrived(ByteBuffer(block, n));
        if (!self) {
            return;
        }
        delivering_ = false;
        readLimit_ = replied_ ? kReplyReadBlock : std::min(2 * readLimit_, kReadBlock);
        if (socket_ != socketsystem::kNoSocket && !throttled_) {
            enableReading();  // the loop comes back here while bytes wait
        }
        if (broken_) {
            QMetaObject::invokeMethod(this, &TcpConnection::onReadable, Qt::QueuedConnection);
        }
        return;
    }
    // Closed by the peer, or broken.
    reportClosedByPeer();
}

void TcpConnection::reportClosedByPeer() {
    QPointer<TcpConnection> self(this);
    readNotifier_->setEnabled(false);
    writeNotifier_->setEnabled(false);
    emit closedByPeer();
    if (self) {
        close();
    }
}
