#include "senderconversation.h"

#include <algorithm>
#include <cstring>

#include "messages.h"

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
        // Every message begins with the Marker: up to the next place where it could begin, the
        // bytes are dropped here in one step, as the framing would drop them byte by byte.
        const char* const start = buffered_.constData();
        const void* const caret = std::memchr(start + framed_, kMarker[0],
                                              static_cast<std::size_t>(buffered_.size() - framed_));
        framed_ = caret != nullptr ? static_cast<const char*>(caret) - start : buffered_.size();
        const ByteView rest = ByteView(buffered_).sliced(framed_);
        const qsizetype head = std::min<qsizetype>(rest.size(), kMarkerSize);
        if (head > 1 && rest.first(head) != ByteView(kMarker, head)) {
            framed_ += 1;
            continue;
        }
        const Frame frame = nextSenderFrame(rest, expect_);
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
