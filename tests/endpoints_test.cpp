// The endpoints on real sockets on 127.0.0.1, on both platforms. The cases that need POSIX
// itself (a signal, the open-file limit) are in endpoints_posix_test.cpp.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <thread>

#include "rawpeer.h"
#include "rawsocket.h"
#include "serverevents.h"
#include "streamclient.h"
#include "streamserver.h"
#include "tcpconnection.h"
#include "testutil.h"

namespace {

using testutil::waitUntil;

// What `peer` writes, without waiting, until the socket buffers are full: more than any one read
// takes.
QByteArray fillSocket(RawPeer& peer, unsigned seed) {
    QByteArray written;
    const QByteArray block = testutil::randomBytes(64 * 1024, seed);
    for (int i = 0; i < 1024; ++i) {
        const qsizetype n = peer.writeNoWait(block.constData(), block.size());
        if (n <= 0) {
            break;
        }
        written += block.first(n);
    }
    return written;
}

// A port that nothing listens on at the moment.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Whether this process can listen on `port` of every address right now: a port below 1024 needs
// privilege, and another program may hold the port.
bool canListenOn(quint16 port) {
    QTcpServer probe;
    return probe.listen(QHostAddress::AnyIPv4, port);
}

TEST(StreamServer, listens_on_19730_by_default) {
    if (!canListenOn(19730)) {
        GTEST_SKIP() << "another program holds port 19730";
    }
    StreamServer server;
    EXPECT_EQ(server.port(), 19730);
    EXPECT_EQ(server.listeningPort(), 19730);
    RawPeer peer;
    EXPECT_TRUE(peer.connectTo(19730));
}

TEST(StreamServer, port_below_one_becomes_one) {
    // The rule shows only once the server listens on port 1.
    if (!canListenOn(1)) {
        GTEST_SKIP() << "port 1 cannot be listened on here: it needs privilege (root or "
                        "CAP_NET_BIND_SERVICE), or another program holds it";
    }
    StreamServer server(freePort());
    server.setPort(0);
    EXPECT_EQ(server.port(), 1);
    EXPECT_EQ(server.listeningPort(), 1);
    server.setPort(-5);
    EXPECT_EQ(server.port(), 1);
}

TEST(StreamServer, same_port_changes_nothing_while_listening_and_retries_when_not) {
    StreamServer listening(0);
    const quint16 port = listening.listeningPort();
    QSignalSpy changes(&listening, &StreamServer::listeningChanged);
    EXPECT_TRUE(listening.setPort(port));
    EXPECT_EQ(changes.count(), 0) << "the same value must not reopen the socket";

    // A server that could not listen at its start listens as soon as its port is free, even
    // when the port set is the one it already has.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::AnyIPv4, 0));
    const quint16 taken = squatter.serverPort();
    StreamServer server(taken);
    EXPECT_FALSE(server.isListening());
    EXPECT_EQ(server.port(), taken) << "the port it tried is known, for the message";
    EXPECT_FALSE(server.setPort(taken));
    squatter.close();
    EXPECT_TRUE(server.setPort(taken));
    EXPECT_EQ(server.listeningPort(), taken);
}

TEST(StreamServer, a_taken_port_changes_nothing_and_keeps_waiting_connections) {
    StreamServer server(0);
    ServerEvents events(server);
    const quint16 old = server.listeningPort();
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::AnyIPv4, 0));
    RawPeer waiting;  // connected, not accepted yet: no event has run
    ASSERT_TRUE(waiting.connectTo(old));

    EXPECT_FALSE(server.setPort(squatter.serverPort()));
    EXPECT_EQ(server.port(), old);
    EXPECT_EQ(server.listeningPort(), old);
    ASSERT_TRUE(waitUntil([&] { return events.entered.size() == 1; }));
    EXPECT_EQ(events.entered[0], QStringLiteral("127.0.0.1:%1").arg(waiting.localPort()));
    EXPECT_TRUE(server.send(events.entered[0], "kept"));
    EXPECT_EQ(waiting.read(4), QByteArray("kept"));
}

