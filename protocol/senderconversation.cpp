#include "senderconversation.h"

#include <algorithm>
#include <cstring>

namespace wire {
namespace {

// Room kept for the bytes of a conversation between notifications; a larger buffer (one that
// held a flood) is given back once its bytes are framed.
constexpr qsizetype kKeptCapacity = 64;

}  // namespace

void SenderConversation::receive(ByteView bytes) {
    compact();
    buffered_.append(bytes);
    answerable_ = status_.acksDue;
}

std::optional<SenderReply> SenderConversation::nextReply() {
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
        const Frame frame = nextSenderFrame(rest, senderExpectation(status_));
        if (frame.kind == FrameKind::NeedMore) {
            compact();
            return std::nullopt;
        }
        framed_ += frame.length;
        if (frame.kind == FrameKind::Skip) {
            continue;
        }
        const bool ack = frame.kind == FrameKind::Ack;
        const std::optional<SenderStatus> after =
            (ack && answerable_ == 0) || (!ack && !transferUnderWay())
                ? std::nullopt
                : senderAfter(status_, ack ? SenderEvent::AckTaken : SenderEvent::DoneTaken);
        if (!after) {
            discardBuffered();  // a reply that answers nothing
            return std::nullopt;
        }
        status_ = *after;
        if (ack) {
            answerable_ -= 1;
            return SenderReply::Ack;
        }
        answerable_ = 0;
        return SenderReply::Done;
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

void SenderConversation::move(SenderEvent event) {
    if (const std::optional<SenderStatus> after = senderAfter(status_, event)) {
        status_ = *after;
    }
}

ByteBuffer SenderConversation::startFile(std::int32_t fileLength, ByteView name,
                                         ByteView firstChunk) {
    if (!transferUnderWay()) {
        discardBuffered();
    }
    move(SenderEvent::HeaderSent);
    return buildHeader(fileLength, name, firstChunk);
}

void SenderConversation::fileSentInFull() {
    move(SenderEvent::FileSentInFull);
}

void SenderConversation::abandon() {
    move(SenderEvent::Abandoned);
    answerable_ = 0;
    discardBuffered();
}

void SenderConversation::discardBuffered() {
    buffered_ = ByteBuffer();
    framed_ = 0;
}

}  // namespace wire
