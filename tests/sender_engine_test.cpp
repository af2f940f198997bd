#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "messages.h"
#include "rawpeer.h"
#include "relay.h"
#include "testutil.h"
#include "transferpair.h"
#include "wiredengines.h"
#include "wiretext.h"

namespace {

using Message = ScriptedPrompts::Message;
using testutil::waitUntil;

const QByteArray kAck = "^&*";
const QByteArray kDone = "^&*^&*";

// The sender's engine alone, with its real server and no window: what it shows is recorded as
// a window would show it.
struct EngineAlone {
    EngineAlone() {
        connectServer(engine, server);
        QObject::connect(&engine, &SenderEngine::clientShown,
                         [this](const QString& a) { shown.client = a; });
        QObject::connect(&engine, &SenderEngine::pathChosen,
                         [this](const QString& p) { shown.path = p; });
        QObject::connect(&engine, &SenderEngine::sizeShown,
                         [this](const QString& t) { shown.size = t; });
        QObject::connect(&engine, &SenderEngine::progressChanged,
                         [this](int p) { shown.progress.push_back(p); });
        QObject::connect(&engine, &SenderEngine::sendAllowedChanged,
                         [this](bool on) { shown.sendAllowed = on; });
    }
    ~EngineAlone() { engine.onProgramExit(); }

    struct Shown {
        QString client, path, size;
        std::vector<int> progress;
        bool sendAllowed = true;
        int lastProgress() const { return progress.empty() ? -1 : progress.back(); }
    };
    ScriptedPrompts prompts;
    StreamServer server{0};
    SenderEngine engine{server, prompts};
    Shown shown;
};

class SenderTest : public ::testing::Test, protected EngineAlone {
protected:
    void connectPeer(RawPeer& peer) {
        const QString before = shown.client;
        ASSERT_TRUE(peer.connectTo(server.listeningPort()));
        ASSERT_TRUE(waitUntil([&] { return shown.client != before; }));
    }

    QString makeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        testutil::writeFile(path, bytes);
        return path;
    }

    void send(const QString& path) { engine.send(path); }

public:
    // Nothing more arrives within a short while.
    static bool quiet(RawPeer& peer) { return peer.read(1, 150).isEmpty(); }

protected:
    QTemporaryDir dir;
};

TEST_F(SenderTest, send_without_a_peer_is_refused) {
    send(makeFile("a.txt", "hello"));
    EXPECT_EQ(prompts.messages,
              (std::vector<Message>{{QStringLiteral("无接收客户，无法发送文件!"), "提示"}}));
    EXPECT_FALSE(engine.state().sourceFile.isOpen());
    EXPECT_TRUE(shown.size.isEmpty());
}