// Connections accepted before a port change stay usable, and those that were still waiting on
// the old port are accepted before it closes.
TEST(StreamServer, new_port_keeps_earlier_and_waiting_connections_usable) {
    StreamServer server(0);
    ServerEvents events(server);
    QSignalSpy changes(&server, &StreamServer::listeningChanged);
    RawPeer early;
    ASSERT_TRUE(early.connectTo(server.listeningPort()));
    ASSERT_TRUE(waitUntil([&] { return events.entered.size() == 1; }));
    const quint16 oldPort = server.listeningPort();
    RawPeer waiting;  // connected, not accepted yet: no event has run
    ASSERT_TRUE(waiting.connectTo(oldPort));
    const quint16 newPort = freePort();
    EXPECT_TRUE(server.setPort(newPort));
    EXPECT_EQ(server.listeningPort(), newPort);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].value<quint16>(), newPort);
    EXPECT_TRUE(server.send(events.entered[0], "still here"));
    EXPECT_EQ(early.read(10), QByteArray("still here"));
    ASSERT_EQ(events.entered.size(), 2) << "accepted before the old socket closed";
    EXPECT_TRUE(server.send(events.entered[1], "moved"));
    EXPECT_EQ(waiting.read(5), QByteArray("moved"));
    RawPeer late;
    EXPECT_TRUE(late.connectTo(newPort));
    EXPECT_TRUE(waitUntil([&] { return events.entered.size() == 3; }));
    RawPeer refused;
    EXPECT_FALSE(refused.connectTo(oldPort));
}

// Every peer waiting in the old port's backlog is taken over, not only the first.
TEST(StreamServer, a_port_change_keeps_every_peer_waiting_on_the_old_port) {
    StreamServer server(0);
    ServerEvents events(server);
    RawPeer waiting[3];  // connected, not accepted yet: no event has run
    for (RawPeer& peer : waiting) {
        ASSERT_TRUE(peer.connectTo(server.listeningPort()));
    }
    ASSERT_TRUE(server.setPort(freePort()));
    ASSERT_EQ(events.entered.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(events.entered[i], QStringLiteral("127.0.0.1:%1").arg(waiting[i].localPort()));
        const QByteArray word = QByteArray("peer") + QByteArray::number(i);
        EXPECT_TRUE(server.send(events.entered[i], word));
        EXPECT_EQ(waiting[i].read(5), word);
    }
}

// A server with one peer that has connected and entered.
class ServerWithPeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.connectTo(server.listeningPort()));
        ASSERT_TRUE(waitUntil([&] { return !events.entered.isEmpty(); }));
    }

    StreamServer server{0};
    ServerEvents events{server};
    RawPeer peer;
};

TEST_F(ServerWithPeer, client_address_names_peer_address_and_port) {
    EXPECT_EQ(events.entered[0], QStringLiteral("127.0.0.1:%1").arg(peer.localPort()));
    EXPECT_EQ(server.clientAddresses(), events.entered);
}

TEST(StreamServer, send_reaches_the_peer_from_within_client_entered) {
    StreamServer server(0);
    QObject::connect(&server, &StreamServer::clientEntered,
                     [&](const QString& address) { EXPECT_TRUE(server.send(address, "welcome")); });
    RawPeer peer;
    ASSERT_TRUE(peer.connectTo(server.listeningPort()));
    EXPECT_EQ(peer.read(7), QByteArray("welcome"));
}

TEST_F(ServerWithPeer, send_fails_for_empty_unknown_and_departed_addresses) {
    const QString address = events.entered[0];
    EXPECT_FALSE(server.send(QString(), "x"));
    EXPECT_FALSE(server.send(QStringLiteral("10.0.0.5:50123"), "x"));
    EXPECT_TRUE(server.send(address, QByteArray()));
    EXPECT_TRUE(server.send(address, "x"));
    peer.close();
    ASSERT_TRUE(waitUntil([&] { return events.left.size() == 1; }));
    EXPECT_EQ(events.left[0], address);
    EXPECT_TRUE(server.clientAddresses().isEmpty());
    EXPECT_FALSE(server.send(address, "x"));
    EXPECT_FALSE(server.send(address, QByteArray())) << "an unknown address fails first";
}

