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
// - next() yields the next reply that the transfer awaits (Ack or Done) and takes its bytes out
//   of the buffer; nothing when no whole message is buffered yet. Taking an Ack counts one sent
//   message as acknowledged. On the way it drops bytes that cannot begin a message, and replies
//   that answer nothing:
//   - an Ack when every message sent before its bytes arrived is already acknowledged (a
//     receiver acknowledges a message only after it got it, so bytes that were here before a
//     message went out cannot answer it);
//   - a Done while no transfer is under way.
//   A peer that sends such a reply does not follow the conversation, so the rest of what it sent
//   so far is dropped with it.
// - Once next() has yielded nothing, at most the first five bytes of a DoneMessage stay buffered.
// - The expectation changes only through the transitions below, which the engine calls when it
//   decides: a header or a chunk sent, the file sent in full, a reset.
//   A caller that sends a message without saying so breaks the framing of the replies.
class SenderConversation {
public:
    void feed(ByteView bytes);
    std::optional<FrameKind> next();

    // A HeaderMessage went out: a new transfer, whose header awaits its acknowledgement. Bytes
    // that came while no transfer was under way answer nothing of it and are dropped.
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
    qsizetype bufferedSize() const { return buffered_.size() - framed_; }

private:
    // Takes the framed bytes out of the buffer, and gives back the room a flood took.
    void compact();

    ByteBuffer buffered_;
    qsizetype framed_ = 0;  // bytes at the front of buffered_ already framed
    SenderExpectation expect_;
    // Of the messages not yet acknowledged, those that went out before the last bytes came: the
    // acknowledgements that the buffered bytes can hold.
    int answerable_ = 0;
};

}  // namespace wire
