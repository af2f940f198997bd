#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "senderconversation.h"
#include "testutil.h"

namespace {

using wire::SenderEvent;
using wire::SenderPhase;
using wire::SenderStatus;

// The exact bytes of each message the sender's side writes or reads; the writer's rows and the
// reader's rows below both use them.
const QByteArray kHeaderHello = QByteArray::fromHex(
    "5E262A 05000000 5E262A 05000000 5E262A 612E747874 5E262A 68656C6C6F");  // a.txt, "hello"
const QByteArray kHeaderEmpty =
    QByteArray::fromHex("5E262A 00000000 5E262A 01000000 5E262A 65 5E262A");  // "e", no bytes
const QByteArray kChunkZ = QByteArray::fromHex("5E262A 7A");                  // one byte, "z"
const QByteArray kAck = QByteArray::fromHex("5E262A");
const QByteArray kDone = QByteArray::fromHex("5E262A 5E262A");

// Brings a conversation to a phase the way an engine does.
enum class Start { Idle, HeaderSent, TwoHeadersSent, SenderTurn, ChunkSent, DoneDue };

wire::SenderConversation conversationAt(Start start) {
    wire::SenderConversation c;
    auto takeAck = [&c] {
        c.receive(kAck);
        EXPECT_EQ(c.nextReply(), wire::SenderReply::Ack);
    };
    if (start == Start::Idle) {
        return c;
    }
    c.startFile(5, "a.txt", "hello");
    if (start == Start::TwoHeadersSent) {
        c.startFile(0, "e", {});
    }
    if (start == Start::SenderTurn || start == Start::ChunkSent || start == Start::DoneDue) {
        takeAck();
    }
    if (start == Start::ChunkSent) {
        c.chunk(1, [](char* data, qsizetype) { return *data = 'z', true; });
    }
    if (start == Start::DoneDue) {
        c.fileSentInFull();
    }
    return c;
}

// What the sender decides, and the bytes each decision writes.
TEST(SenderConversation, each_decision_writes_its_bytes_and_moves_the_phase) {
    enum class Decision { HeaderHello, HeaderEmpty, ChunkZ, FileSentInFull, Abandon };
    struct Row {
        const char* name;
        Start from;
        Decision decision;
        QByteArray written;
        SenderStatus after;
    };
    const Row rows[] = {
        {"header of a.txt",
         Start::Idle,
         Decision::HeaderHello,
         kHeaderHello,
         {SenderPhase::AwaitingAck, 1}},
        {"header of an empty file",
         Start::Idle,
         Decision::HeaderEmpty,
         kHeaderEmpty,
         {SenderPhase::AwaitingAck, 1}},
        {"a second header before the first ack",
         Start::HeaderSent,
         Decision::HeaderEmpty,
         kHeaderEmpty,
         {SenderPhase::AwaitingAck, 2}},
        {"a header while the done is due",
         Start::DoneDue,
         Decision::HeaderEmpty,
         kHeaderEmpty,
         {SenderPhase::AwaitingAck, 1}},
        {"the chunk after an ack",
         Start::SenderTurn,
         Decision::ChunkZ,
         kChunkZ,
         {SenderPhase::AwaitingAck, 1}},
        {"a chunk while a second header's ack is due",
         Start::TwoHeadersSent,
         Decision::ChunkZ,
         kChunkZ,
         {SenderPhase::AwaitingAck, 3}},
        {"the file sent in full",
         Start::SenderTurn,
         Decision::FileSentInFull,
         {},
         {SenderPhase::AwaitingDone, 0}},
        {"abandoned while an ack is due",
         Start::ChunkSent,
         Decision::Abandon,
         {},
         {SenderPhase::Idle, 0}},
        {"abandoned while the done is due",
         Start::DoneDue,
         Decision::Abandon,
         {},
         {SenderPhase::Idle, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        wire::SenderConversation c = conversationAt(row.from);
        QByteArray written;
        switch (row.decision) {
            case Decision::HeaderHello:
                written = c.startFile(5, "a.txt", "hello");
                break;
            case Decision::HeaderEmpty:
                written = c.startFile(0, "e", {});
                break;
            case Decision::ChunkZ:
                written = *c.chunk(1, [](char* data, qsizetype) { return *data = 'z', true; });
                break;
            case Decision::FileSentInFull:
                c.fileSentInFull();
                break;
            case Decision::Abandon:
                c.abandon();
                break;
        }
        EXPECT_EQ(testutil::hex(written), testutil::hex(row.written));
        EXPECT_EQ(c.status(), row.after);
    }
}

// A chunk whose bytes could not be read is not sent, nor one that no phase allows (before a
// header, or once the file went out in full); neither moves anything.
TEST(SenderConversation, a_chunk_that_cannot_go_out_moves_nothing) {
    struct Row {
        const char* name;
        Start from;
        bool readable;
        SenderStatus status;
    };
    const Row rows[] = {
        {"unreadable", Start::SenderTurn, false, {SenderPhase::SenderTurn, 0}},
        {"before any header", Start::Idle, true, {SenderPhase::Idle, 0}},
        {"after the file went out", Start::DoneDue, true, {SenderPhase::AwaitingDone, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        wire::SenderConversation c = conversationAt(row.from);
        const bool readable = row.readable;
        EXPECT_EQ(c.chunk(1000, [readable](char*, qsizetype) { return readable; }), nullptr);
        EXPECT_EQ(c.status(), row.status);
    }
}

// What the receiver's bytes mean in each phase, fed whole, a byte at a time, and with the start
// of a further message behind them (which stays buffered, unanswered).
TEST(SenderConversation, each_reply_is_read_in_its_phase) {
    struct Row {
        const char* name;
        Start from;
        QByteArray bytes;
        std::optional<wire::SenderReply> reply;
        SenderStatus after;
        // A DoneMessage cut after its first Marker is an acknowledgement while one is due, so
        // some rows hold only for the message whole.
        bool wholeOnly = false;
    };
    using wire::SenderReply;
    const Row rows[] = {
        {"the header's ack",
         Start::HeaderSent,
         kAck,
         SenderReply::Ack,
         {SenderPhase::SenderTurn, 0}},
        {"a chunk's ack", Start::ChunkSent, kAck, SenderReply::Ack, {SenderPhase::SenderTurn, 0}},
        {"the first of two acks due",
         Start::TwoHeadersSent,
         kAck,
         SenderReply::Ack,
         {SenderPhase::AwaitingAck, 1}},
        {"the done", Start::DoneDue, kDone, SenderReply::Done, {SenderPhase::Idle, 0}},
        {"an early done", Start::ChunkSent, kDone, SenderReply::Done, {SenderPhase::Idle, 0}, true},
        {"an ack before any send", Start::Idle, kAck, std::nullopt, {SenderPhase::Idle, 0}},
        {"a done before any send", Start::Idle, kDone, std::nullopt, {SenderPhase::Idle, 0}},
        {"an ack when every message is answered",
         Start::SenderTurn,
         kAck,
         std::nullopt,
         {SenderPhase::SenderTurn, 0}},
        {"an ack while the done is due",
         Start::DoneDue,
         kAck,
         std::nullopt,
         {SenderPhase::AwaitingDone, 0}},
    };
    const QByteArray trailing = "^&";
    for (const Row& row : rows) {
        enum class Feed { Whole, ByteByByte, WithTrailingBytes };
        for (const Feed feed : {Feed::Whole, Feed::ByteByByte, Feed::WithTrailingBytes}) {
            if (row.wholeOnly && feed != Feed::Whole) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << row.name << ", fed " << static_cast<int>(feed));
            wire::SenderConversation c = conversationAt(row.from);
            std::vector<SenderReply> replies;
            auto give = [&](const QByteArray& bytes) {
                c.receive(bytes);
                while (const std::optional<SenderReply> r = c.nextReply()) {
                    replies.push_back(*r);
                }
            };
            if (feed == Feed::ByteByByte) {
                for (const char byte : row.bytes) {
                    give(QByteArray(1, byte));
                }
            } else {
                give(feed == Feed::Whole ? row.bytes : row.bytes + trailing);
            }
            EXPECT_EQ(replies, row.reply ? std::vector<SenderReply>{*row.reply}
                                         : std::vector<SenderReply>{});
            EXPECT_EQ(c.status(), row.after);
            if (row.reply) {
                EXPECT_EQ(c.bufferedSize(), feed == Feed::WithTrailingBytes ? trailing.size() : 0);
            }
        }
    }
}

// The table itself: every phase and event it lists moves where it says, and what it does not
// list is refused.
TEST(SenderPhases, the_table_moves_and_refuses) {
    struct Row {
        SenderStatus from;
        SenderEvent event;
        std::optional<SenderStatus> to;
    };
    const Row rows[] = {
        {{SenderPhase::Idle, 0},
         SenderEvent::HeaderSent,
         SenderStatus{SenderPhase::AwaitingAck, 1}},
        {{SenderPhase::AwaitingAck, 1},
         SenderEvent::AckTaken,
         SenderStatus{SenderPhase::SenderTurn, 0}},
        {{SenderPhase::AwaitingAck, 2},
         SenderEvent::AckTaken,
         SenderStatus{SenderPhase::AwaitingAck, 1}},
        {{SenderPhase::AwaitingDone, 1},
         SenderEvent::AckTaken,
         SenderStatus{SenderPhase::AwaitingDone, 0}},
        {{SenderPhase::AwaitingDone, 0}, SenderEvent::AckTaken, std::nullopt},
        {{SenderPhase::Idle, 0}, SenderEvent::AckTaken, std::nullopt},
        {{SenderPhase::SenderTurn, 0}, SenderEvent::AckTaken, std::nullopt},
        {{SenderPhase::Idle, 0}, SenderEvent::DoneTaken, std::nullopt},
        {{SenderPhase::SenderTurn, 0}, SenderEvent::DoneTaken, std::nullopt},
        {{SenderPhase::AwaitingAck, 1}, SenderEvent::DoneTaken, SenderStatus{SenderPhase::Idle, 0}},
        {{SenderPhase::Idle, 0}, SenderEvent::ChunkSent, std::nullopt},
        {{SenderPhase::AwaitingDone, 0}, SenderEvent::ChunkSent, std::nullopt},
        {{SenderPhase::Idle, 0}, SenderEvent::FileSentInFull, std::nullopt},
        {{SenderPhase::AwaitingDone, 0},
         SenderEvent::HeaderSent,
         SenderStatus{SenderPhase::AwaitingAck, 1}},
        {{SenderPhase::AwaitingAck, 3}, SenderEvent::Abandoned, SenderStatus{SenderPhase::Idle, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(row.from.phase) << "/" << row.from.acksDue << " on "
                     << static_cast<int>(row.event));
        EXPECT_EQ(wire::senderAfter(row.from, row.event), row.to);
    }
}

using FrameKind = wire::SenderReply;

// The conversation as the engine drives it: a file of `chunks` chunks after its header, each
// acknowledgement answered with the next chunk or, at the end, with the file sent in full, and
// the DoneMessage ending the transfer.
struct DrivenConversation {
    wire::SenderConversation conversation;
    int chunksLeft = 0;
    std::vector<FrameKind> replies;

    void startTransfer(int chunks) {
        chunksLeft = chunks;
        conversation.startFile(chunks * 1000 + 1000, "f", QByteArray(1000, 'x'));
    }

    void feed(const QByteArray& bytes) {
        conversation.receive(bytes);
        for (int guard = 0; guard < 1000000; ++guard) {
            const std::optional<FrameKind> kind = conversation.nextReply();
            if (!kind) {
                return;
            }
            replies.push_back(*kind);
            if (*kind == FrameKind::Done) {
                continue;
            } else if (chunksLeft > 0) {
                --chunksLeft;
                conversation.chunk(1000, [](char*, qsizetype) { return true; });
            } else {
                conversation.fileSentInFull();
            }
        }
        ADD_FAILURE() << "nextReply() never ran dry";
    }
};

// Floods of every kind, whole or in pieces, before a transfer, during one and while its
// DoneMessage is due: what stays buffered is never more than the start of a DoneMessage, and a
// flood answers no more than what the sender had sent before it came.
TEST(SenderConversation, floods_leave_almost_nothing_buffered) {
    const qsizetype kFlood = 3 * 1024 * 1024;
    auto repeated = [&](const QByteArray& unit) { return unit.repeated(kFlood / unit.size()); };
    struct Flood {
        const char* name;
        QByteArray bytes;
    };
    const Flood floods[] = {
        {"markers", repeated("^&*")},
        {"two thirds of a marker", repeated("^&")},
        {"carets", repeated("^")},
        {"marker, then two thirds", repeated("^&*^&")},
        {"a marker cut at the other end", repeated("&*^")},
        {"random bytes", testutil::randomBytes(kFlood, 21)},
        {"random bytes of the marker's alphabet",
         [&] {
             QByteArray out = testutil::randomBytes(kFlood, 22);
             for (char& c : out) {
                 c = "^&*"[static_cast<unsigned char>(c) % 3];
             }
             return out;
         }()},
        {"zeros", QByteArray(kFlood, '\0')},
    };
    enum class State { Idle, HeaderSent, ChunkSent, DoneDue, AfterTransfer };
    const State states[] = {State::Idle, State::HeaderSent, State::ChunkSent, State::DoneDue,
                            State::AfterTransfer};
    const qsizetype pieces[] = {kFlood, 65536, 1000, 7, 1};
    for (const Flood& flood : floods) {
        for (const State state : states) {
            for (const qsizetype piece : pieces) {
                SCOPED_TRACE(testing::Message()
                             << flood.name << ", state " << static_cast<int>(state)
                             << ", pieces of " << piece);
                DrivenConversation c;
                if (state != State::Idle) {
                    c.startTransfer(state == State::HeaderSent ? 1000 : 1);
                }
                if (state == State::ChunkSent || state == State::DoneDue ||
                    state == State::AfterTransfer) {
                    c.feed("^&*");  // the header's acknowledgement: the chunk goes out
                }
                if (state == State::DoneDue || state == State::AfterTransfer) {
                    c.feed("^&*");  // the chunk's: the file is sent in full
                    ASSERT_TRUE(c.conversation.transferUnderWay());
                }
                if (state == State::AfterTransfer) {
                    c.feed("^&*^&*");
                    ASSERT_FALSE(c.conversation.transferUnderWay());
                }
                const std::size_t before = c.replies.size();
                // In small pieces a shorter flood shows the same and keeps the test quick.
                const qsizetype length = piece < 1000 ? 60000 : flood.bytes.size();
                qsizetype pieceCount = 0;
                for (qsizetype at = 0; at < length; at += piece, ++pieceCount) {
                    c.feed(flood.bytes.mid(at, std::min(piece, length - at)));
                    ASSERT_LE(c.conversation.bufferedSize(), 5) << "after " << at;
                }
                const std::size_t replies = c.replies.size() - before;
                // One acknowledgement per piece at most (one message awaits its answer at a
                // time), and one DoneMessage.
                EXPECT_LE(replies, static_cast<std::size_t>(pieceCount) + 1)
                    << "acknowledgements answered messages sent after they came";
                if (state == State::Idle || state == State::AfterTransfer) {
                    EXPECT_EQ(replies, 0u) << "a reply that no transfer awaits was yielded";
                }
            }
        }
    }
}

// A stray reply spoils nothing that comes after it in a later notification: the conversation
// still frames the next transfer's replies. And bytes that came while nothing was awaited do not
// count for a header sent after them.
TEST(SenderConversation, strays_answer_nothing_and_spoil_nothing) {
    struct Case {
        const char* name;
        QByteArray strayBeforeHeader;
    };
    const Case cases[] = {
        {"ack", "^&*"},
        {"done", "^&*^&*"},
        {"half a done", "^&*^&"},
        {"two thirds of a marker", "^&"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrivenConversation d;
        d.feed(c.strayBeforeHeader);
        EXPECT_TRUE(d.replies.empty());
        d.startTransfer(1);
        EXPECT_EQ(d.conversation.bufferedSize(), 0) << "bytes from before the header stayed";
        d.feed("*");
        EXPECT_TRUE(d.replies.empty()) << "the header counted bytes that came before it";
        d.feed("^&*");
        d.feed("^&*");
        d.feed("^&*^&*");
        EXPECT_EQ(d.replies,
                  (std::vector<FrameKind>{FrameKind::Ack, FrameKind::Ack, FrameKind::Done}));
        EXPECT_FALSE(d.conversation.transferUnderWay());
    }
}

// Arbitrary replies in arbitrary pieces, with the transitions an engine makes: whatever comes,
// at most the start of a DoneMessage stays, and each piece answers at most the messages sent
// before it.
TEST(SenderConversation, arbitrary_replies_stay_bounded) {
    std::mt19937 gen(5);
    for (int round = 0; round < 300; ++round) {
        DrivenConversation d;
        int transfers = 0;
        for (int step = 0; step < 200; ++step) {
            if (!d.conversation.transferUnderWay() && gen() % 8 == 0) {
                d.startTransfer(static_cast<int>(gen() % 4));
                ++transfers;
            }
            QByteArray piece(static_cast<qsizetype>(1 + gen() % 40), '\0');
            for (char& ch : piece) {
                ch = "^&*^&*x"[gen() % 7];
            }
            const std::size_t before = d.replies.size();
            d.feed(piece);
            ASSERT_LE(d.conversation.bufferedSize(), 5) << "round " << round;
            ASSERT_LE(d.replies.size() - before, 2u) << "round " << round;
        }
        std::size_t dones = 0;
        for (const FrameKind kind : d.replies) {
            dones += kind == FrameKind::Done ? 1 : 0;
        }
        EXPECT_LE(dones, static_cast<std::size_t>(transfers)) << "round " << round;
    }
}

}  // namespace