TEST_F(ServerWithPeer, one_event_carries_every_waiting_byte_in_order) {
    // Written before the event loop runs again: the three writes are waiting together.
    peer.write("^&*");
    peer.write("^&*^&*");
    peer.write("abc");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(waitUntil([&] { return events.allBytes().size() == 12; }));
    EXPECT_EQ(events.allBytes(), QByteArray("^&*^&*^&*abc"));
    EXPECT_EQ(events.data.size(), 1u);
    EXPECT_EQ(events.data[0].second, events.entered[0]);
}

TEST(StreamServer, bytes_arriving_while_a_handler_runs_events_still_arrive) {
    StreamServer server(0);
    RawPeer peer;
    QByteArray seen;
    int events = 0;
    QObject::connect(&server, &StreamServer::dataArrived, [&](const QByteArray& b, const QString&) {
        ++events;
        seen += b;
        if (events == 1) {
            peer.write("second");
            testutil::spin(100);  // the handler lets pending events run
        }
    });
    ASSERT_TRUE(peer.connectTo(server.listeningPort()));
    peer.write("first");
    EXPECT_TRUE(waitUntil([&] { return seen == "firstsecond"; }, 3000)) << seen.toStdString();
}

// The hold-back: a data handler that lets events run (as a dialog does) is not entered again by
// the same connection, and the bytes that come meanwhile stay in the socket, not in memory, until
// it returns; then they arrive in order.
TEST(StreamServer, a_running_handler_holds_back_its_connection) {
    StreamServer server(0);
    RawPeer peer;
    int entries = 0;
    int depth = 0;
    int deepest = 0;
    QByteArray seen;
    QByteArray flood;
    qsizetype seenDuringHandler = -1;
    QObject::connect(&server, &StreamServer::dataArrived, [&](const QByteArray& b, const QString&) {
        ++entries;
        deepest = std::max(deepest, ++depth);
        seen += b;
        if (entries == 1) {
            flood = fillSocket(peer, 7);
            testutil::spin(300);
            seenDuringHandler = seen.size();
        }
        --depth;
    });
    ASSERT_TRUE(peer.connectTo(server.listeningPort()));
    peer.write("first");
    ASSERT_TRUE(
        waitUntil([&] { return seen.size() == 5 + flood.size() && !flood.isEmpty(); }, 10000))
        << seen.size() << " of " << 5 + flood.size();
    EXPECT_EQ(deepest, 1) << "the handler was entered again while it ran";
    EXPECT_EQ(seenDuringHandler, 5) << "bytes were read while the handler ran";
    EXPECT_TRUE(seen == "first" + flood) << "the bytes came out of order";
}

// A flood that waits in full is taken in slices, so the loop runs between them; the bytes still
// arrive whole and in order.
TEST_F(ServerWithPeer, a_flood_is_read_in_bounded_slices) {
    // Written while the loop does not run, until the socket buffers are full.
    const QByteArray flood = fillSocket(peer, 3);
    ASSERT_GT(flood.size(), 4 * TcpConnection::kReadBlock);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(0);
    std::vector<int> ticksAtEvent;
    QObject::connect(&server, &StreamServer::dataArrived,
                     [&](const QByteArray&, const QString&) { ticksAtEvent.push_back(ticks); });
    ASSERT_TRUE(waitUntil([&] { return events.allBytes().size() >= flood.size(); }, 10000));
    EXPECT_TRUE(events.allBytes() == flood) << "the bytes came out of order";
    qsizetype largest = 0;
    for (const auto& d : events.data) {
        largest = std::max(largest, d.first.size());
    }
    EXPECT_LE(largest, TcpConnection::kReadBlock);
    ASSERT_GT(ticksAtEvent.size(), 2u);
    EXPECT_GT(ticksAtEvent.back(), ticksAtEvent.front()) << "no timer ran during the flood";
}

namespace {

// A server that answers every 3-byte request with a numbered 1000-byte reply, as a sender answers
// acknowledgements with chunks.
struct ReplyingServer {
    StreamServer server{0};
    QString address;
    qsizetype requestBytes = 0;
    qsizetype peakQueue = 0;
    int replies = 0;

