#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "senderconversation.h"
#include "testutil.h"

namespace {

using wire::FrameKind;

// The conversation as the engine drives it: a file of `chunks` chunks after its header, each
// acknowledgement answered with the next chunk or, at the end, with the file sent in full, and
// the DoneMessage ending the transfer.
struct DrivenConversation {
    wire::SenderConversation conversation;
    int chunksLeft = 0;
    std::vector<FrameKind> replies;

    void startTransfer(int chunks) {
        chunksLeft = chunks;
        conversation.headerSent();
    }

    void feed(const QByteArray& bytes) {
        conversation.feed(bytes);
        for (int guard = 0; guard < 1000000; ++guard) {
            const std::optional<FrameKind> kind = conversation.next();
            if (!kind) {
                return;
            }
            replies.push_back(*kind);
            if (*kind == FrameKind::Done) {
                conversation.reset();
            } else if (chunksLeft > 0) {
                --chunksLeft;
                conversation.chunkSent();
            } else {
                conversation.fileSentInFull();
            }
        }
        ADD_FAILURE() << "next() never ran dry";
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
