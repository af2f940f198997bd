#include "relay.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <random>

#include "messages.h"
#include "rawpeer.h"
#include "testutil.h"
#include "transferpair.h"

namespace {

using testutil::waitUntil;

const QString kReceived = QStringLiteral("文件接收完成!");

// The real sender and receiver engines (TransferPair), talking through a relay that may cut the
// stream as it likes.
class Transfer : public ::testing::Test, protected TransferPair {
protected:
    // Sends `data` and waits until both sides have announced the end; the file arrives whole.
    void transfer(const QByteArray& data, const QString& name = QStringLiteral("f.bin")) {
        const QString target = dir.filePath(QStringLiteral("dst-") + name);
        receiver.prompts.saveAnswers.push_back(target);
        ASSERT_TRUE(
            TransferPair::transfer(dir.filePath(QStringLiteral("src-") + name), data, 60000));
        const QByteArray got = testutil::readFile(target);
        ASSERT_EQ(got.size(), data.size());
        EXPECT_TRUE(got == data);
    }

    QTemporaryDir dir;
};

// A file of the protocol's own messages, and one of nothing but markers.
QByteArray recording() {
    QByteArray out = wire::buildHeader(2100, "inner.bin", testutil::randomBytes(1000, 5));
    out += wire::ackMessage() + wire::buildChunk(testutil::randomBytes(1000, 6));
    out += wire::ackMessage() + wire::buildChunk("^&*^&*^&*") + wire::doneMessage();
    return out.repeated(40);
}

QByteArray markers(int count) {
    return QByteArray("^&*").repeated(count);
}

TEST_F(Transfer, pass_through_conversation_is_what_a_sender_and_receiver_expect) {
    Relay relay(sender.server.listeningPort());
    ASSERT_TRUE(connectThrough(relay.port()));
    const QByteArray data = testutil::randomBytes(2500, 9);
    transfer(data);
    const QByteArray expectedToReceiver = wire::buildHeader(2500, "src-f.bin", data.first(1000)) +
                                          wire::buildChunk(data.mid(1000, 1000)) +
                                          wire::buildChunk(data.mid(2000));
    EXPECT_EQ(relay.toReceiver(), expectedToReceiver);
    EXPECT_EQ(relay.toSender(), QByteArray("^&*").repeated(3) + wire::doneMessage());
}

TEST_F(Transfer, every_message_split_at_every_position_still_completes) {
    Relay relay(sender.server.listeningPort());
    // Each message is cut once, at a position that moves on by one with every message, so that
    // over the file every cut position of a full chunk occurs.
    int count = 0;
    bool secondHalf[2] = {false, false};
    relay.setCutter([&](Relay::Direction d, qsizetype waiting) -> qsizetype {
        const int i = d == Relay::Direction::ToSender ? 0 : 1;
        if (secondHalf[i] || waiting < 2) {
            secondHalf[i] = false;
            return waiting;
        }
        secondHalf[i] = true;
        return 1 + (count++ % (waiting - 1));
    });
    relay.setPauseMs(1);
    ASSERT_TRUE(connectThrough(relay.port()));
    transfer(testutil::randomBytes(1 << 20, 11));
    transfer(markers(3000), QStringLiteral("markers"));
}

TEST_F(Transfer, random_splits_and_merges_in_both_directions_still_complete) {
    Relay relay(sender.server.listeningPort());
    std::mt19937 gen(21);
    relay.setCutter([&](Relay::Direction, qsizetype waiting) -> qsizetype {
        return 1 + static_cast<qsizetype>(gen() % static_cast<unsigned>(waiting));
    });
    relay.setPauseMs(1);
    ASSERT_TRUE(connectThrough(relay.port()));
    transfer(testutil::randomBytes(300 * 1000 + 7, 13));
    transfer(markers(10000), QStringLiteral("markers"));
    transfer(recording(), QStringLiteral("recording"));
    transfer({}, QStringLiteral("empty"));
}

TEST_F(Transfer, a_sender_that_writes_one_message_at_a_time_completes) {
    // A peer that follows the layout to the letter: one message per write, each chunk only
    // after the acknowledgement of the one before.
    RawPeer peer;
    const quint16 port = peer.listen();
    ASSERT_TRUE(receiver.client.connectTo(QStringLiteral("127.0.0.1"), port));
    ASSERT_TRUE(peer.accept());
    const QByteArray data = recording();
    const QString target = dir.filePath("raw-target");
    receiver.prompts.saveAnswers.push_back(target);
    ASSERT_TRUE(peer.write(
        wire::buildHeader(static_cast<std::int32_t>(data.size()), "r", data.first(1000))));
    for (qsizetype at = 1000;; at += 1000) {
        // The last acknowledgement and the completion may arrive together: one message a read.
        ASSERT_EQ(peer.read(3, 5000, 3), wire::ackMessage()) << at;
        if (at >= data.size()) {
            break;
        }
        ASSERT_TRUE(peer.write(wire::buildChunk(data.mid(at, 1000))));
    }
    EXPECT_EQ(peer.read(6, 5000, 6), wire::doneMessage());
    ASSERT_TRUE(waitUntil([&] { return receiver.prompts.showed(kReceived); }));
    EXPECT_TRUE(testutil::readFile(target) == data);
}

}  // namespace