    ReplyingServer() {
        QObject::connect(&server, &StreamServer::clientEntered,
                         [this](const QString& a) { address = a; });
        QObject::connect(&server, &StreamServer::dataArrived,
                         [this](const QByteArray& b, const QString& a) {
                             requestBytes += b.size();
                             const qsizetype due = requestBytes / 3 - replies;
                             for (qsizetype i = 0; i < due; ++i) {
                                 server.send(a, reply(replies++));
                             }
                             peakQueue = std::max(peakQueue, server.queuedBytes(a));
                         });
    }
    static QByteArray reply(int n) {
        QByteArray r = QByteArray::number(n).rightJustified(10, '0');
        return r + QByteArray(990, 'r');
    }
};

// Writes `requests` 3-byte requests without blocking, letting events run, for at most `ms`;
// the number written.
int writeRequests(RawPeer& peer, int requests, int ms) {
    const QByteArray all = QByteArray("^&*").repeated(requests);
    qsizetype done = 0;
    waitUntil(
        [&] {
            done += peer.writeNoWait(all.constData() + done, all.size() - done);
            return done == all.size();
        },
        ms);
    return static_cast<int>(done / 3);
}

}  // namespace

// A peer that asks and asks and never reads gets no further than the socket buffers and a
// bounded queue: its requests wait in the socket. Once it reads, every reply comes, in order.
TEST(StreamServer, a_peer_that_never_reads_is_answered_only_as_far_as_the_queue_allows) {
    ReplyingServer s;
    RawPeer peer;
    ASSERT_TRUE(peer.connectTo(s.server.listeningPort()));
    ASSERT_TRUE(waitUntil([&] { return !s.address.isEmpty(); }));
    const int asked = writeRequests(peer, 100000, 3000);
    testutil::spin(300);
    std::printf(
        "[ figures ] %d requests written; %d answered (%lld bytes); peak queue %lld bytes\n", asked,
        s.replies, static_cast<long long>(s.replies) * 1000, static_cast<long long>(s.peakQueue));
    EXPECT_GT(s.peakQueue, 0) << "the socket buffers never filled: the case did not happen";
    EXPECT_LE(s.peakQueue, TcpConnection::kQueueBound + 400 * 1000);
    EXPECT_LT(s.replies, asked) << "every request was answered into memory";

    // The peer reads now: everything asked for comes, whole and in order.
    QByteArray got;
    QByteArray expected;
    ASSERT_TRUE(waitUntil(
        [&] {
            got += peer.readNoWait();
            return got.size() >= qsizetype{asked} * 1000;
        },
        60000))  // 100 MB; under Wine about 4 MB/s
        << got.size() << " of " << qsizetype{asked} * 1000;
    for (int i = 0; i < asked; ++i) {
        expected += ReplyingServer::reply(i);
    }
    EXPECT_TRUE(got == expected) << "the replies came out of order";
}

// A peer that leaves while replies wait for it, with reading paused, is still reported as gone.
TEST(StreamServer, a_peer_that_leaves_while_its_replies_wait_is_reported) {
    ReplyingServer s;
    ServerEvents events(s.server);
    RawPeer peer;
    ASSERT_TRUE(peer.connectTo(s.server.listeningPort()));
    ASSERT_TRUE(waitUntil([&] { return !s.address.isEmpty(); }));
    writeRequests(peer, 100000, 2000);
    testutil::spin(200);
    ASSERT_GT(s.server.queuedBytes(s.address), 0);
    peer.close();  // unread bytes: the system resets the connection
    EXPECT_TRUE(waitUntil([&] { return events.left.size() == 1; }, 5000));
    EXPECT_TRUE(s.server.clientAddresses().isEmpty());
}

TEST(TcpConnection, a_socket_that_cannot_be_made_non_blocking_is_no_connection) {
    const qintptr socket = rawsocket::listenLoopback(1);
    ASSERT_NE(socket, rawsocket::kNone);
    // Making it non-blocking fails on a closed socket, as it would on one the system will not
    // change.
    rawsocket::close(socket);
    EXPECT_EQ(TcpConnection::adopt(socket), nullptr);
}

