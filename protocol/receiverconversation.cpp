#include "receiverconversation.h"

#include <utility>

#include "messages.h"

namespace wire {

void ReceiverConversation::feed(const ByteBuffer& bytes) {
    buffered_.append(bytes);  // shares the bytes when nothing waits, as is usual
    if (buffered_.size() <= kMaxBuffered) {
        return;
    }
    // Whole messages are dropped from the front, found first and removed in one step. What is
    // framed there is whole: only the start of a message shorter than the bound is waited for.
    const ByteView all(buffered_);
    const ReceiverExpectation expect{phase_, remaining_};
    qsizetype drop = 0;
    while (all.size() - drop > kMaxBuffered) {
        const Frame frame = nextReceiverFrame(all.sliced(drop), expect);
        if (frame.kind == FrameKind::NeedMore || frame.length <= 0) {
            drop = all.size() - kMaxBuffered;
            break;
        }
        drop += frame.length;
    }
    buffered_.remove(0, drop);
}

void ReceiverConversation::end() {
    senderClosed_ = true;
}

std::optional<ReceiverConversation::Event> ReceiverConversation::next() {
    if (phase_ == ReceiverPhase::Deciding) {
        return std::nullopt;
    }
    for (;;) {
        const Frame frame = nextReceiverFrame(buffered_, {phase_, remaining_});
        if (frame.kind == FrameKind::NeedMore) {
            if (!senderClosed_) {
                return std::nullopt;
            }
            // The start of a message that will never be finished.
            buffered_.clear();
            senderClosed_ = false;
            step(ReceiverEvent::Closed);
            return Event{ReceiverEvent::Closed, {}};
        }
        ByteBuffer message;
        if (frame.length == buffered_.size()) {
            // The usual case: the buffer holds exactly one message, which is taken whole.
            message = std::exchange(buffered_, ByteBuffer());
        } else {
            message = buffered_.first(frame.length);
            buffered_.remove(0, frame.length);
        }
        ReceiverEvent kind;
        switch (frame.kind) {
            case FrameKind::Header:
                kind = ReceiverEvent::Header;
                break;
            case FrameKind::Chunk:
                kind = ReceiverEvent::Chunk;
                break;
            case FrameKind::BadHeader:
                kind = ReceiverEvent::BadHeader;
                buffered_.clear();
                break;
            default:
                continue;  // bytes that cannot begin a message
        }
        step(kind);
        return Event{kind, std::move(message)};
    }
}

ByteBuffer ReceiverConversation::accept(std::int32_t announcedLength, qsizetype firstChunkSize) {
    const std::int64_t rest = std::int64_t{announcedLength} - firstChunkSize;
    ByteBuffer reply = decide(rest > 0 ? ReceiverDecision::Accept : ReceiverDecision::AcceptWhole);
    if (!reply.isEmpty()) {
        remaining_ = rest;
    }
    return reply;
}

void ReceiverConversation::refuse() {
    step(ReceiverDecision::Refuse);
}

ByteBuffer ReceiverConversation::acceptChunk(qsizetype size) {
    const std::int64_t rest = remaining_ - size;
    ByteBuffer reply =
        decide(rest > 0 ? ReceiverDecision::AcceptChunk : ReceiverDecision::AcceptLastChunk);
    if (!reply.isEmpty()) {
        remaining_ = rest;
    }
    return reply;
}

ByteBuffer ReceiverConversation::done() {
    return decide(ReceiverDecision::Done);
}

void ReceiverConversation::abandon() {
    step(ReceiverDecision::Abandon);
}

void ReceiverConversation::close() {
    step(ReceiverDecision::Close);
    buffered_.clear();
    senderClosed_ = false;
}

bool ReceiverConversation::step(ReceiverStep step, ReceiverReply* reply) {
    const std::optional<ReceiverTransition> t = findReceiverTransition(phase_, step);
    if (!t) {
        return false;
    }
    phase_ = t->to;
    if (phase_ == ReceiverPhase::Idle) {
        remaining_ = 0;
    }
    if (reply != nullptr) {
        *reply = t->reply;
    }
    return true;
}

ByteBuffer ReceiverConversation::decide(ReceiverDecision decision) {
    ReceiverReply reply = ReceiverReply::None;
    if (!step(decision, &reply)) {
        return {};
    }
    // Made once and shared: an acknowledgement goes out for every chunk.
    static const ByteBuffer ack = ackMessage();
    static const ByteBuffer done = doneMessage();
    switch (reply) {
        case ReceiverReply::Ack:
            return ack;
        case ReceiverReply::Done:
            return done;
        case ReceiverReply::None:
            break;
    }
    return {};
}

}  // namespace wire
