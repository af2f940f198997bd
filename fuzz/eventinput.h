#pragma once

#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <cstdint>

// A fuzzer's input read as a sequence of events for an engine. The real prompts let events go
// on while they are open, so a fake prompt calls whilePromptOpen: the input's next byte says how
// many of its next events (up to 3) happen before the prompt closes, which keeps a run the same
// for the same input. Prompts open inside prompts no deeper than two.
class EventInput {
public:
    void start(const std::uint8_t* data, std::size_t size) {
        data_ = data;
        size_ = size;
        at_ = 0;
        promptDepth_ = 0;
    }
    bool atEnd() const { return at_ >= size_; }
    std::uint8_t takeByte() { return data_[at_++]; }
    // Up to n of the next bytes.
    QByteArray takeBytes(std::size_t n) {
        n = std::min(n, size_ - at_);
        const QByteArray bytes(reinterpret_cast<const char*>(data_ + at_),
                               static_cast<qsizetype>(n));
        at_ += n;
        return bytes;
    }
    // A person cannot act in a window while a prompt is open; socket and timer events go on.
    bool promptOpen() const { return promptDepth_ > 0; }

    template <typename RunNextEvent>
    void whilePromptOpen(RunNextEvent runNextEvent) {
        if (atEnd() || promptDepth_ >= 2) {
            return;
        }
        int events = takeByte() % 4;
        ++promptDepth_;
        for (; events > 0 && !atEnd(); --events) {
            runNextEvent();
        }
        --promptDepth_;
    }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t at_ = 0;
    int promptDepth_ = 0;
};
