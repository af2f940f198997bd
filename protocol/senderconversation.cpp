#include "senderconversation.h"

namespace wire {

void SenderConversation::feed(ByteView bytes) {
    buffered_.append(bytes);
}

std::optional<FrameKind> SenderConversation::next() {
    for (;;) {
        const Frame frame = nextSenderFrame(buffered_, expect_);
        if (frame.kind == FrameKind::NeedMore) {
            return std::nullopt;
        }
        buffered_.remove(0, frame.length);
        if (frame.kind == FrameKind::Skip) {
            continue;
        }
        if (frame.kind == FrameKind::Ack && expect_.outstanding > 0) {
            expect_.outstanding -= 1;
        }
        return frame.kind;
    }
}

void SenderConversation::headerSent() {
    expect_.outstanding += 1;
    expect_.awaitingDone = false;
}

void SenderConversation::chunkSent() {
    expect_.outstanding += 1;
}

void SenderConversation::fileSentInFull() {
    expect_.awaitingDone = true;
}

void SenderConversation::reset() {
    expect_ = {};
}

void SenderConversation::discardBuffered() {
    buffered_.clear();
}

}  // namespace wire
