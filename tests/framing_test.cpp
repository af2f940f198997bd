/*
 * Tests the wire framing on both sides of a file transfer. The receiver's framer looks at the
 * buffered bytes and at its phase, and decides whether they hold a header, a chunk, a stretch to
 * skip, a refused header or too little to tell. The sender's framer does the same for
 * acknowledgements and the done message. Tables check single decisions. ReceiverConversation and
 * SenderConversation are then driven through whole exchanges, cut in every kind of split, to show
 * that the same messages come out in order, that nothing stays buffered, and that a receiver which
 * handles nothing holds at most one maximal header.
 */
#include "framing.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "messages.h"
#include "receiverconversation.h"
#include "senderconversation.h"
#include "testutil.h"

namespace wire {
// gtest finds this PrintTo by argument lookup in wire and uses it to show a mismatched Frame as
// its kind number and length instead of raw bytes.
void PrintTo(const Frame& f, std::ostream* os) {
    *os << "Frame{" << static_cast<int>(f.kind) << ", " << f.length << "}";
}
}  // namespace wire

namespace {

using wire::FrameKind;
using Phase = wire::ReceiverPhase;

// Builds the frame a case expects; every NeedMore case uses length 0.
wire::Frame frame(FrameKind kind, qsizetype length) {
    return {kind, length};
}

// A case of the receiver's framing: the bytes buffered, what the receiver expects, and the frame
// that must come out.
struct FrameCase {
    const char* name;
    QByteArray bytes;
    // A default-constructed expectation is the Idle phase, which the `idle` cases and the phase
    // check in the bounded test both rely on.
    wire::ReceiverExpectation expect;
    wire::Frame expected;
};

// The array is taken by reference so that N is deduced; every case is checked even after a
// failure, and each failure is labelled with the case's name.
template <std::size_t N>
void expectFrames(const FrameCase (&cases)[N]) {
    for (const FrameCase& c : cases) {
        EXPECT_EQ(wire::nextReceiverFrame(c.bytes, c.expect), c.expected) << c.name;
    }
}

TEST(ReceiverFraming, table_of_cases) {
    // The table's lengths agree on 20 bytes besides the name and the first chunk: "a.txt" with
    // "hello" gives 20 + 5 + 5 = 30, and "big" with 1000 bytes gives 20 + 3 + 1000 = 1023.
    const QByteArray hello = wire::buildHeader(5, "a.txt", "hello");
    const QByteArray big = wire::buildHeader(2500, "big", QByteArray(1000, 'x'));
    // buildChunk puts a three-byte marker in front of the data, so the marker inside "abcd^&*efgh"
    // sits at offset 7 of the chunk; the case names require it to still count as data.
    const QByteArray dataWithMarkerAt7 = wire::buildChunk("abcd^&*efgh");
    // A skip stops short of a possible marker: "ab^" skips 2 and keeps the "^", and "^&x^&*" skips
    // only "^&x". A header with more bytes behind it takes only its own 30 bytes. While Receiving,
    // a chunk is the marker plus up to the bytes still due, so 1000 bytes of 1500 due gives 1003,
    // and 400 bytes of 500 due waits for more.
    const FrameCase cases[] = {
        {"whole header", hello, {}, frame(FrameKind::Header, 30)},
        {"header and the next header", hello + hello, {}, frame(FrameKind::Header, 30)},
        {"header missing its last byte", hello.chopped(1), {}, frame(FrameKind::NeedMore, 0)},
        {"header of 13 bytes", hello.first(13), {}, frame(FrameKind::NeedMore, 0)},
        {"big header", big + "^&*", {}, frame(FrameKind::Header, 1023)},
        {"empty-file header", wire::buildHeader(0, "e", {}), {}, frame(FrameKind::Header, 21)},
        {"negative length has no data",
         wire::buildHeader(-1, "e", {}) + "^&*",
         {},
         frame(FrameKind::Header, 21)},
        {"garbage before a marker", "xyz^&*", {}, frame(FrameKind::Skip, 3)},
        {"garbage ending in a marker piece", "ab^", {}, frame(FrameKind::Skip, 2)},
        {"broken marker", "^&x^&*", {}, frame(FrameKind::Skip, 3)},
        {"one byte of the marker", "^", {}, frame(FrameKind::NeedMore, 0)},
        {"stray chunk while idle", "^&*abcdefgh", {}, frame(FrameKind::Chunk, 11)},
        {"idle: could still be a header", "^&*abcd", {}, frame(FrameKind::NeedMore, 0)},
        {"receiving: full chunk",
         wire::buildChunk(QByteArray(1000, 'a')) + "^&*",
         {Phase::Receiving, 1500},
         frame(FrameKind::Chunk, 1003)},
        {"receiving: last chunk",
         wire::buildChunk(QByteArray(500, 'a')),
         {Phase::Receiving, 500},
         frame(FrameKind::Chunk, 503)},
        {"receiving: chunk split",
         wire::buildChunk(QByteArray(400, 'a')),
         {Phase::Receiving, 500},
         frame(FrameKind::NeedMore, 0)},
        {"receiving: marker at 7 is still a chunk",
         dataWithMarkerAt7,
         {Phase::Receiving, 11},
         frame(FrameKind::Chunk, 14)},
        {"receiving: header-like data is a chunk",
         hello,
         {Phase::Receiving, 27},
         frame(FrameKind::Chunk, 30)},
        {"after header: new header",
         hello,
         {Phase::AfterHeader, 1500},
         frame(FrameKind::Header, 30)},
        {"after header: marker at 7 only is a chunk",
         dataWithMarkerAt7 + QByteArray(10, 'z'),
         {Phase::AfterHeader, 21},
         frame(FrameKind::Chunk, 24)},
        {"after header: small last chunk",
         "^&*ab",
         {Phase::AfterHeader, 2},
         frame(FrameKind::Chunk, 5)},
        {"after header: too short to tell",
         "^&*abcdefghij",
         {Phase::AfterHeader, 1500},
         frame(FrameKind::NeedMore, 0)},
    };
    expectFrames(cases);
}

// A header with `nameLength` in its name-length field, a five-byte name and a whole first chunk.
QByteArray headerClaiming(std::int32_t nameLength) {
    // Only the name-length field is overwritten, so the rest of the header still carries a
    // five-byte name and five data bytes.
    QByteArray header = wire::buildHeader(5, "a.txt", "hello");
    header.replace(wire::kNameLengthOffset, 4, QByteArray(4, '\0'));
    QByteArray field;
    wire::appendInt32(field, nameLength);
    header.replace(wire::kNameLengthOffset, 4, field);
    return header;
}

TEST(ReceiverFraming, a_name_length_that_no_file_has_is_refused_once_read) {
    using Limits = std::numeric_limits<std::int32_t>;
    // Idle and AfterHeader refuse the header because a header may begin there; Receiving with 27
    // bytes due takes the same 30 bytes as a chunk, 3 + 27.
    const wire::ReceiverExpectation idle;
    const wire::ReceiverExpectation afterHeader{Phase::AfterHeader, 1500};
    const wire::ReceiverExpectation receiving{Phase::Receiving, 27};  // the bytes after a Marker
    // A refusal consumes 14 bytes, the count at which the field becomes readable; with 13 bytes
    // the framer still gives NeedMore.
    const wire::Frame refused = frame(FrameKind::BadHeader, 14);
    // Name lengths up to 4096 are accepted: a 4096-byte name with a 1000-byte first chunk frames
    // as exactly kMaxHeaderSize. 4097 and every negative length are refused. An empty name with
    // one data byte is 20 + 0 + 1 = 21 bytes.
    const FrameCase cases[] = {
        {"-1", headerClaiming(-1), idle, refused},
        {"-5", headerClaiming(-5), idle, refused},
        {"smallest", headerClaiming(Limits::min()), idle, refused},
        {"one past the bound", headerClaiming(4097), idle, refused},
        {"70000", headerClaiming(70000), idle, refused},
        {"two billion", headerClaiming(2000000000), idle, refused},
        {"largest", headerClaiming(Limits::max()), idle, refused},
        {"decided by the first 14 bytes", headerClaiming(-5).first(14), idle, refused},
        {"13 bytes do not tell", headerClaiming(-5).first(13), idle, frame(FrameKind::NeedMore, 0)},
        {"a new header after a header", headerClaiming(-5), afterHeader, refused},
        {"file data while receiving", headerClaiming(-5), receiving, frame(FrameKind::Chunk, 30)},
        {"the bound itself waits for its name", headerClaiming(4096), idle,
         frame(FrameKind::NeedMore, 0)},
        {"the bound itself, whole",
         wire::buildHeader(1000, QByteArray(4096, 'n'), QByteArray(1000, 'd')), idle,
         frame(FrameKind::Header, wire::kMaxHeaderSize)},
        {"an empty name", wire::buildHeader(1, "", "x"), idle, frame(FrameKind::Header, 21)},
    };
    expectFrames(cases);
}

// What a receiver keeps while it cannot handle messages (a dialog is open): however much comes,
// in whatever pieces, the conversation holds at most one maximal header, and whole messages that
// fit are kept whole.
TEST(ReceiverConversation, bytes_held_while_nothing_is_handled_stay_bounded) {
    // The largest header the receiver can accept; the bound checked below is its size.
    const QByteArray maximal =
        wire::buildHeader(1000, QByteArray(wire::kMaxNameLength, 'n'), QByteArray(1000, 'd'));
    const QByteArray small = wire::buildHeader(3, "s.txt", "abc");
    struct Case {
        const char* name;
        QByteArray flood;
        wire::ReceiverExpectation expect;
        QByteArray keptWhole;  // the next message afterwards, when one must survive
    };
    // Each flood is fed in pieces of 1, 997 and 65536 bytes, so the bound must hold whatever the
    // cuts. The keptWhole cases add that a message ending the flood is still framed whole after
    // the earlier bytes were dropped.
    const Case cases[] = {
        {"random bytes", testutil::randomBytes(300000, 5), {}, {}},
        {"markers", QByteArray("^&*").repeated(100000), {}, {}},
        {"markers while receiving", QByteArray("^&*").repeated(100000), {Phase::Receiving, 1}, {}},
        {"full chunks while receiving",
         wire::buildChunk(QByteArray(1000, 'c')).repeated(300),
         {Phase::Receiving, 2000000},
         {}},
        {"chunks after a header",
         wire::buildChunk(QByteArray(1000, 'c')).repeated(300),
         {Phase::AfterHeader, 2000000},
         {}},
        {"impossible headers", headerClaiming(-5).repeated(10000), {}, {}},
        {"one maximal header", maximal, {}, maximal},
        {"maximal headers, the last kept", maximal.repeated(60), {}, maximal},
        {"small headers, the last kept", small.repeated(5000) + maximal, {}, maximal},
        {"garbage then a header", QByteArray(200000, '\xFF') + small, {}, small},
    };
    for (const Case& c : cases) {
        for (const qsizetype piece : {qsizetype{1}, qsizetype{997}, qsizetype{65536}}) {
            if (piece == 1 && c.flood.size() > 20000) {
                continue;  // byte by byte only where it stays quick
            }
            wire::ReceiverConversation conversation;
            if (c.expect.phase != Phase::Idle) {
                // A header, and for Receiving one full chunk, accepted as the engine does.
                const bool receiving = c.expect.phase == Phase::Receiving;
                // The header claims remaining + 1000 bytes, or remaining + 2000 when a chunk
                // follows, so after the 1000-byte first chunk and the optional 1000-byte chunk
                // exactly `remaining` is due. For Receiving with 1: 2001 − 1000 − 1000 = 1.
                const auto length =
                    static_cast<std::int32_t>(c.expect.remaining + (receiving ? 2000 : 1000));
                conversation.feed(wire::buildHeader(length, "f", QByteArray(1000, 'x')));
                ASSERT_TRUE(conversation.next());
                (void)conversation.accept(length, 1000);
                if (receiving) {
                    conversation.feed(wire::buildChunk(QByteArray(1000, 'y')));
                    ASSERT_TRUE(conversation.next());
                    (void)conversation.acceptChunk(1000);
                }
            }
            // Checks the setup itself: a wrong phase or count here would mean a different case is
            // being tested.
            ASSERT_EQ((wire::ReceiverExpectation{conversation.phase(), conversation.remaining()}),
                      c.expect)
                << c.name;
            qsizetype most = 0;
            for (qsizetype at = 0; at < c.flood.size(); at += piece) {
                conversation.feed(c.flood.mid(at, piece));
                // The peak is taken after every feed, not only at the end, and must stay within
                // one maximal header.
                most = std::max(most, conversation.bufferedSize());
            }
            EXPECT_LE(most, wire::kMaxHeaderSize) << c.name << ", pieces of " << piece;
            if (!c.keptWhole.isEmpty()) {
                // What was dropped came whole from the front, so the rest is framed as sent.
                std::optional<wire::ReceiverConversation::Event> last;
                // Headers are refused so that the conversation stays Idle and later bytes are
                // framed as new headers rather than as file data; only the last event is compared.
                while (auto event = conversation.next()) {
                    last = std::move(event);
                    if (last->kind == wire::ReceiverEvent::Header) {
                        conversation.refuse();
                    }
                }
                ASSERT_TRUE(last.has_value()) << c.name << ", pieces of " << piece;
                EXPECT_EQ(last->kind, wire::ReceiverEvent::Header) << c.name;
                EXPECT_TRUE(last->bytes == c.keptWhole) << c.name << ", pieces of " << piece;
            }
        }
    }
}

// A receiver that accepts every header and chunk, as its engine does when every file opens and
// every write succeeds, keeping its conversation as the engine keeps it.
struct AcceptingReceiver {
    // Kept across feeds, so the bytes of a message split between two feeds wait in its buffer.
    wire::ReceiverConversation conversation;
    std::vector<QByteArray> messages;

