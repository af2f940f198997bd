#pragma once

// Finding message boundaries in the byte stream. TCP keeps no boundaries: a message may arrive
// in pieces, and several may arrive together. Stop-and-wait means each side knows what it
// expects next, so the length of the next message follows from the bytes and the transfer's
// state, and a peer that sends one message per write sees exactly the conversation it expects.
//
// Pure functions: bytes and state in, the next frame out.

#include <cstdint>

#include "bytebuffer.h"
#include "messages.h"
#include "receiverphases.h"

namespace wire {

enum class FrameKind {
    Header,  // a HeaderMessage of `length` bytes
    Chunk,   // a ChunkMessage of `length` bytes
    Ack,     // an AckMessage (3 bytes)
    Done,    // a DoneMessage (6 bytes)
    Skip,    // `length` bytes that cannot begin a message: drop them
    // The start of a header whose name length no file has (see possibleNameLength): `length`
    // is the bytes up to the name length. What follows cannot be framed.
    BadHeader,
    NeedMore,  // the next message is not whole yet; keep the bytes
};

struct Frame {
    FrameKind kind;
    qsizetype length;
    friend bool operator==(const Frame&, const Frame&) = default;
};

// What the receiver expects next: its conversation's phase and the file bytes still due.
struct ReceiverExpectation {
    ReceiverPhase phase = ReceiverPhase::Idle;
    std::int64_t remaining = 0;  // announced length - bytes accepted
    friend bool operator==(const ReceiverExpectation&, const ReceiverExpectation&) = default;
};

Frame nextReceiverFrame(ByteView buffered, const ReceiverExpectation& expect);

// What the sender expects next.
struct SenderExpectation {
    int outstanding = 0;        // messages sent and not yet acknowledged
    bool awaitingDone = false;  // the file was finished; the DoneMessage comes next
};

Frame nextSenderFrame(ByteView buffered, const SenderExpectation& expect);

}  // namespace wire
