#include "receiverphases.h"

#include <array>

namespace wire {
namespace {

using P = ReceiverPhase;
using E = ReceiverEvent;
using D = ReceiverDecision;
using R = ReceiverReply;

// Read in rows: in phase `from`, step `step` leads to phase `to` and sends `reply`.
constexpr ReceiverTransition kTable[] = {
    // What the sender's bytes say. Nothing is read while a header waits for its decision.
    {P::Idle, E::Header, P::Deciding, R::None},
    {P::Idle, E::Chunk, P::Idle, R::None},  // no transfer awaits it: it is dropped
    {P::Idle, E::BadHeader, P::Idle, R::None},
    {P::Idle, E::Closed, P::Idle, R::None},
    // The sender's user may send a new file before the first chunk was acknowledged.
    {P::AfterHeader, E::Header, P::Deciding, R::None},
    {P::AfterHeader, E::Chunk, P::AfterHeader, R::None},
    {P::AfterHeader, E::BadHeader, P::AfterHeader, R::None},
    {P::AfterHeader, E::Closed, P::AfterHeader, R::None},
    // Once a chunk was accepted, everything up to the announced length is file data.
    {P::Receiving, E::Chunk, P::Receiving, R::None},
    {P::Receiving, E::Closed, P::Receiving, R::None},
    // A chunk past the announced length is accepted only while the receiver's limit allows it.
    {P::Complete, E::Header, P::Deciding, R::None},
    {P::Complete, E::Chunk, P::Complete, R::None},
    {P::Complete, E::BadHeader, P::Complete, R::None},
    {P::Complete, E::Closed, P::Complete, R::None},

    // What the receiver decides. Every accepted message is acknowledged.
    {P::Deciding, D::Accept, P::AfterHeader, R::Ack},
    {P::Deciding, D::AcceptWhole, P::Complete, R::Ack},
    {P::Deciding, D::Refuse, P::Idle, R::None},
    {P::AfterHeader, D::AcceptChunk, P::Receiving, R::Ack},
    {P::AfterHeader, D::AcceptLastChunk, P::Complete, R::Ack},
    {P::Receiving, D::AcceptChunk, P::Receiving, R::Ack},
    {P::Receiving, D::AcceptLastChunk, P::Complete, R::Ack},
    {P::Complete, D::AcceptLastChunk, P::Complete, R::Ack},
    // One DoneMessage per transfer, once a header was accepted.
    {P::AfterHeader, D::Done, P::Idle, R::Done},
    {P::Receiving, D::Done, P::Idle, R::Done},
    {P::Complete, D::Done, P::Idle, R::Done},
    // Ending a transfer, or the connection, is possible in every phase.
    {P::Idle, D::Abandon, P::Idle, R::None},
    {P::Deciding, D::Abandon, P::Idle, R::None},
    {P::AfterHeader, D::Abandon, P::Idle, R::None},
    {P::Receiving, D::Abandon, P::Idle, R::None},
    {P::Complete, D::Abandon, P::Idle, R::None},
    {P::Idle, D::Close, P::Idle, R::None},
    {P::Deciding, D::Close, P::Idle, R::None},
    {P::AfterHeader, D::Close, P::Idle, R::None},
    {P::Receiving, D::Close, P::Idle, R::None},
    {P::Complete, D::Close, P::Idle, R::None},
};

}  // namespace

std::span<const ReceiverTransition> receiverTransitions() {
    return kTable;
}

std::optional<ReceiverTransition> findReceiverTransition(ReceiverPhase from, ReceiverStep step) {
    // Looked up twice per chunk: the rows are indexed once, by phase and step.
    constexpr int kEvents = static_cast<int>(ReceiverEvent::Closed) + 1;
    constexpr int kSteps = kEvents + static_cast<int>(ReceiverDecision::Close) + 1;
    constexpr int kPhases = static_cast<int>(ReceiverPhase::Complete) + 1;
    const auto indexOf = [](const ReceiverStep& s) {
        if (const auto* event = std::get_if<ReceiverEvent>(&s)) {
            return static_cast<int>(*event);
        }
        return kEvents + static_cast<int>(std::get<ReceiverDecision>(s));
    };
    using Index = std::array<std::array<const ReceiverTransition*, kSteps>, kPhases>;
    static const Index index = [&] {
        Index built{};
        for (const ReceiverTransition& t : kTable) {
            built[static_cast<int>(t.from)][indexOf(t.step)] = &t;
        }
        return built;
    }();
    const ReceiverTransition* row = index[static_cast<int>(from)][indexOf(step)];
    if (row == nullptr) {
        return std::nullopt;
    }
    return *row;
}

}  // namespace wire
