#include "senderconversation.h"

namespace wire {
namespace {

// Room kept for the bytes of a conversation between notifications; a larger buffer (one that
// held a flood) is given back once its bytes are framed.
constexpr qsizetype kKeptCapacity = 64;

}  // namespace

void SenderConversation::feed(ByteView bytes) {
    compact();
    buffered_.append(bytes);
    answerable_ = expect_.outstanding;
}

std::optional<FrameKind> SenderConversation::next() {
    for (;;) {
        const Frame frame = nextSenderFrame(ByteView(buffered_).sliced(framed_), expect_);
        if (frame.kind == FrameKind::NeedMore) {
            compact();
            return std::nullopt;
        }
        framed_ += frame.length;
        if (frame.kind == FrameKind::Ack && answerable_ > 0) {
            answerable_ -= 1;
            expect_.outstanding -= 1;
            return frame.kind;
        }
        if (frame.kind == FrameKind::Done && transferUnderWay()) {
            return frame.kind;
        }
        if (frame.kind != FrameKind::Skip) {
            discardBuffered();  // a reply that answers nothing
            return std::nullopt;
        }
    }
}

void SenderConversation::compact() {
    if (framed_ == 0 && buffered_.capacity() <= kKeptCapacity) {
        return;
    }
    // A copy of what is left, in a buffer of its own size.
    buffered_ = ByteView(buffered_).sliced(framed_).toByteArray();
    framed_ = 0;
}

void SenderConversation::headerSent() {
    if (!transferUnderWay()) {
        discardBuffered();
    }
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
    answerable_ = 0;
}

void SenderConversation::discardBuffered() {
    buffered_ = ByteBuffer();
    framed_ = 0;
}

}  // namespace wire