    void feed(const QByteArray& bytes) {
        conversation.feed(bytes);
        while (const auto event = conversation.next()) {
            messages.push_back(event->bytes);
            // A header is accepted with its file length and first-chunk size, which makes the rest
            // of the file due as chunks. A chunk framed while Idle is recorded but not accepted.
            if (event->kind == wire::ReceiverEvent::Header) {
                const auto f = wire::parseHeader(event->bytes);
                (void)conversation.accept(f.fileLength, f.firstChunk.size());
            } else if (conversation.phase() != Phase::Idle) {
                (void)conversation.acceptChunk(event->bytes.size() - wire::kMarkerSize);
            }
        }
    }
};

// Two transfers as a sender sends them: each file's header and chunks.
std::vector<QByteArray> conversation(const QByteArray& first, const QByteArray& second) {
    // Each file becomes a header carrying up to 1000 bytes, then 1000-byte chunks from offset
    // 1000. The 4200 bytes of markers give a header and four chunks, the last of 200 bytes; "tiny"
    // gives a header alone.
    std::vector<QByteArray> out;
    for (const QByteArray* file : {&first, &second}) {
        out.push_back(wire::buildHeader(static_cast<std::int32_t>(file->size()), "f",
                                        file->first(std::min<qsizetype>(1000, file->size()))));
        for (qsizetype at = 1000; at < file->size(); at += 1000) {
            out.push_back(wire::buildChunk(file->mid(at, 1000)));
        }
    }
    return out;
}

TEST(ReceiverFraming, any_split_of_the_stream_gives_the_same_messages) {
    // File data full of markers, and data that is itself a recording of this protocol.
    QByteArray markers;
    for (int i = 0; i < 1400; ++i) {
        markers += "^&*";
    }
    QByteArray recording;
    // The second file's data is itself a run of framed messages, so it must come back as plain
    // chunks however its inner markers and headers fall.
    for (const QByteArray& m : conversation(testutil::randomBytes(2100, 3), "tiny")) {
        recording += m;
    }
    const std::vector<QByteArray> sent = conversation(markers, recording);
    QByteArray stream;
    for (const QByteArray& m : sent) {
        stream += m;
    }
    // A fixed seed makes every round's pieces the same on each run, so a failing round can be
    // replayed.
    std::mt19937 gen(7);
    for (int round = 0; round < 200; ++round) {
        AcceptingReceiver receiver;
        qsizetype at = 0;
        while (at < stream.size()) {
            // Byte by byte in the first round, then random pieces.
            const qsizetype piece =
                round == 0 ? 1 : 1 + static_cast<qsizetype>(gen() % (round < 100 ? 7 : 2500));
            receiver.feed(stream.mid(at, piece));
            at += piece;
        }
        ASSERT_EQ(receiver.messages.size(), sent.size()) << "round " << round;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            ASSERT_EQ(receiver.messages[i], sent[i]) << "round " << round << " message " << i;
        }
        // Nothing may stay buffered once the last chunk has been framed.
        EXPECT_EQ(receiver.conversation.bufferedSize(), 0);
    }
}