TEST(StreamClient, connect_rules) {
    StreamClient client;
    EXPECT_FALSE(client.connectTo(QString(), 80)) << "an empty host fails at once";
    EXPECT_FALSE(client.isConnected());
    EXPECT_FALSE(client.connectTo(QStringLiteral("127.0.0.1"), freePort()));

    RawPeer server;
    const quint16 port = server.listen();
    ASSERT_NE(port, 0);
    EXPECT_TRUE(client.connectTo(QStringLiteral("127.0.0.1"), port));
    EXPECT_TRUE(server.accept());
    EXPECT_TRUE(client.isConnected());
    // Only the low 16 bits of the port are used; a host name is looked up.
    EXPECT_TRUE(client.connectTo(QStringLiteral("localhost"), port + 65536));
    EXPECT_TRUE(server.accept());
    EXPECT_TRUE(client.send("hi"));
    EXPECT_EQ(server.read(2), QByteArray("hi"));
}

TEST(StreamClient, disconnect_is_silent_and_connection_lost_is_reported) {
    RawPeer server;
    const quint16 port = server.listen();
    StreamClient client;
    int lost = 0;
    QByteArray got;
    QObject::connect(&client, &StreamClient::connectionLost, [&] { ++lost; });
    QObject::connect(&client, &StreamClient::dataArrived, [&](const QByteArray& b) { got += b; });

    client.disconnectFromServer();  // nothing to close: nothing happens
    EXPECT_FALSE(client.send("x"));

    ASSERT_TRUE(client.connectTo(QStringLiteral("127.0.0.1"), port));
    ASSERT_TRUE(server.accept());
    client.disconnectFromServer();
    EXPECT_TRUE(server.waitClosed());
    testutil::spin(50);
    EXPECT_EQ(lost, 0);
    EXPECT_FALSE(client.send("x"));

    ASSERT_TRUE(client.connectTo(QStringLiteral("127.0.0.1"), port));
    ASSERT_TRUE(server.accept());
    server.write("last words");
    server.close();
    ASSERT_TRUE(waitUntil([&] { return lost == 1; }));
    EXPECT_EQ(got, QByteArray("last words"));
    EXPECT_FALSE(client.send("x"));
}

// The server ends a connection on its own initiative: the peer sees the end at once, the server
// raises no event for it and keeps its other connections; this works from within the data handler
// of the connection being closed.
TEST(StreamServer, close_client_ends_that_connection_only_and_raises_nothing) {
    StreamServer server(0);
    ServerEvents events(server);
    RawPeer first, second;
    ASSERT_TRUE(first.connectTo(server.listeningPort()));
    ASSERT_TRUE(second.connectTo(server.listeningPort()));
    ASSERT_TRUE(waitUntil([&] { return events.entered.size() == 2; }));
    const QString firstAddress = events.entered[0];
    const QString secondAddress = events.entered[1];
    EXPECT_FALSE(server.closeClient(QString()));
    EXPECT_FALSE(server.closeClient(QStringLiteral("127.0.0.1:1")));

    bool closedInHandler = false;
    QObject::connect(&server, &StreamServer::dataArrived,
                     [&](const QByteArray& bytes, const QString& address) {
                         if (bytes == "bye") {
                             closedInHandler = server.closeClient(address);
                         }
                     });
    first.write("bye");
    EXPECT_TRUE(first.waitClosed());
    EXPECT_TRUE(closedInHandler);
    EXPECT_EQ(server.clientAddresses(), QStringList{secondAddress});
    EXPECT_FALSE(server.send(firstAddress, "late"));
    EXPECT_FALSE(server.closeClient(firstAddress)) << "closed once already";

    EXPECT_TRUE(server.closeClient(secondAddress));
    EXPECT_TRUE(second.waitClosed());
    EXPECT_TRUE(server.clientAddresses().isEmpty());
    testutil::spin(50);
    EXPECT_TRUE(events.left.isEmpty());
}

}  // namespace
