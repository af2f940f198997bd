#pragma once

#include <cstdint>
#include <optional>

#include "bytebuffer.h"
#include "framing.h"
#include "receiverphases.h"

namespace wire {

// The receiver's side of the connection. Bytes go in and events come out; the receiver's
// decisions go in and the bytes to send come out. Each call moves the phase by the table of
// receiverphases.h in the same step, so a decision and its reply cannot drift apart, and a
// decision that the phase does not allow sends nothing.
//
// - feed() appends the connection's bytes in the order they arrived; end() says that the sender
//   closed the connection. The buffer never holds more than kMaxBuffered bytes: an honest sender
//   has at most one message unanswered, which fits, so only a peer that floods can go past it,
//   and then the oldest whole messages are dropped until the rest fits.
// - next() yields the next event and takes its bytes out of the buffer before the caller acts on
//   it, so bytes that arrive while the caller waits in a dialog are appended behind it and
//   nothing is handled twice. Bytes that cannot begin a message are dropped on the way. Nothing
//   while no whole message is buffered, and nothing while a header waits for its decision (the
//   framing of what follows depends on it). After the end, once every whole message has been
//   taken, it yields Closed and drops the unfinished rest. After a BadHeader the buffer is
//   dropped: what follows cannot be framed, and the receiver closes the connection.
// - accept(), acceptChunk() and done() return the AckMessage or DoneMessage to send, or no bytes
//   when the phase does not allow the decision.
class ReceiverConversation {
public:
    struct Event {
        ReceiverEvent kind;
        ByteBuffer bytes;  // the whole message; none for Closed
    };

    // One header of the longest name and the largest first chunk.
    static constexpr qsizetype kMaxBuffered = kMaxHeaderSize;

    void feed(const ByteBuffer& bytes);
    void end();
    std::optional<Event> next();

    // The header's file is taken: it announced `announcedLength` bytes and carried the first
    // `firstChunkSize`.
    [[nodiscard]] ByteBuffer accept(std::int32_t announcedLength, qsizetype firstChunkSize);
    // The header's file cannot be taken: no reply.
    void refuse();
    // A chunk of `size` file bytes was taken.
    [[nodiscard]] ByteBuffer acceptChunk(qsizetype size);
    // The file is complete.
    [[nodiscard]] ByteBuffer done();
    // The transfer ends without its file; buffered bytes stay.
    void abandon();
    // The receiver ends the connection: buffered bytes and a pending end are dropped.
    void close();

    ReceiverPhase phase() const { return phase_; }
    // File bytes still due: the announced length less those accepted.
    std::int64_t remaining() const { return remaining_; }
    qsizetype bufferedSize() const { return buffered_.size(); }

private:
    // Applies the table; false when it has no row for this step in this phase.
    bool step(ReceiverStep step, ReceiverReply* reply = nullptr);
    ByteBuffer decide(ReceiverDecision decision);

    ByteBuffer buffered_;
    ReceiverPhase phase_ = ReceiverPhase::Idle;
    std::int64_t remaining_ = 0;
    bool senderClosed_ = false;  // end() came; Closed follows the buffered messages
};

}  // namespace wire