// The engine's phases: where each event of the receiver or the user takes it, whether Send may
// be pressed then, and what the user is told.
TEST(SenderPhases, each_event_moves_the_engine_as_the_table_says) {
    using Phase = SenderEngine::Phase;
    enum class Event { Ack, Done, Send, ReceiverLeaves };
    struct Row {
        Phase from;
        Event event;
        Phase to;
        QString message;  // empty: nothing is shown
    };
    const QString sent = QStringLiteral("文件发送完成!");
    const QString left = QStringLiteral("接收方已断开，文件发送未完成!");
    const Row rows[] = {
        {Phase::Idle, Event::Ack, Phase::Idle, {}},
        {Phase::Idle, Event::Done, Phase::Idle, {}},
        {Phase::Idle, Event::Send, Phase::HeaderSent, {}},
        {Phase::Idle, Event::ReceiverLeaves, Phase::Idle, {}},
        {Phase::HeaderSent, Event::Ack, Phase::Sending, {}},
        {Phase::HeaderSent, Event::Done, Phase::Idle, sent},
        {Phase::HeaderSent, Event::Send, Phase::HeaderSent, {}},
        {Phase::HeaderSent, Event::ReceiverLeaves, Phase::Idle, left},
        {Phase::Sending, Event::Ack, Phase::Sending, {}},
        {Phase::Sending, Event::Done, Phase::Idle, sent},
        {Phase::Sending, Event::Send, Phase::Sending, {}},
        {Phase::Sending, Event::ReceiverLeaves, Phase::Idle, left},
        {Phase::FileSent, Event::Ack, Phase::FileSent, {}},
        {Phase::FileSent, Event::Done, Phase::Idle, sent},
        {Phase::FileSent, Event::Send, Phase::FileSent, {}},
        {Phase::FileSent, Event::ReceiverLeaves, Phase::Idle, left},
    };
    QTemporaryDir dir;
    const QString big = dir.filePath("big");
    const QString small = dir.filePath("small");
    testutil::writeFile(big, testutil::randomBytes(5000, 1));
    testutil::writeFile(small, "tiny");
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "from " << static_cast<int>(row.from) << " on "
                                        << static_cast<int>(row.event));
        EngineAlone side;
        RawPeer peer;
        ASSERT_TRUE(peer.connectTo(side.server.listeningPort()));
        ASSERT_TRUE(waitUntil([&] { return !side.shown.client.isEmpty(); }));
        auto ackAndWait = [&](Phase phase) {
            peer.write(kAck);
            return waitUntil([&] { return side.engine.phase() == phase; });
        };
        if (row.from != Phase::Idle) {
            side.engine.send(row.from == Phase::FileSent ? small : big);
            peer.read(row.from == Phase::FileSent ? 29 : 1023);
        }
        if (row.from == Phase::Sending) {
            ASSERT_TRUE(ackAndWait(Phase::Sending));
            peer.read(1003);
        }
        if (row.from == Phase::FileSent) {
            ASSERT_TRUE(ackAndWait(Phase::FileSent));
        }
        ASSERT_EQ(side.engine.phase(), row.from);
        switch (row.event) {
            case Event::Ack:
                peer.write(kAck);
                break;
            case Event::Done:
                peer.write(kDone);
                break;
            case Event::Send:
                side.engine.send(small);
                break;
            case Event::ReceiverLeaves:
                peer.close();
                break;
        }
        testutil::spin(100);
        EXPECT_EQ(side.engine.phase(), row.to);
        const bool allowed = row.to == Phase::Idle || row.to == Phase::HeaderSent;
        EXPECT_EQ(side.engine.sendAllowed(), allowed);
        EXPECT_EQ(side.shown.sendAllowed, allowed);
        EXPECT_EQ(side.engine.state().sourceFile.isOpen(),
                  row.to == Phase::HeaderSent || row.to == Phase::Sending);
        const std::vector<Message> told =
            row.message.isEmpty()
                ? std::vector<Message>{}
                : std::vector<Message>{{row.message, row.message == sent ? QStringLiteral("OK")
                                                                         : QStringLiteral("提示")}};
        EXPECT_EQ(side.prompts.messages, told);
    }
}

TEST_F(SenderTest, files_travel_as_header_and_acknowledged_chunks) {
    struct Case {
        int length;
        std::vector<int> progress;  // after the header, then after each chunk
    };
    const Case cases[] = {
        {0, {0}}, {1, {100}}, {1000, {100}}, {1001, {99, 100}}, {2500, {40, 80, 100}},
    };
    RawPeer peer;
    connectPeer(peer);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const QByteArray data = testutil::randomBytes(c.length, c.length);
        send(makeFile("f.bin", data));
        EXPECT_EQ(shown.size, QString::number(c.length));
        const qsizetype first = std::min(c.length, 1000);
        const QByteArray header = wire::buildHeader(c.length, "f.bin", data.first(first));
        EXPECT_EQ(testutil::hex(peer.read(header.size())), testutil::hex(header));
        EXPECT_EQ(shown.lastProgress(), c.progress[0]);
        EXPECT_TRUE(shown.sendAllowed);
        std::size_t step = 1;
        for (qsizetype at = 1000; at < c.length; at += 1000, ++step) {
            peer.write(kAck);
            const QByteArray chunk = wire::buildChunk(data.mid(at, 1000));
            EXPECT_EQ(peer.read(chunk.size()), chunk);
            ASSERT_TRUE(waitUntil([&] { return shown.lastProgress() == c.progress[step]; }));
            EXPECT_FALSE(shown.sendAllowed);
        }
        peer.write(kAck);  // the acknowledgement that finds the file at its end
        ASSERT_TRUE(waitUntil([&] { return !engine.state().sourceFile.isOpen(); }));
        EXPECT_TRUE(quiet(peer));
        EXPECT_FALSE(shown.sendAllowed);
        peer.write(kDone);
        ASSERT_TRUE(waitUntil([&] { return shown.sendAllowed; }));
        EXPECT_EQ(prompts.messages.back(), (Message{QStringLiteral("文件发送完成!"), "OK"}));
    }
}

