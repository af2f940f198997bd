#pragma once

// Every rule of the receiver's side of the conversation, in one table: in which phase each
// event of the sender's bytes may come and each decision of the receiver may be taken, the phase
// it leads to, and what the receiver then sends. A step that the table does not list is refused:
// the phase stays and nothing is sent.

#include <optional>
#include <span>
#include <variant>

namespace wire {

enum class ReceiverPhase {
    Idle,         // no transfer: a header is due; a chunk is one that no transfer awaits
    Deciding,     // a header was read; the receiver accepts or refuses it; nothing more is read
    AfterHeader,  // the header was acknowledged, no chunk yet: a chunk, or a new header
    Receiving,    // chunks were accepted: every message is a chunk until the announced length
    Complete,     // the announced length was reached: the DoneMessage, or a new header
};

// What the sender's bytes say.
enum class ReceiverEvent {
    Header,
    Chunk,
    BadHeader,  // a header whose name length no file has: nothing after it can be framed
    Closed,     // the sender closed the connection; every whole message before it came first
};

// What the receiver decides.
enum class ReceiverDecision {
    Accept,           // the header's file is received; more of it is due
    AcceptWhole,      // the header's file is received and came whole in it
    Refuse,           // the header's file cannot be received
    AcceptChunk,      // the chunk is written; more is due
    AcceptLastChunk,  // the chunk is written and reaches (or passes) the announced length
    Done,             // the file is complete
    Abandon,          // the transfer ends without its file; the connection stays
    Close,            // the receiver ends the connection
};

using ReceiverStep = std::variant<ReceiverEvent, ReceiverDecision>;

enum class ReceiverReply { None, Ack, Done };

struct ReceiverTransition {
    ReceiverPhase from;
    ReceiverStep step;
    ReceiverPhase to;
    ReceiverReply reply;
};

std::span<const ReceiverTransition> receiverTransitions();
std::optional<ReceiverTransition> findReceiverTransition(ReceiverPhase from, ReceiverStep step);

}  // namespace wire
