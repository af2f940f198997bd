#include "receiverconversation.h"

#include <utility>

namespace wire {

void ReceiverConversation::feed(const ByteBuffer& bytes) {
    buffered_.append(bytes);  // shares the bytes when nothing waits, as is usual
    if (buffered_.size() <= kMaxBuffered) {
        return;
    }
    // Whole messages are dropped from the front, found first and removed in one step. What is
    // framed there is whole: only the start of a message shorter than the bound is waited for.
    const ByteView all(buffered_);
    qsizetype drop = 0;
    while (all.size() - drop > kMaxBuffered) {
        const Frame frame = nextReceiverFrame(all.sliced(drop), expect_);
        if (frame.kind == FrameKind::NeedMore || frame.length <= 0) {
            drop = all.size() - kMaxBuffered;
            break;
        }
        drop += frame.length;
    }
    buffered_.remove(0, drop);
}

std::optional<ReceiverConversation::Message> ReceiverConversation::next() {
    for (;;) {
        const Frame frame = nextReceiverFrame(buffered_, expect_);
        if (frame.kind == FrameKind::NeedMore) {
            return std::nullopt;
        }
        ByteBuffer message;
        if (frame.length == buffered_.size()) {
            // The usual case: the buffer holds exactly one message, which is taken whole.
            message = std::exchange(buffered_, ByteBuffer());
        } else {
            message = buffered_.first(frame.length);
            buffered_.remove(0, frame.length);
        }
        if (frame.kind != FrameKind::Skip) {
            return Message{frame.kind, std::move(message)};
        }
    }
}

void ReceiverConversation::headerAccepted(std::int64_t announcedLength, qsizetype firstChunkSize) {
    expectRest(ReceiverExpectation::Phase::AfterHeader, announcedLength - firstChunkSize);
}

void ReceiverConversation::headerRefused() {
    expect_ = {};
}

void ReceiverConversation::chunkAccepted(qsizetype size) {
    expectRest(ReceiverExpectation::Phase::Receiving, expect_.remaining - size);
}

void ReceiverConversation::reset() {
    expect_ = {};
}

void ReceiverConversation::discardBuffered() {
    buffered_.clear();
}

void ReceiverConversation::expectRest(ReceiverExpectation::Phase phase, std::int64_t remaining) {
    // Once the announced length is reached, the next message can only be a new header.
    if (remaining > 0) {
        expect_ = {phase, remaining};
    } else {
        expect_ = {};
    }
}

}  // namespace wire
