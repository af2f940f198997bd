#pragma once

// Where the sender's side of one connection stands, and every rule that moves it, in one table.

#include <optional>

#include "framing.h"

namespace wire {

enum class SenderPhase {
    Idle,          // no transfer: no reply is due, and any that comes answers nothing
    AwaitingAck,   // messages went out that their acknowledgements have not answered yet
    SenderTurn,    // every message is acknowledged: the sender sends a chunk or finishes
    AwaitingDone,  // the file went out in full: the DoneMessage comes (after any ack still due)
};

enum class SenderEvent {
    HeaderSent,      // the sender's user started a file
    ChunkSent,       // the next chunk went out
    FileSentInFull,  // an acknowledgement found the file at its end
    AckTaken,        // the receiver acknowledged a message
    DoneTaken,       // the receiver has the whole file
    Abandoned,       // the sender gave the transfer up
};

// The phase and how many acknowledgements are due. More than one is due only when the user sent
// a new file before the first one's header was acknowledged: the receiver answers both headers.
struct SenderStatus {
    SenderPhase phase = SenderPhase::Idle;
    int acksDue = 0;
    friend bool operator==(const SenderStatus&, const SenderStatus&) = default;
};

// One row of the table: from a phase, on an event, to a phase; `dueChange` is what the event does
// to the acknowledgements due (kDueReset: none are due afterwards).
struct SenderTransition {
    SenderPhase from;
    SenderEvent event;
    SenderPhase to;
    int dueChange;
};
inline constexpr int kDueReset = -1000;

// Every move of the sender's side. What the table does not list cannot happen: a reply that no
// row takes answers nothing, and the engine never decides what no row allows.
// clang-format off
inline constexpr SenderTransition kSenderTransitions[] = {
    {SenderPhase::Idle,         SenderEvent::HeaderSent,     SenderPhase::AwaitingAck,  +1},
    {SenderPhase::AwaitingAck,  SenderEvent::HeaderSent,     SenderPhase::AwaitingAck,  +1},
    {SenderPhase::SenderTurn,   SenderEvent::HeaderSent,     SenderPhase::AwaitingAck,  +1},
    {SenderPhase::AwaitingDone, SenderEvent::HeaderSent,     SenderPhase::AwaitingAck,  +1},
    {SenderPhase::AwaitingAck,  SenderEvent::AckTaken,       SenderPhase::AwaitingAck,  -1},  // to SenderTurn at 0
    {SenderPhase::AwaitingDone, SenderEvent::AckTaken,       SenderPhase::AwaitingDone, -1},  // only while one is due
    {SenderPhase::SenderTurn,   SenderEvent::ChunkSent,      SenderPhase::AwaitingAck,  +1},
    {SenderPhase::AwaitingAck,  SenderEvent::ChunkSent,      SenderPhase::AwaitingAck,  +1},
    {SenderPhase::SenderTurn,   SenderEvent::FileSentInFull, SenderPhase::AwaitingDone,  0},
    {SenderPhase::AwaitingAck,  SenderEvent::FileSentInFull, SenderPhase::AwaitingDone,  0},
    {SenderPhase::AwaitingAck,  SenderEvent::DoneTaken,      SenderPhase::Idle,         kDueReset},
    {SenderPhase::AwaitingDone, SenderEvent::DoneTaken,      SenderPhase::Idle,         kDueReset},
    {SenderPhase::Idle,         SenderEvent::Abandoned,      SenderPhase::Idle,         kDueReset},
    {SenderPhase::AwaitingAck,  SenderEvent::Abandoned,      SenderPhase::Idle,         kDueReset},
    {SenderPhase::SenderTurn,   SenderEvent::Abandoned,      SenderPhase::Idle,         kDueReset},
    {SenderPhase::AwaitingDone, SenderEvent::Abandoned,      SenderPhase::Idle,         kDueReset},
};
// clang-format on

// The status after `event`, or nothing when the table has no move for it.
std::optional<SenderStatus> senderAfter(SenderStatus status, SenderEvent event);

// What the framing of the replies needs to know of the status.
SenderExpectation senderExpectation(SenderStatus status);

}  // namespace wire
