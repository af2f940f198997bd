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
    using wire::ReceiverEvent;
    wire::ReceiverConversation conversation;
    std::size_t at = 0;
    while (at < size) {
        // The first byte of each piece says how long the piece is.
        const std::size_t piece = std::min<std::size_t>(1 + data[at] % 64, size - at - 1);
        conversation.feed(QByteArray(reinterpret_cast<const char*>(data + at + 1),
                                     static_cast<qsizetype>(piece)));
        at += piece + 1;
        for (int guard = 0; guard < 100000; ++guard) {
            const auto event = conversation.next();
            if (!event) {
                break;
            }
            const ByteBuffer& bytes = event->bytes;
            switch (event->kind) {
                case ReceiverEvent::Header: {
                    check(wire::markerAt(bytes, 0) &&
                          wire::markerAt(bytes, wire::kSecondMarkerOffset));
                    const wire::HeaderFields h = wire::parseHeader(bytes);
                    check(h.name.size() <= bytes.size() && h.firstChunk.size() <= bytes.size());
                    check(conversation.accept(h.fileLength, h.firstChunk.size()) ==
                          wire::ackMessage());
                    break;
                }
                case ReceiverEvent::BadHeader:
                    // The engine ends the connection here: nothing after it is read.
                    check(
                        !wire::possibleNameLength(wire::readInt32(bytes, wire::kNameLengthOffset)));
                    return 0;
                case ReceiverEvent::Chunk:
                    check(wire::markerAt(bytes, 0));
                    check(bytes.size() <= wire::kMaxChunkMessageSize);
                    // Every chunk of a transfer may be accepted, and is then acknowledged.
                    if (conversation.phase() != wire::ReceiverPhase::Idle) {
                        check(conversation.acceptChunk(bytes.size() - wire::kMarkerSize) ==
                              wire::ackMessage());
                    }
                    break;
                case ReceiverEvent::Closed:
                    check(false);  // the connection never ends here
            }
        }
        // Waiting is bounded: no more than one header's worth of bytes is ever held.
        check(conversation.bufferedSize() <= wire::ReceiverConversation::kMaxBuffered);
    }
    return 0;
}
