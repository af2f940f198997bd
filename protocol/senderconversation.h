#pragma once

#include <optional>

#include "bytebuffer.h"
#include "framing.h"

namespace wire {

// The sender's side of one connection: the bytes its receiver sent that are not yet understood,
// and what that receiver is due to send next.
//
// Contract:
// - feed() appends the connection's bytes in the order they arrived.
// - next() yields the next whole message (Ack or Done) and takes its bytes out of the buffer;
//   bytes that cannot begin a message are dropped on the way; nothing when no whole message is
//   buffered yet. Taking an Ack counts one sent message as acknowledged.
// - The expectation changes only through the transitions below, which the engine calls when it
//   decides: a header or a chunk sent, the file sent in full, a reset.
//   A caller that sends a message without saying so breaks the framing of the replies.
class SenderConversation {
public:
    void feed(ByteView bytes);
    std::optional<FrameKind> next();

    // A HeaderMessage went out: a new transfer, whose header awaits its acknowledgement.
    void headerSent();
    // A ChunkMessage went out and awaits its acknowledgement.
    void chunkSent();
    // An acknowledgement found the file at its end: the DoneMessage comes next.
    void fileSentInFull();
    // The transfer ended (the DoneMessage came) or was abandoned: nothing is due. Buffered
    // bytes stay.
    void reset();
    // Buffered bytes are dropped: replies to a transfer that was abandoned.
    void discardBuffered();

    // A reply is due: an acknowledgement or the DoneMessage.
    bool transferUnderWay() const { return expect_.outstanding > 0 || expect_.awaitingDone; }
    qsizetype bufferedSize() const { return buffered_.size(); }

private:
    ByteBuffer buffered_;
    SenderExpectation expect_;
};

}  // namespace wire
