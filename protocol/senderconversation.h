#pragma once

#include <cstdint>
#include <cstring>
#include <optional>

#include "bytebuffer.h"
#include "framing.h"
#include "messages.h"
#include "senderphases.h"

namespace wire {

// The replies that move a transfer on.
enum class SenderReply { Ack, Done };

// The sender's side of one connection. It turns the receiver's bytes into the replies that the
// transfer awaits, and the sender's decisions into the bytes to write; each call that yields a
// reply or bytes also moves the phase (see the table in senderphases.h), so the bytes on the wire
// and the phase never part.
//
// - receive() appends the connection's bytes in the order they arrived.
// - nextReply() yields the next reply that the transfer awaits and takes its bytes out of the
//   buffer; nothing when no whole message is buffered yet. On the way it drops bytes that cannot
//   begin a message, and replies that answer nothing:
//   - an Ack when every message sent before its bytes arrived is already acknowledged (a
//     receiver acknowledges a message only after it got it, so bytes that were here before a
//     message went out cannot answer it);
//   - a Done while no transfer is under way.
//   A peer that sends such a reply does not follow the conversation, so the rest of what it sent
//   so far is dropped with it.
// - Once nextReply() has yielded nothing, at most the first five bytes of a DoneMessage stay
//   buffered.
class SenderConversation {
public:
    void receive(ByteView bytes);
    std::optional<SenderReply> nextReply();

    // The HeaderMessage that starts a file of `fileLength` bytes called `name`, carrying its
    // first chunk. Bytes that came while no transfer was under way answer nothing of it and are
    // dropped.
    ByteBuffer startFile(std::int32_t fileLength, ByteView name, ByteView firstChunk);
    // The next ChunkMessage, of `size` data bytes that `fill(char* data, qsizetype size)` writes
    // in place and confirms with true. One buffer serves every chunk, so the chunk path does not
    // allocate. Nothing, and no move, when `fill` fails or no chunk may go out now.
    template <typename Fill>
    const ByteBuffer* chunk(qsizetype size, Fill&& fill);
    // An acknowledgement found the file at its end: the DoneMessage comes next.
    void fileSentInFull();
    // The sender gave the transfer up: nothing is due, and what the receiver sent for it is
    // dropped.
    void abandon();

    SenderStatus status() const { return status_; }
    // A reply is due: an acknowledgement or the DoneMessage.
    bool transferUnderWay() const {
        return status_.phase == SenderPhase::AwaitingAck ||
               status_.phase == SenderPhase::AwaitingDone;
    }
    qsizetype bufferedSize() const { return buffered_.size() - framed_; }

private:
    void move(SenderEvent event);
    // Takes the framed bytes out of the buffer, and gives back the room a flood took.
    void compact();
    void discardBuffered();

    ByteBuffer buffered_;
    qsizetype framed_ = 0;  // bytes at the front of buffered_ already framed
    SenderStatus status_;
    // Of the messages not yet acknowledged, those that went out before the last bytes came: the
    // acknowledgements that the buffered bytes can hold.
    int answerable_ = 0;
    ByteBuffer outgoing_;  // the ChunkMessage being sent, reused for every chunk
};

template <typename Fill>
const ByteBuffer* SenderConversation::chunk(qsizetype size, Fill&& fill) {
    const std::optional<SenderStatus> after = senderAfter(status_, SenderEvent::ChunkSent);
    if (!after) {
        return nullptr;
    }
    if (outgoing_.size() != kMarkerSize + size) {
        outgoing_.resize(kMarkerSize + size);
        std::memcpy(outgoing_.data(), kMarker, kMarkerSize);
    }
    if (!fill(outgoing_.data() + kMarkerSize, size)) {
        return nullptr;
    }
    status_ = *after;
    return &outgoing_;
}

}  // namespace wire
