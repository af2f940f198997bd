// Arbitrary replies in arbitrary pieces through the sender's conversation, with the transitions
// an engine makes: every step makes progress or waits, and no more than a DoneMessage's worth of
// bytes is ever held.
#include <cstdint>
#include <cstdlib>

#include "senderconversation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using wire::SenderReply;
    wire::SenderConversation conversation;
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t control = data[at];
        const std::size_t piece = std::min<std::size_t>(1 + control % 16, size - at - 1);
        conversation.receive(QByteArray(reinterpret_cast<const char*>(data + at + 1),
                                        static_cast<qsizetype>(piece)));
        at += piece + 1;
        if (control & 0x80) {  // the sender sends a message: a header, or a chunk in its turn
            if (conversation.chunk(1, [](char*, qsizetype) { return true; }) == nullptr) {
                conversation.startFile(1, "f", "x");
            }
        }
        for (int guard = 0; guard < 100000; ++guard) {
            const auto reply = conversation.nextReply();
            if (!reply) {
                break;
            }
            if (*reply == SenderReply::Ack && (control & 0x40) != 0) {
                conversation.fileSentInFull();
            }
        }
        if (conversation.bufferedSize() > 6) {
            std::abort();  // nothing longer than a DoneMessage waits
        }
    }
    return 0;
}
