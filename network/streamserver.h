#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

#include "bytebuffer.h"

class QSocketNotifier;
class QTimer;
class TcpConnection;

// The listening TCP endpoint on IPv4. It keeps the accepted connections in the order accepted,
// each named by its ClientAddress ("10.0.0.5:50123"), and reports their bytes as they arrive.
// Events are raised on the thread's event loop; when the server goes, it closes its sockets
// without raising any.
class StreamServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultPort = 19730;

    // Listens at once on `port` on every local interface. Port 0 lets the system choose a free
    // port (for tests and the benchmark; a user's port is always 1 or above), which is then the
    // server's port.
    explicit StreamServer(int port = kDefaultPort, QObject* parent = nullptr);
    ~StreamServer() override;

    // The port in force: where it listens, or where it last tried to at creation.
    int port() const { return port_; }
    // A value below 1 becomes 1. The new port is opened before the old one is closed, so a port
    // change never leaves the server listening nowhere: when the new port cannot be listened on
    // (taken, or not ours to use), nothing changes and the result is false. On success the
    // connections that were waiting on the old port are accepted, and then it is closed;
    // connections accepted earlier stay open and usable. The value the server already listens
    // on changes nothing; a server that listens nowhere tries again, whatever the value.
    bool setPort(int port);
    bool isListening() const;
    // The TCP port actually listened on, 0 when not listening.
    quint16 listeningPort() const;
    // Bytes sent to the connection named `address` that the system has not taken yet (0 for an
    // unknown address): at most about TcpConnection::kQueueBound, whatever its peer does.
    qsizetype queuedBytes(const QString& address) const;

    // Hands every byte to the connection named `address` (the first match). Fails for an empty
    // or unknown address and when the system refuses the bytes; succeeds at once for no bytes.
    bool send(const QString& address, ByteView bytes);

    QStringList clientAddresses() const;

    // Closes the connection named `address` (the first match) on this side's own initiative: it
    // leaves the list, bytes not yet handed to the system are dropped, and no clientLeft is
    // raised. False when no connection has that name. May be called from a dataArrived handler
    // of that very connection.
    bool closeClient(const QString& address);

signals:
    // Raised after the connection joined the list, so a send to it works from the handler.
    void clientEntered(const QString& address);
    // All the bytes that were waiting, in order, with no regard to message boundaries.
    void dataArrived(const ByteBuffer& bytes, const QString& address);
    // Raised after the connection left the list, before it is closed.
    void clientLeft(const QString& address);
    // Where the server listens changed: the new TCP port (a port change never leaves it
    // listening nowhere, so never 0).
    void listeningChanged(quint16 port);

private:
    struct Connection {
        TcpConnection* socket;
        QString address;
    };

    void installListener(qintptr socket, quint16 port);
    void closeListener();
    void onAcceptable();
    enum class Draining { No, Yes };
    // Accepts every connection waiting on `listener`, raising clientEntered for each. Draining:
    // `listener` is an old listening socket that is about to be closed.
    void acceptWaiting(qintptr listener, Draining draining);
    void onClosedByPeer(TcpConnection* socket);
    // The system has no descriptor (or no memory) for a new connection: the listener is left
    // alone for a while instead of being asked again at once, which would only fail again.
    void pauseAccepting();

    qintptr listenSocket_ = -1;  // a descriptor on POSIX, a SOCKET on Windows
    QSocketNotifier* acceptNotifier_ = nullptr;
    QTimer* acceptRetry_ = nullptr;
    quint16 listeningPort_ = 0;
    int port_;
    std::vector<Connection> connections_;
};
