// Arbitrary bytes in arbitrary pieces through the receiver's conversation and header parsing,
// accepting every message as the engine does when every file opens and every write succeeds.
// Every message must be one the receiver recognises, no header field may send a read out of
// bounds, and the bytes held while waiting stay bounded.
#include <cstdint>
#include <cstdlib>

#include "messages.h"
#include "receiverconversation.h"

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using wire::FrameKind;
    using Phase = wire::ReceiverExpectation::Phase;
    wire::ReceiverConversation conversation;
    std::size_t at = 0;
    while (at < size) {
        // The first byte of each piece says how long the piece is.
        const std::size_t piece = std::min<std::size_t>(1 + data[at] % 64, size - at - 1);
        conversation.feed(QByteArray(reinterpret_cast<const char*>(data + at + 1),
                                     static_cast<qsizetype>(piece)));
        at += piece + 1;
        for (int guard = 0; guard < 100000; ++guard) {
            const auto message = conversation.next();
            if (!message) {
                break;
            }
            check(!message->bytes.isEmpty());
            if (message->kind == FrameKind::Header) {
                check(wire::classifyAtReceiver(message->bytes) == wire::ReceiverMessage::Header);
                const wire::HeaderFields h = wire::parseHeader(message->bytes);
                check(h.name.size() <= message->bytes.size() &&
                      h.firstChunk.size() <= message->bytes.size());
                conversation.headerAccepted(h.fileLength, h.firstChunk.size());
            } else if (message->kind == FrameKind::BadHeader) {
                // The engine ends the connection here: nothing after it is read.
                check(!wire::possibleNameLength(
                    wire::readInt32(message->bytes, wire::kNameLengthOffset)));
                return 0;
            } else {
                check(message->kind == FrameKind::Chunk);
                check(wire::markerAt(message->bytes, 0));
                check(message->bytes.size() <= wire::kMaxChunkMessageSize);
                if (conversation.expectation().phase != Phase::Idle) {
                    conversation.chunkAccepted(message->bytes.size() - wire::kMarkerSize);
                }
            }
        }
        // Waiting is bounded: no more than one header's worth of bytes is ever held.
        check(conversation.bufferedSize() <= wire::ReceiverConversation::kMaxBuffered);
    }
    return 0;
}