TEST(SenderFraming, table_of_cases) {
    struct Case {
        const char* name;
        QByteArray bytes;
        wire::SenderExpectation expect;
        wire::Frame expected;
    };
    // A done is two markers back to back, six bytes, and an acknowledgement is one marker. A lone
    // "^&*" while a done is awaited waits for its second half instead of being taken as an
    // acknowledgement.
    const Case cases[] = {
        {"ack while sending", "^&*", {1, false}, frame(FrameKind::Ack, 3)},
        {"ack and done together", "^&*^&*^&*", {1, false}, frame(FrameKind::Ack, 3)},
        {"done after the file was closed", "^&*^&*", {0, true}, frame(FrameKind::Done, 6)},
        {"first half of a split done", "^&*", {0, true}, frame(FrameKind::NeedMore, 0)},
        {"lone ack with nothing sent", "^&*", {0, false}, frame(FrameKind::Ack, 3)},
        {"lone done at any time", "^&*^&*", {0, false}, frame(FrameKind::Done, 6)},
        {"done while a chunk is unanswered", "^&*^&*", {1, false}, frame(FrameKind::Done, 6)},
        {"two acks due", "^&*^&*", {2, false}, frame(FrameKind::Ack, 3)},
        {"piece of a marker", "^&", {1, false}, frame(FrameKind::NeedMore, 0)},
        {"garbage", "xy^&*", {1, false}, frame(FrameKind::Skip, 2)},
        {"idle: could be a done", "^&*^&", {0, false}, frame(FrameKind::NeedMore, 0)},
        {"awaiting done: marker then garbage", "^&*xyz", {0, true}, frame(FrameKind::Skip, 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wire::nextSenderFrame(c.bytes, c.expect), c.expected) << c.name;
    }
}

// The replies to a header and three chunks, the last acknowledgement finding the file at its
// end, and the DoneMessage, as a receiver sends them (each acknowledgement once the sender has
// sent the message it answers, the DoneMessage right after the last one, in one write), cut and
// merged anywhere but inside the DoneMessage: the sender sees each acknowledgement and the
// DoneMessage once, in order, with nothing left over.
TEST(SenderFraming, any_split_of_the_replies_gives_the_same_messages) {
    // Four three-byte acknowledgements, then the six-byte DoneMessage starting at offset 12.
    const QByteArray stream = QByteArray("^&*").repeated(4) + "^&*^&*";
    const qsizetype doneAt = 12;
    std::mt19937 gen(11);
    for (int round = 0; round < 200; ++round) {
        wire::SenderConversation conversation;
        // 4000 bytes: the header carries 1000 and three 1000-byte chunks carry the rest, so four
        // acknowledgements are due.
        conversation.startFile(4000, "f", QByteArray(1000, 'x'));
        int sent = 1;  // messages the sender has sent
        int chunksLeft = 3;
        std::vector<wire::SenderReply> seen;
        qsizetype delivered = 0;
        for (int guard = 0; guard < 100 && delivered < stream.size(); ++guard) {
            // The receiver has answered every message sent so far.
            const qsizetype written = sent < 4 ? 3 * sent : stream.size();
            if (written == delivered) {
                break;  // the sender waits for nothing more: a fault, caught below
            }
            // Round 0 delivers one byte at a time; the other rounds cut anywhere from one byte up
            // to everything written so far.
            qsizetype cut =
                round == 0 ? delivered + 1
                           : delivered + 1 + static_cast<qsizetype>(gen() % (written - delivered));
            // A cut inside the DoneMessage is moved to the end of the stream, since the
            // DoneMessage is written in one piece.
            if (cut > doneAt && cut < stream.size()) {
                cut = stream.size();
            }
            conversation.receive(stream.mid(delivered, cut - delivered));
            delivered = cut;
            // Each acknowledgement is answered as a sender would answer it: with the next chunk
            // while chunks remain, and after the fourth by marking the file sent in full.
            while (const auto kind = conversation.nextReply()) {
                seen.push_back(*kind);
                if (*kind == wire::SenderReply::Done) {
                    continue;
                }
                if (chunksLeft > 0) {
                    --chunksLeft;
                    // The callback leaves the chunk's bytes unfilled and reports success.
                    conversation.chunk(1000, [](char*, qsizetype) { return true; });
                    ++sent;
                } else {
                    conversation.fileSentInFull();
                }
            }
        }
        using wire::SenderReply;
        const std::vector<SenderReply> expected{SenderReply::Ack, SenderReply::Ack,
                                                SenderReply::Ack, SenderReply::Ack,
                                                SenderReply::Done};
        ASSERT_EQ(seen, expected) << "round " << round;
        EXPECT_EQ(conversation.bufferedSize(), 0);
        // After the DoneMessage no transfer may remain under way.
        EXPECT_FALSE(conversation.transferUnderWay());
    }
}

}  // namespace