TEST_F(SenderTest, progress_is_truncated_not_rounded) {
    RawPeer peer;
    connectPeer(peer);
    send(makeFile("big", testutil::randomBytes(100000)));
    peer.read(1020);
    for (int i = 0; i < 28; ++i) {  // 29000 bytes sent after 28 chunks
        peer.write(kAck);
        peer.read(1003);
    }
    EXPECT_EQ(engine.state().sourceFile.position(), 29000);
    EXPECT_EQ(shown.lastProgress(), 28);
}

// The time the receiver's user takes to choose where to save does not count against the rate in
// the progress tooltip: the transfer starts for its meter at the first acknowledgement.
TEST_F(SenderTest, the_rate_counts_from_the_first_acknowledgement) {
    std::vector<qint64> started;
    QObject::connect(&engine, &SenderEngine::transferStarted,
                     [&](qint64 total) { started.push_back(total); });
    RawPeer peer;
    connectPeer(peer);
    send(makeFile("f", testutil::randomBytes(2500)));
    peer.read(1021);
    testutil::spin(50);
    EXPECT_TRUE(started.empty()) << "the header alone started the meter";
    peer.write(kAck);
    EXPECT_EQ(peer.read(1003).size(), 1003);
    EXPECT_EQ(started, std::vector<qint64>{2500});
    peer.write(kAck);
    EXPECT_EQ(peer.read(503).size(), 503);
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(SenderTest, chinese_name_is_counted_in_bytes) {
    RawPeer peer;
    connectPeer(peer);
    send(makeFile(QStringLiteral("测试.txt"), "xy"));
    const QByteArray header = peer.read(20 + 8 + 2);
    EXPECT_EQ(wire::readInt32(header, wire::kNameLengthOffset), 8);
    EXPECT_EQ(wiretext::decodeName(wire::parseHeader(header).name), QStringLiteral("测试.txt"));
}

// On POSIX systems "\" is a character of names and goes on the wire as it is; on Windows it
// separates folders as "/" does.
TEST(SenderName, name_is_the_last_piece_of_the_path) {
    struct Case {
        FileSystemKind kind;
        QString path;
        QString name;
    };
    constexpr FileSystemKind posix = FileSystemKind::Posix;
    constexpr FileSystemKind windows = FileSystemKind::Windows;
    const Case cases[] = {
        {posix, "/home/u/docs/report.txt", "report.txt"},
        {posix, "report.txt", "report.txt"},
        {posix, "/home/u/docs/", "docs"},
        {posix, "/", ""},
        {posix, "", ""},
        {posix, "dir\\file.txt", "dir\\file.txt"},
        {posix, QStringLiteral("/tmp/测试.txt"), QStringLiteral("测试.txt")},
        {posix, "a//b", "b"},
        {windows, "C:\\docs\\report.txt", "report.txt"},
        {windows, "C:/Users/u/report.txt", "report.txt"},
        {windows, "C:\\docs/sub\\", "sub"},
        {windows, "\\", ""},
        {windows, "\\\\server\\share\\a.txt", "a.txt"},
        {windows, "report.txt", "report.txt"},
        {windows, QStringLiteral("D:\\资料\\测试.txt"), QStringLiteral("测试.txt")},
        {windows, "C:report.txt", "C:report.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SenderEngine::nameFromPath(c.path, c.kind), c.name) << c.path.toStdString();
    }
    EXPECT_EQ(SenderEngine::nameFromPath("a\\b/c\\d"), thisFileSystem() == windows ? "d" : "c\\d");
}

TEST_F(SenderTest, what_cannot_be_sent_is_refused_with_a_message) {
    const QString sparse = makeFile("sparse", {});
    ASSERT_TRUE(QFile::resize(sparse, 2147483648LL));
    struct Case {
        QString path;
        QString message;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("请选择要发送的文件!")},
        {dir.filePath("missing.txt"), QStringLiteral("无法打开文件，请检查文件路径!")},
        {dir.path(), QStringLiteral("无法打开文件，请检查文件路径!")},
        {sparse, QStringLiteral("文件超过 2147483647 字节，无法发送!")},
    };
    RawPeer peer;
    connectPeer(peer);
    for (const Case& c : cases) {
        send(c.path);
        EXPECT_EQ(prompts.messages.back(), (Message{c.message, "提示"})) << c.path.toStdString();
        EXPECT_TRUE(shown.size.isEmpty());
        EXPECT_FALSE(engine.state().sourceFile.isOpen());
    }
    EXPECT_TRUE(quiet(peer));
}

TEST_F(SenderTest, the_largest_announceable_file_is_sent) {
    const QString path = makeFile("max", {});
    ASSERT_TRUE(QFile::resize(path, 2147483647LL));
    RawPeer peer;
    connectPeer(peer);
    send(path);
    const QByteArray header = peer.read(20 + 3 + 1000);
    EXPECT_EQ(wire::readInt32(header, wire::kFileLengthOffset), 2147483647);
    EXPECT_EQ(shown.size, "2147483647");
}

// A second peer that connects in the middle of a file (a second receiver started by mistake, a
// port scanner) becomes the receiver of the next Send; the file under way stays with its own.
TEST_F(SenderTest, a_transfer_keeps_its_receiver_when_another_peer_connects) {
    RawPeer first, second;
    connectPeer(first);
    const QByteArray data = testutil::randomBytes(30500);
    send(makeFile("f", data));
    QByteArray got = first.read(20 + 1 + 1000).mid(21);
    for (int i = 0; i < 10; ++i) {
        first.write(kAck);
        got += first.read(1003).mid(3);
    }
    connectPeer(second);
    EXPECT_EQ(shown.client, QStringLiteral("127.0.0.1:%1").arg(second.localPort()));
    // The newcomer's acknowledgements, a DoneMessage and a stray piece move nothing.
    second.write(kAck);
    second.write(kDone);
    second.write("^&");
    testutil::spin(50);
    EXPECT_TRUE(quiet(first));
    EXPECT_TRUE(prompts.messages.empty());
    while (got.size() < data.size()) {
        first.write(kAck);
        const QByteArray chunk = first.read(3 + std::min<int>(1000, data.size() - got.size()));
        ASSERT_FALSE(chunk.isEmpty()) << "the transfer stalled at " << got.size();
        got += chunk.mid(3);
        second.write("*");  // completes the newcomer's piece into a Marker of its own
    }
    EXPECT_TRUE(got == data);
    first.write(kAck);  // finds the file at its end
    ASSERT_TRUE(waitUntil([&] { return !engine.state().sourceFile.isOpen(); }));
    // The newcomer's Marker between the two halves of the DoneMessage does not break it up.
    first.write("^&*");
    testutil::spin(30);
    second.write("^&*");
    testutil::spin(30);
    EXPECT_TRUE(prompts.messages.empty());
    first.write("^&*");
    ASSERT_TRUE(waitUntil([&] { return !prompts.messages.empty(); }));
    EXPECT_EQ(prompts.messages, (std::vector<Message>{{QStringLiteral("文件发送完成!"), "OK"}}));
    EXPECT_TRUE(shown.sendAllowed);
    EXPECT_TRUE(quiet(second)) << "the newcomer got bytes of a file not meant for it";

    // The next Send goes to the peer that entered last, over its connection kept open.
    send(makeFile("g", "hello"));
    EXPECT_EQ(second.read(26), wire::buildHeader(5, "g", "hello"));
    EXPECT_TRUE(quiet(first));
}

// Replies that no transfer awaits, from the receiver of the last transfer or from a peer that
// has just entered (and is shown in 接收客户): no message, 发送 stays usable, nothing is sent,
// and the next transfer runs as if they had never come.
TEST(SenderStrayReplies, replies_that_no_transfer_awaits_change_nothing) {
    enum class When { BeforeAnySend, AfterATransfer, WithTheTransfersDone };
    struct Case {
        const char* name;
        When when;
        QByteArray bytes;
    };
    const QByteArray flood = kDone + kAck.repeated(200000);
    const Case cases[] = {
        {"ack before any send", When::BeforeAnySend, kAck},
        {"done before any send", When::BeforeAnySend, kDone},
        {"done, then a flood of markers", When::BeforeAnySend, flood},
        {"ack between transfers", When::AfterATransfer, kAck},
        {"done between transfers", When::AfterATransfer, kDone},
        {"flood between transfers", When::AfterATransfer, flood},
        {"ack in the same write as the done", When::WithTheTransfersDone, kAck},
        {"flood in the same write as the done", When::WithTheTransfersDone, flood},
    };
    for (const Case& c : cases) {
        for (const bool fromNewcomer : {false, true}) {
            if (fromNewcomer && c.when == When::WithTheTransfersDone) {
                continue;
            }
            SCOPED_TRACE(std::string(c.name) + (fromNewcomer ? ", from a newcomer" : ""));
            QTemporaryDir dir;
            EngineAlone side;
            qsizetype received = 0;
            QObject::connect(&side.server, &StreamServer::dataArrived,
                             [&](const QByteArray& bytes) { received += bytes.size(); });
            // Writes `bytes` and lets the sender take them all in, a piece at a time so that
            // the writer never blocks on a full socket buffer while the sender cannot read.
            auto deliver = [&](RawPeer& peer, const QByteArray& bytes) {
                for (qsizetype at = 0; at < bytes.size(); at += 16384) {
                    const QByteArray piece = bytes.mid(at, 16384);
                    const qsizetype total = received + piece.size();
                    if (!peer.write(piece) || !waitUntil([&] { return received == total; })) {
                        return false;
                    }
                }
                return true;
            };
            RawPeer receiver, newcomer;
            ASSERT_TRUE(receiver.connectTo(side.server.listeningPort()));
            ASSERT_TRUE(waitUntil([&] { return !side.shown.client.isEmpty(); }));
            const QString file = dir.filePath("f");
            testutil::writeFile(file, testutil::randomBytes(1500, 4));
            if (c.when != When::BeforeAnySend) {
                side.engine.send(file);
                receiver.read(1021);
                receiver.write(kAck);
                receiver.read(503);
                receiver.write(kAck);
                ASSERT_TRUE(waitUntil([&] { return !side.engine.state().sourceFile.isOpen(); }));
                ASSERT_TRUE(deliver(
                    receiver, c.when == When::WithTheTransfersDone ? kDone + c.bytes : kDone));
                ASSERT_TRUE(side.shown.sendAllowed);
                ASSERT_EQ(side.prompts.messages.size(), 1u);
                side.prompts.messages.clear();
            }
            if (fromNewcomer) {
                const QString shown = side.shown.client;
                ASSERT_TRUE(newcomer.connectTo(side.server.listeningPort()));
                ASSERT_TRUE(waitUntil([&] { return side.shown.client != shown; }));
            }
            if (c.when != When::WithTheTransfersDone) {
                ASSERT_TRUE(deliver(fromNewcomer ? newcomer : receiver, c.bytes));
            }
            EXPECT_TRUE(side.prompts.messages.empty());
            EXPECT_TRUE(side.shown.sendAllowed);
            EXPECT_TRUE(SenderTest::quiet(receiver));
            if (fromNewcomer) {
                EXPECT_TRUE(SenderTest::quiet(newcomer));
            }
            for (const auto& [address, conversation] : side.engine.state().conversations) {
                EXPECT_LE(conversation.bufferedSize(), 5) << address.toStdString();
            }

            // The next file goes to the peer shown, driven by its own acknowledgements only.
            RawPeer& shown = fromNewcomer ? newcomer : receiver;
            side.engine.send(file);
            ASSERT_EQ(shown.read(1021).size(), 1021);
            shown.write(kAck);
            EXPECT_EQ(shown.read(503).size(), 503);
            EXPECT_FALSE(side.shown.sendAllowed);
            shown.write(kAck);
            ASSERT_TRUE(waitUntil([&] { return !side.engine.state().sourceFile.isOpen(); }));
            shown.write(kDone);
            ASSERT_TRUE(waitUntil([&] { return side.shown.sendAllowed; }));
            EXPECT_EQ(side.prompts.messages,
                      (std::vector<Message>{{QStringLiteral("文件发送完成!"), "OK"}}));
        }
    }
}

// A DoneMessage before the file's end ends the transfer: the file is closed, and a later
// acknowledgement sends nothing.
TEST_F(SenderTest, an_early_done_ends_the_transfer_and_closes_the_file) {
    RawPeer peer;
    connectPeer(peer);
    send(makeFile("f", testutil::randomBytes(5000)));
    peer.read(1021);
    peer.write(kAck);
    EXPECT_EQ(peer.read(1003).size(), 1003);
    peer.write(kDone);
    ASSERT_TRUE(waitUntil([&] { return !prompts.messages.empty(); }));
    EXPECT_EQ(prompts.messages, (std::vector<Message>{{QStringLiteral("文件发送完成!"), "OK"}}));
    EXPECT_FALSE(engine.state().sourceFile.isOpen());
    EXPECT_TRUE(shown.sendAllowed);
    peer.write(kAck);
    EXPECT_TRUE(quiet(peer));
    EXPECT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(shown.sendAllowed);
}

// Acknowledgements that arrived before a chunk went out cannot answer it: a receiver that
// acknowledges blindly, many at a time, moves the file one chunk per reading, never to its end,
// and its surplus is not taken for a DoneMessage.
TEST_F(SenderTest, acknowledgements_that_came_together_answer_one_message) {
    RawPeer peer;
    connectPeer(peer);
    send(makeFile("f", testutil::randomBytes(50000)));
    peer.read(1021);
    peer.write(kAck.repeated(40));
    EXPECT_EQ(peer.read(1003).size(), 1003);
    EXPECT_TRUE(quiet(peer));
    EXPECT_EQ(engine.state().sourceFile.position(), 2000);
    EXPECT_TRUE(prompts.messages.empty());
    peer.write(kAck);
    EXPECT_EQ(peer.read(1003).size(), 1003);
    EXPECT_EQ(engine.state().sourceFile.position(), 3000);
}

TEST_F(SenderTest, ack_and_done_in_one_notification_are_both_acted_on) {
    RawPeer peer;
    connectPeer(peer);
    send(makeFile("small", "tiny"));
    peer.read(20 + 5 + 4);
    peer.write(kAck + kDone);
    ASSERT_TRUE(waitUntil([&] { return !prompts.messages.empty(); }));
    EXPECT_FALSE(engine.state().sourceFile.isOpen());
    EXPECT_TRUE(shown.sendAllowed);
    EXPECT_EQ(prompts.messages.back().text, QStringLiteral("文件发送完成!"));
}

TEST_F(SenderTest, done_split_over_two_notifications_is_recognised) {
    RawPeer peer;
    connectPeer(peer);
    send(makeFile("small", "tiny"));
    peer.read(29);
    peer.write(kAck);
    ASSERT_TRUE(waitUntil([&] { return !engine.state().sourceFile.isOpen(); }));
    peer.write("^&*");
    testutil::spin(50);
    EXPECT_FALSE(shown.sendAllowed) << "half a DoneMessage is not an acknowledgement";
    peer.write("^&*");
    ASSERT_TRUE(waitUntil([&] { return shown.sendAllowed; }));
    EXPECT_EQ(prompts.messages.back().text, QStringLiteral("文件发送完成!"));
}

// The transfer's own receiver leaving ends it with a message; a newcomer leaving is no loss.
TEST_F(SenderTest, peer_leaving_mid_transfer_ends_it_with_a_message) {
    RawPeer peer, newcomer;
    connectPeer(peer);
    send(makeFile("f", testutil::randomBytes(5000)));
    peer.read(1016);
    connectPeer(newcomer);
    newcomer.close();
    testutil::spin(100);
    EXPECT_TRUE(prompts.messages.empty());
    peer.write(kAck);
    EXPECT_EQ(peer.read(1003).size(), 1003);
    peer.close();
    ASSERT_TRUE(waitUntil([&] { return !prompts.messages.empty(); }));
    EXPECT_EQ(prompts.messages.back(),
              (Message{QStringLiteral("接收方已断开，文件发送未完成!"), "提示"}));
    EXPECT_TRUE(shown.sendAllowed);
    EXPECT_FALSE(engine.state().sourceFile.isOpen());
}

// The file shrinks to half while it is sent. This side says it could not read the file, and
// closes the receiver's connection before its user has closed that message, so the receiver
// learns at once that nothing more comes. No second message follows for that connection; the
// address stays in 接收客户, as for a receiver that left, and another peer keeps its connection.
TEST_F(SenderTest, a_file_that_cannot_be_read_on_ends_its_receivers_connection) {
    RawPeer other, peer;
    connectPeer(other);
    const QString otherAddress = shown.client;
    connectPeer(peer);
    const QString receiver = shown.client;
    const QString path = makeFile("f", testutil::randomBytes(200000));
    send(path);
    peer.read(1021);
    ASSERT_TRUE(QFile::resize(path, 100000));
    bool closedBeforeShown = false;
    prompts.whileOpen = [&] { closedBeforeShown = !server.clientAddresses().contains(receiver); };
    // The bytes read ahead before the file shrank still go out; then the reading fails.
    qsizetype sent = 1000;
    for (int i = 0; i < 200 && prompts.messages.empty(); ++i) {
        peer.write(kAck);
        const QByteArray chunk = peer.read(1003, 1000);
        sent += std::max<qsizetype>(0, chunk.size() - 3);
        if (chunk.size() < 1003) {
            break;
        }
    }
    EXPECT_LE(sent, 100000);
    EXPECT_TRUE(peer.waitClosed());
    ASSERT_TRUE(waitUntil([&] { return !prompts.messages.empty(); }));
    EXPECT_TRUE(closedBeforeShown);
    prompts.whileOpen = nullptr;
    testutil::spin(100);
    EXPECT_EQ(prompts.messages,
              (std::vector<Message>{{QStringLiteral("读取文件失败，文件发送未完成!"), "提示"}}));
    EXPECT_TRUE(shown.sendAllowed);
    EXPECT_FALSE(engine.state().sourceFile.isOpen());
    EXPECT_EQ(server.clientAddresses(), QStringList{otherAddress});
    EXPECT_FALSE(engine.state().conversations.contains(receiver));
    EXPECT_EQ(shown.client, receiver);

    send(makeFile("g", "hello"));
    EXPECT_EQ(prompts.messages.back(),
              (Message{QStringLiteral("接收方已断开，文件发送未完成!"), "提示"}));
    EXPECT_TRUE(quiet(other));
}

// The same with a real receiver: it reports the broken transfer at once instead of waiting for
// bytes that never come, and the sender shows its own message only.
TEST(SenderGivesUp, the_receiver_reports_the_end_at_once) {
    QTemporaryDir dir;
    TransferPair pair;
    ASSERT_TRUE(pair.connectDirectly());
    const QString source = dir.filePath("src");
    const QByteArray data = testutil::randomBytes(300000, 8);
    testutil::writeFile(source, data);
    bool cut = false;
    QObject::connect(&pair.sender.bar, &QProgressBar::valueChanged, [&](int value) {
        if (value >= 30 && !cut) {
            cut = true;
            QFile::resize(source, data.size() / 2);
        }
    });
    pair.receiver.prompts.saveAnswers.push_back(dir.filePath("dst"));
    pair.sender.pathBox.setText(source);
    pair.sender.sendButton.click();
    ASSERT_TRUE(waitUntil(
        [&] {
            return !pair.sender.prompts.messages.empty() && !pair.receiver.prompts.messages.empty();
        },
        10000));
    testutil::spin(200);
    EXPECT_TRUE(cut);
    EXPECT_EQ(pair.sender.prompts.messages,
              (std::vector<Message>{{QStringLiteral("读取文件失败，文件发送未完成!"), "提示"}}));
    EXPECT_EQ(pair.receiver.prompts.messages,
              (std::vector<Message>{{QStringLiteral("连接已断开，文件接收未完成!"), "提示"}}));
    EXPECT_TRUE(pair.sender.server.clientAddresses().isEmpty());
    EXPECT_FALSE(pair.receiver.client.isConnected());
}

// A relay that stops forwarding (or a receiver program that froze) still answers at TCP level, so
// only the silence of the transfer's receiver shows that the link is gone.
// Sets the time before the engines are made, and puts it back after they are gone.
struct ShortReplyTimeout {
    static constexpr int kMs = 600;
    ShortReplyTimeout() { SenderEngine::setReplyTimeoutForTesting(kMs); }
    ~ShortReplyTimeout() { SenderEngine::setReplyTimeoutForTesting(SenderEngine::kReplyTimeoutMs); }
};

class SilentReceiver : public ::testing::Test {
protected:
    static constexpr int kTimeoutMs = ShortReplyTimeout::kMs;
    ShortReplyTimeout timeout;
    QTemporaryDir dir;
    TransferPair pair;
};

TEST_F(SilentReceiver, a_relay_that_stops_forwarding_ends_the_transfer_in_time) {
    Relay relay(pair.sender.server.listeningPort());
    ASSERT_TRUE(pair.connectThrough(relay.port()));
    const QString source = dir.filePath("src");
    testutil::writeFile(source, testutil::randomBytes(400000, 9));
    QElapsedTimer sinceStop;
    QObject::connect(&pair.sender.bar, &QProgressBar::valueChanged, [&](int value) {
        if (value >= 30 && !sinceStop.isValid()) {
            relay.setForwarding(false);
            sinceStop.start();
        }
    });
    pair.receiver.prompts.saveAnswers.push_back(dir.filePath("dst"));
    pair.sender.pathBox.setText(source);
    pair.sender.sendButton.click();
    ASSERT_TRUE(waitUntil([&] { return !pair.sender.prompts.messages.empty(); }, 10000));
    const qint64 took = sinceStop.elapsed();
    EXPECT_GE(took, kTimeoutMs - 50);
    EXPECT_LT(took, kTimeoutMs + 1500);
    testutil::spin(100);
    EXPECT_EQ(pair.sender.prompts.messages,
              (std::vector<Message>{{QStringLiteral("接收方已断开，文件发送未完成!"), "提示"}}));
    EXPECT_TRUE(pair.sender.server.clientAddresses().isEmpty());
    EXPECT_TRUE(pair.sender.sendButton.isEnabled());
    EXPECT_FALSE(pair.sender.engine.state().sourceFile.isOpen());
}

// Slow is not gone: every message to the receiver waits at the relay for most of the time (all
// but its first byte), and the receiver's user keeps the save dialog open for longer than that.
TEST_F(SilentReceiver, a_slow_but_alive_receiver_gets_the_whole_file) {
    Relay relay(pair.sender.server.listeningPort());
    bool firstByte = true;  // of the message that waits, which goes out alone
    relay.setCutter([&firstByte](Relay::Direction d, qsizetype) -> qsizetype {
        if (d == Relay::Direction::ToSender) {
            return 0;
        }
        firstByte = !firstByte;
        return firstByte ? 0 : 1;
    });
    relay.setPauseMs(kTimeoutMs * 3 / 4);
    ASSERT_TRUE(pair.connectThrough(relay.port()));
    pair.receiver.prompts.whileOpen = [] { testutil::spin(kTimeoutMs * 2); };
    const QString target = dir.filePath("dst");
    pair.receiver.prompts.saveAnswers.push_back(target);
    const QByteArray data = testutil::randomBytes(3500, 10);
    ASSERT_TRUE(pair.transfer(dir.filePath("src"), data, 30000));
    EXPECT_TRUE(testutil::readFile(target) == data);
}

TEST_F(SenderTest, send_again_before_the_first_ack_replaces_the_file) {
    RawPeer peer;
    connectPeer(peer);
    send(makeFile("one", testutil::randomBytes(1500, 1)));
    peer.read(1018);
    const QByteArray two = testutil::randomBytes(1500, 2);
    send(makeFile("two", two));
    EXPECT_EQ(peer.read(1018), wire::buildHeader(1500, "two", two.first(1000)));
    peer.write(kAck);
    EXPECT_EQ(peer.read(503), wire::buildChunk(two.mid(1000)));
}

// Send pressed again before the first acknowledgement, after another peer connected: the new
// file goes to the newcomer, and the first peer's late acknowledgement moves nothing.
TEST_F(SenderTest, send_again_to_a_newcomer_leaves_the_first_peer_out) {
    RawPeer first, newcomer;
    connectPeer(first);
    send(makeFile("one", testutil::randomBytes(1500, 1)));
    first.read(1018);
    connectPeer(newcomer);
    const QByteArray two = testutil::randomBytes(1500, 2);
    send(makeFile("two", two));
    EXPECT_EQ(newcomer.read(1018), wire::buildHeader(1500, "two", two.first(1000)));
    first.write(kAck);
    EXPECT_TRUE(quiet(first));
    EXPECT_TRUE(quiet(newcomer)) << "the first peer's acknowledgement drove the new transfer";
    EXPECT_TRUE(shown.sendAllowed);
    newcomer.write(kAck);
    EXPECT_EQ(newcomer.read(503), wire::buildChunk(two.mid(1000)));
    newcomer.write(kAck);
    ASSERT_TRUE(waitUntil([&] { return !engine.state().sourceFile.isOpen(); }));
    newcomer.write(kDone);
    ASSERT_TRUE(waitUntil([&] { return !prompts.messages.empty(); }));
    EXPECT_EQ(prompts.messages, (std::vector<Message>{{QStringLiteral("文件发送完成!"), "OK"}}));
}

}  // namespace
