/*
 * Relay accepts a connection and opens its own connection to the target. It copies bytes both
 * ways, appending each arrival to a record and to a waiting buffer. pump drains a waiting buffer
 * in pieces chosen by the cutter, one piece per event-loop turn or pause, with at most one timer
 * pending per direction. When either side disconnects, the other is disconnected too.
 */
#include "relay.h"

#include <QTimer>

Relay::Relay(quint16 targetPort, QObject* parent) : QObject(parent), targetPort_(targetPort) {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, &Relay::onNewConnection);
}

void Relay::onNewConnection() {
    // Only the latest connection is kept; a further connection replaces both socket pointers.
    receiverSide_ = server_.nextPendingConnection();
    senderSide_ = new QTcpSocket(this);
    senderSide_->connectToHost(QHostAddress::LocalHost, targetPort_);
    // Blocks for up to 5000 ms so the target connection is usually up before bytes flow; the
    // result is not checked.
    senderSide_->waitForConnected(5000);
    for (QTcpSocket* s : {receiverSide_, senderSide_}) {
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }
    connect(receiverSide_, &QTcpSocket::readyRead, this, [this] {
        const QByteArray b = receiverSide_->readAll();
        // Recorded before forwarding, so toSender() holds bytes even while forwarding is off.
        recordedToSender_ += b;
        waitingToSender_ += b;
        pump(Direction::ToSender);
    });
    connect(senderSide_, &QTcpSocket::readyRead, this, [this] {
        const QByteArray b = senderSide_->readAll();
        recordedToReceiver_ += b;
        waitingToReceiver_ += b;
        pump(Direction::ToReceiver);
    });
    connect(receiverSide_, &QTcpSocket::disconnected, senderSide_, &QTcpSocket::disconnectFromHost);
    connect(senderSide_, &QTcpSocket::disconnected, receiverSide_,
            &QTcpSocket::disconnectFromHost);
}

void Relay::setForwarding(bool on) {
    forwarding_ = on;
    // Turning forwarding on drains what waited in both directions.
    pump(Direction::ToSender);
    pump(Direction::ToReceiver);
}

void Relay::pump(Direction d) {
    const int i = d == Direction::ToSender ? 0 : 1;
    // While a timer is pending, it will call pump itself; sending now would skip its pause.
    if (scheduled_[i] || !forwarding_) {
        return;
    }
    QByteArray& waiting = d == Direction::ToSender ? waitingToSender_ : waitingToReceiver_;
    QTcpSocket* out = d == Direction::ToSender ? senderSide_ : receiverSide_;
    if (waiting.isEmpty() || out == nullptr) {
        return;
    }
    qsizetype n = cutter_ ? cutter_(d, waiting.size()) : 0;
    // A cutter result of zero or less, or more than what waits, forwards everything. For example,
    // with 10 bytes waiting and a cutter of 3, the pieces are 3, 3, 3 and 1, each after a pause.
    if (n <= 0 || n > waiting.size()) {
        n = waiting.size();
    }
    out->write(waiting.first(n));
    // flush hands the piece to the system now, so each piece leaves as its own write.
    out->flush();
    waiting.remove(0, n);
    if (!waiting.isEmpty()) {
        scheduled_[i] = true;
        // Using this as the context object means the timer never fires into a destroyed relay.
        QTimer::singleShot(pauseMs_, this, [this, d, i] {
            scheduled_[i] = false;
            pump(d);
        });
    }
}
