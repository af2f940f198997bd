#pragma once

#include <cstdint>
#include <optional>

#include "bytebuffer.h"
#include "framing.h"

namespace wire {

// The receiver's side of the connection: the bytes the sender sent that are not yet handled,
// and what the sender is due to send next.
//
// Contract:
// - feed() appends the connection's bytes in the order they arrived. The buffer never holds more
//   than kMaxBuffered bytes: an honest sender has at most one message unanswered, which fits, so
//   only a peer that floods can go past it, and then the oldest whole messages are dropped until
//   the rest fits.
// - next() yields the next whole message (a header or a chunk) and takes its bytes out of the
//   buffer before the caller acts on it, so bytes that arrive while the caller waits in a dialog
//   are appended behind it and nothing is handled twice. Bytes that cannot begin a message are
//   dropped on the way. Nothing when no whole message is buffered yet. A header that announces
//   no file comes as BadHeader: what follows it cannot be framed, and the caller ends the
//   connection.
// - The expectation changes only through the transitions below, which the engine calls when it
//   decides: a header accepted or refused, a chunk accepted, a reset. A caller that accepts a
//   message without saying so breaks the framing of what follows.
class ReceiverConversation {
public:
    struct Message {
        FrameKind kind;  // Header, Chunk or BadHeader
        ByteBuffer bytes;
    };

    // One header of the longest name and the largest first chunk.
    static constexpr qsizetype kMaxBuffered = kMaxHeaderSize;

    void feed(const ByteBuffer& bytes);
    std::optional<Message> next();

    // The header announced `announcedLength` bytes and carried the first `firstChunkSize`: the
    // rest comes in chunks, and until the first of them a new header may still come instead.
    void headerAccepted(std::int64_t announcedLength, qsizetype firstChunkSize);
    // The header's file could not be received: nothing is expected.
    void headerRefused();
    // A chunk of `size` file bytes was accepted.
    void chunkAccepted(qsizetype size);
    // The transfer ended or was abandoned: nothing is expected. Buffered bytes stay.
    void reset();
    // Buffered bytes are dropped: the start of a message that will never be finished.
    void discardBuffered();

    const ReceiverExpectation& expectation() const { return expect_; }
    qsizetype bufferedSize() const { return buffered_.size(); }

private:
    void expectRest(ReceiverExpectation::Phase phase, std::int64_t remaining);

    ByteBuffer buffered_;
    ReceiverExpectation expect_;
};

}  // namespace wire
