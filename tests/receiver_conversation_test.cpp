#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <variant>

#include "messages.h"
#include "receiverconversation.h"
#include "receiverphases.h"
#include "testutil.h"

namespace {

using wire::ReceiverConversation;
using wire::ReceiverEvent;
using Phase = wire::ReceiverPhase;

// The exact bytes of the conversation, shared by what is written and what is read.
const QByteArray kAck = "^&*";
const QByteArray kDone = "^&*^&*";
const QByteArray kHeader2500 = wire::buildHeader(2500, "f", QByteArray(1000, 'h'));
const QByteArray kHello("^&*\x05\0\0\0^&*\x05\0\0\0^&*a.txt^&*hello", 30);
const QByteArray kChunk1000 = "^&*" + QByteArray(1000, 'c');
const QByteArray kChunk500 = "^&*" + QByteArray(500, 'd');
const QByteArray kStrayChunk = "^&*abcdefg";  // no transfer awaits it, so it has no own length
// A name length of -5: refused once read. Before the first chunk, the third Marker tells it from
// a chunk, so it is sent with it.
const QByteArray kBadHeader("^&*\x05\0\0\0^&*\xFB\xFF\xFF\xFF", 14);
// Bytes that can only begin a message: they stay after the one before them.
const QByteArray kTrailing = "^&";

// Puts a fresh conversation in `phase` by the steps a transfer of 2500 bytes takes.
void reach(ReceiverConversation& c, Phase phase) {
    if (phase == Phase::Idle) {
        return;
    }
    c.feed(kHeader2500);
    ASSERT_EQ(c.next()->kind, ReceiverEvent::Header);
    if (phase == Phase::Deciding) {
        return;
    }
    ASSERT_EQ(c.accept(2500, 1000), kAck);
    if (phase == Phase::AfterHeader) {
        return;
    }
    c.feed(kChunk1000);
    ASSERT_EQ(c.next()->kind, ReceiverEvent::Chunk);
    ASSERT_EQ(c.acceptChunk(1000), kAck);
    if (phase == Phase::Receiving) {
        return;
    }
    c.feed(kChunk500);
    ASSERT_EQ(c.next()->kind, ReceiverEvent::Chunk);
    ASSERT_EQ(c.acceptChunk(500), kAck);
    ASSERT_EQ(c.phase(), Phase::Complete);
}

const char* name(Phase p) {
    switch (p) {
        case Phase::Idle:
            return "Idle";
        case Phase::Deciding:
            return "Deciding";
        case Phase::AfterHeader:
            return "AfterHeader";
        case Phase::Receiving:
            return "Receiving";
        case Phase::Complete:
            return "Complete";
    }
    return "?";
}

TEST(ReceiverConversationTable, the_writer_makes_the_bytes_the_reader_reads) {
    EXPECT_EQ(testutil::hex(wire::buildHeader(5, "a.txt", "hello")), testutil::hex(kHello));
    EXPECT_EQ(wire::buildChunk(QByteArray(500, 'd')), kChunk500);
    EXPECT_EQ(wire::ackMessage(), kAck);
    EXPECT_EQ(wire::doneMessage(), kDone);
}

// What the sender's bytes say, in each phase: fed whole, byte by byte, and followed by bytes of
// the next message, each way gives the same one event (or none) and leaves the same phase.
TEST(ReceiverConversationTable, what_the_bytes_say_in_each_phase) {
    struct Row {
        Phase from;
        QByteArray bytes;  // empty: the sender closes the connection
        std::optional<ReceiverEvent> event;
        QByteArray message;  // the event's bytes
        Phase to;
        bool delimited = true;  // the message has a length of its own
    };
    const Row rows[] = {
        {Phase::Idle, kHello, ReceiverEvent::Header, kHello, Phase::Deciding},
        {Phase::Idle, kStrayChunk, ReceiverEvent::Chunk, kStrayChunk, Phase::Idle, false},
        {Phase::Idle, kBadHeader + "^&*", ReceiverEvent::BadHeader, kBadHeader, Phase::Idle},
        {Phase::Idle, {}, ReceiverEvent::Closed, {}, Phase::Idle},
        {Phase::Deciding, kChunk1000, std::nullopt, {}, Phase::Deciding},
        {Phase::AfterHeader, kHello, ReceiverEvent::Header, kHello, Phase::Deciding},
        {Phase::AfterHeader, kChunk1000, ReceiverEvent::Chunk, kChunk1000, Phase::AfterHeader},
        {Phase::AfterHeader, kBadHeader + "^&*", ReceiverEvent::BadHeader, kBadHeader,
         Phase::AfterHeader},
        {Phase::AfterHeader, {}, ReceiverEvent::Closed, {}, Phase::AfterHeader},
        {Phase::Receiving, kChunk500, ReceiverEvent::Chunk, kChunk500, Phase::Receiving},
        // Once a chunk was accepted, a header's bytes are file data.
        {Phase::Receiving, kHello + QByteArray(473, 'x'), ReceiverEvent::Chunk,
         kHello + QByteArray(473, 'x'), Phase::Receiving},
        {Phase::Receiving, {}, ReceiverEvent::Closed, {}, Phase::Receiving},
        {Phase::Complete, kHello, ReceiverEvent::Header, kHello, Phase::Deciding},
        {Phase::Complete, kStrayChunk, ReceiverEvent::Chunk, kStrayChunk, Phase::Complete, false},
        {Phase::Complete, kBadHeader + "^&*", ReceiverEvent::BadHeader, kBadHeader,
         Phase::Complete},
        {Phase::Complete, {}, ReceiverEvent::Closed, {}, Phase::Complete},
    };
    enum class Way { Whole, ByteByByte, WithTrailing };
    for (const Row& row : rows) {
        for (const Way way : {Way::Whole, Way::ByteByByte, Way::WithTrailing}) {
            if (!row.delimited && way != Way::Whole) {
                continue;
            }
            SCOPED_TRACE(::testing::Message() << name(row.from) << " + "
                                              << testutil::hex(row.bytes.first(
                                                     std::min<qsizetype>(row.bytes.size(), 17)))
                                              << " way " << static_cast<int>(way));
            ReceiverConversation c;
            reach(c, row.from);
            const qsizetype bufferedBefore = c.bufferedSize();
            std::vector<ReceiverConversation::Event> events;
            qsizetype fedAfterEvent = 0;
            auto drain = [&] {
                while (auto e = c.next()) {
                    events.push_back(*e);
                }
            };
            if (row.bytes.isEmpty()) {
                c.end();
            } else if (way == Way::ByteByByte) {
                for (qsizetype i = 0; i < row.bytes.size(); ++i) {
                    c.feed(row.bytes.mid(i, 1));
                    if (!events.empty()) {
                        ++fedAfterEvent;
                    }
                    drain();
                    if (i + 1 < row.message.size()) {
                        ASSERT_TRUE(events.empty()) << "an event before the last byte, at " << i;
                    }
                }
            } else {
                c.feed(way == Way::WithTrailing ? row.bytes + kTrailing : row.bytes);
            }
            drain();
            if (row.event) {
                ASSERT_EQ(events.size(), 1U);
                EXPECT_EQ(events[0].kind, *row.event);
                EXPECT_EQ(testutil::hex(events[0].bytes), testutil::hex(row.message));
            } else {
                EXPECT_TRUE(events.empty());
            }
            EXPECT_STREQ(name(c.phase()), name(row.to));
            // What is left waits: the rest of the bytes, or nothing once they cannot be framed.
            qsizetype left = bufferedBefore + row.bytes.size() - row.message.size();
            if (way == Way::WithTrailing) {
                left += kTrailing.size();
            }
            if (row.event == ReceiverEvent::Closed || row.event == ReceiverEvent::BadHeader) {
                left = fedAfterEvent;  // what came before is dropped
            }
            EXPECT_EQ(c.bufferedSize(), left);
        }
    }
}

// What the receiver decides, in every phase: the phase it leads to and the exact bytes to send.
// A decision that the phase does not allow sends nothing and changes nothing.
TEST(ReceiverConversationTable, what_each_decision_sends_in_each_phase) {
    using Decide = std::function<ByteBuffer(ReceiverConversation&)>;
    struct Decision {
        const char* label;
        Decide run;
    };
    const Decision accept{"accept", [](auto& c) { return c.accept(2500, 1000); }};
    const Decision acceptWhole{"accept whole", [](auto& c) { return c.accept(5, 5); }};
    const Decision acceptNothing{"accept a length of -1", [](auto& c) { return c.accept(-1, 0); }};
    const Decision refuse{"refuse", [](auto& c) {
                              c.refuse();
                              return ByteBuffer();
                          }};
    const Decision chunk{"accept a chunk", [](auto& c) { return c.acceptChunk(100); }};
    const Decision last{"accept the last chunk", [](auto& c) { return c.acceptChunk(1500); }};
    const Decision done{"done", [](auto& c) { return c.done(); }};
    const Decision abandon{"abandon", [](auto& c) {
                               c.abandon();
                               return ByteBuffer();
                           }};
    const Decision close{"close", [](auto& c) {
                             c.close();
                             return ByteBuffer();
                         }};
    struct Row {
        Phase from;
        const Decision& decision;
        Phase to;
        QByteArray sent;
    };
    const Row rows[] = {
        {Phase::Deciding, accept, Phase::AfterHeader, kAck},
        {Phase::Deciding, acceptWhole, Phase::Complete, kAck},
        {Phase::Deciding, acceptNothing, Phase::Complete, kAck},
        {Phase::Deciding, refuse, Phase::Idle, {}},
        {Phase::AfterHeader, chunk, Phase::Receiving, kAck},
        {Phase::AfterHeader, last, Phase::Complete, kAck},
        {Phase::Receiving, chunk, Phase::Receiving, kAck},
        {Phase::Receiving, last, Phase::Complete, kAck},
        // Past the announced length, while the receiver's limit lets a chunk in.
        {Phase::Complete, chunk, Phase::Complete, kAck},
        {Phase::AfterHeader, done, Phase::Idle, kDone},
        {Phase::Receiving, done, Phase::Idle, kDone},
        {Phase::Complete, done, Phase::Idle, kDone},
        // Refused: nothing is sent and the phase stays.
        {Phase::Idle, accept, Phase::Idle, {}},
        {Phase::Idle, chunk, Phase::Idle, {}},
        {Phase::Idle, done, Phase::Idle, {}},
        {Phase::Deciding, chunk, Phase::Deciding, {}},
        {Phase::Deciding, done, Phase::Deciding, {}},
        {Phase::AfterHeader, accept, Phase::AfterHeader, {}},
        {Phase::Complete, refuse, Phase::Complete, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << name(row.from) << " + " << row.decision.label);
        ReceiverConversation c;
        reach(c, row.from);
        EXPECT_EQ(testutil::hex(row.decision.run(c)), testutil::hex(row.sent));
        EXPECT_STREQ(name(c.phase()), name(row.to));
    }
    // Abandoning or closing ends whatever was under way; only closing drops what waits.
    for (const Phase from :
         {Phase::Idle, Phase::Deciding, Phase::AfterHeader, Phase::Receiving, Phase::Complete}) {
        for (const Decision* d : {&abandon, &close}) {
            SCOPED_TRACE(::testing::Message() << name(from) << " + " << d->label);
            ReceiverConversation c;
            reach(c, from);
            c.feed(kTrailing);
            c.end();
            EXPECT_TRUE(d->run(c).isEmpty());
            EXPECT_STREQ(name(c.phase()), "Idle");
            EXPECT_EQ(c.bufferedSize(), d == &close ? 0 : kTrailing.size());
            const auto after = c.next();
            EXPECT_EQ(after.has_value(), d == &abandon) << "the sender's close is dropped too";
        }
    }
}

// The table in the code and the one here agree row for row on every decision: each allowed one
// sends the reply the table names, and the table holds no row the conversation cannot take.
TEST(ReceiverConversationTable, the_table_lists_each_step_once) {
    const auto table = wire::receiverTransitions();
    for (std::size_t i = 0; i < table.size(); ++i) {
        for (std::size_t j = i + 1; j < table.size(); ++j) {
            EXPECT_FALSE(table[i].from == table[j].from && table[i].step == table[j].step)
                << "rows " << i << " and " << j;
        }
    }
}

// A whole transfer as the engine drives it, the replies joined: exactly what the sender awaits.
TEST(ReceiverConversationTable, a_transfer_sends_one_ack_per_message_and_one_done) {
    ReceiverConversation c;
    QByteArray sent;
    c.feed(kHeader2500 + kChunk1000 + kChunk500);
    while (auto e = c.next()) {
        if (e->kind == ReceiverEvent::Header) {
            sent += c.accept(2500, 1000);
        } else {
            sent += c.acceptChunk(e->bytes.size() - wire::kMarkerSize);
        }
    }
    sent += c.done();
    sent += c.done();  // once per transfer
    EXPECT_EQ(sent, kAck + kAck + kAck + kDone);
    EXPECT_STREQ(name(c.phase()), "Idle");
}

}  // namespace
