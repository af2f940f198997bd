/*
 * Applies the sender's table: the first row that matches the phase and the event gives the next
 * phase and the acknowledgements due.
 */
#include "senderphases.h"

namespace wire {

std::optional<SenderStatus> senderAfter(SenderStatus status, SenderEvent event) {
    for (const SenderTransition& t : kSenderTransitions) {
        if (t.from != status.phase || t.event != event) {
            continue;
        }
        const int due = t.dueChange == kDueReset ? 0 : status.acksDue + t.dueChange;
        if (due < 0) {
            return std::nullopt;  // an acknowledgement that nothing awaits
        }
        SenderPhase to = t.to;
        // A count that falls to 0 ends the wait, so AwaitingAck with 1 due becomes SenderTurn with
        // 0 on AckTaken.
        if (to == SenderPhase::AwaitingAck && due == 0) {
            to = SenderPhase::SenderTurn;
        }
        return SenderStatus{to, due};
    }
    return std::nullopt;
}

SenderExpectation senderExpectation(SenderStatus status) {
    return {status.acksDue, status.phase == SenderPhase::AwaitingDone};
}

}  // namespace wire
